// The Annotator without a map: the input, the regions index, the output.
#include "annotator.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "../base/chromosome.h"
#include "../base/platform.h"
#include "../base/text.h"
#include "../instructions/header_columns.h"
#include "../io/file_identity.h"
#include "../io/read_progress.h"
#include "annotator_internal.h"

using annotation::OwnedText;
using annotation::close_reader;
using annotation::output_separator;
using annotation::parse_integer;
using annotation::split_line;
using annotation::text_or;

namespace {

// Builds an index of interval trees, one per chromosome spelling, from the regions file, then
// writes the result file's lines out with what the distance bins find for each position.
// index_regions fills `regions`; annotate starts a pass, writes the output header and gives
// annotate_lines a step that makes one output line from one input line. The pass only reads the
// column positions and the trees, so the headers and the regions have to be processed before
// annotate. With a map in use, process_header and annotate hand over to their with-map
// counterparts.
const int INTERRUPT_MASK = 0xFFFF;  // check for a user interrupt every 65536 lines

}  // namespace

// An exception leaving a destructor would end the program, so a failed close is swallowed, one
// reader at a time, and the remaining readers are still closed.
Annotator::~Annotator() {
  release_regions();
  release_map();
  std::free(header_copy);
  header_copy = nullptr;
  for (Reader** reader : {&gwa_reader, &regions_reader, &map_reader}) {
    try {
      close_reader(*reader);
    } catch (...) {
    }
  }
}

// Frees the trees and the chromosome keys. The canonical index points at the same trees, so it is
// emptied along with them, and clearing canonical_built makes the next pass build it again.
void Annotator::release_regions() {
  for (auto& entry : regions) {
    delete entry.second;
    std::free(entry.first);
  }
  // No lookup may come between the loop and this line: the nodes still hold freed keys, which
  // clear() drops without comparing them.
  regions.clear();
  regions_by_canonical.clear();
  canonical_built = false;
}

void Annotator::process_header() {
  if (gwafile == nullptr) return;
  if (has_map) {
    process_header_with_map();
  } else {
    process_header_without_map();
  }
}

void Annotator::process_regions_file_data() {
  if (gwafile == nullptr || regions_file_name == nullptr || regions_reader == nullptr) return;
  static const char* const METHOD = "process_regions_file_data()";
  Descriptor* descriptor = gwafile->get_descriptor();
  try {
    const char* start_name = text_or(descriptor->get_property("REGION_START"), "NULL");
    const char* end_name = text_or(descriptor->get_property("REGION_END"), "NULL");
    char separator = gwafile->get_regions_file_data_separator();
    const int columns[] = {region_name_column, region_chr_column, region_start_column,
                           region_end_column};
    int line_idx = 1;
    int length = 0;
    ReadProgress progress(regions_reader);
    while ((length = regions_reader->read_line()) >= 0) {
      ++line_idx;
      if ((line_idx & INTERRUPT_MASK) == 0) {
        check_user_interrupt();
        progress.update(line_idx);
      }
      if (length == 0) {
        throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 13, line_idx,
                                 regions_file_name);
      }
      char* fields[4];
      size_t lengths[4];
      int count =
          split_line(regions_reader->get_line(), length, separator, columns, fields, lengths, 4);
      char *name = fields[0], *chromosome = fields[1], *start_text = fields[2],
           *end_text = fields[3];
      // The picked fields are used only after this check, since a short line may lack one of the
      // wanted columns. With 4 header fields, a line of 3 gives code 8 and a line of 5 gives code
      // 9.
      if (count != regions_total_columns) {
        throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__,
                                 count < regions_total_columns ? 8 : 9, line_idx,
                                 regions_file_name, count, regions_total_columns);
      }
      // The tree keeps the name's pointer while the reader moves on to further lines, so the name
      // needs a copy of its own. OwnedText frees that copy if a check below throws.
      size_t name_length = std::strlen(name);
      OwnedText name_copy(static_cast<char*>(std::malloc(name_length + 1)));
      if (!name_copy) {
        throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 2, (int)name_length + 1);
      }
      std::memcpy(name_copy.get(), name, name_length + 1);
      int start = 0, end = 0;
      if (!parse_integer(start_text, &start)) {
        throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 10, start_text, start_name,
                                 line_idx);
      }
      if (start < 0) {
        throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 11, start_name, start,
                                 line_idx);
      }
      if (!parse_integer(end_text, &end)) {
        throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 10, end_text, end_name,
                                 line_idx);
      }
      if (end < 0) {
        throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 11, end_name, end, line_idx);
      }
      // A region may be a single position: 100 to 100 is kept, 100 to 99 fails with code 12.
      if (end < start) {
        throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 12, start_name, start, end,
                                 end_name, line_idx);
      }
      // Matching here is by exact text, so "1" and "chr1" in one regions file get a tree each.
      // Only the lookup during a pass brings spellings together.
      RegionsIndex::iterator found = regions.find(chromosome);
      if (found == regions.end()) {
        size_t chromosome_length = std::strlen(chromosome);
        OwnedText key(static_cast<char*>(std::malloc(chromosome_length + 1)));
        if (!key) {
          throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 2,
                                   (int)chromosome_length + 1);
        }
        std::memcpy(key.get(), chromosome, chromosome_length + 1);
        std::unique_ptr<IntervalTree<char*>> tree(new IntervalTree<char*>());
        // Key and tree stay with their owners until emplace has succeeded; releasing them earlier
        // would leak both if it threw.
        found = regions.emplace(key.get(), tree.get()).first;
        key.release();
        tree.release();
      }
      found->second->insert(start, end, name_copy.get());
      // Given up only after insert returns, so a throwing insert does not leak the copy.
      name_copy.release();
    }
  }
  ANNOTATOR_RECORD_ALL(METHOD, 14, regions_file_name)
}

void Annotator::index_regions() {
  if (gwafile == nullptr) return;
  try {
    // Emptying the index first makes a second call replace the regions instead of adding to them.
    // The header comes before the data because it sets the columns and the field count the data is
    // checked against. If a step throws, the reader stays open until the next open_regions_file or
    // the destructor closes it.
    release_regions();
    open_regions_file();
    process_regions_file_header();
    process_regions_file_data();
    close_regions_file();
  } catch (AnnotatorException& e) {
    e.add_message(ANNOTATOR_CLASS, "index_regions()", __LINE__, 15);
    throw;
  }
}

void Annotator::annotate() {
  if (gwafile == nullptr) return;
  if (has_map) {
    annotate_with_map();
  } else {
    annotate_without_map();
  }
}

// Has to run on one thread before the workers start, since find_regions reads this index without a
// lock. The flag makes repeated calls cheap until release_regions clears it.
void Annotator::prepare_regions_lookup() {
  if (canonical_built) return;
  // the first regions chromosome of a spelling wins, as in the panel index
  for (const auto& entry : regions)
    regions_by_canonical.emplace(canonical_chromosome(entry.first), entry.second);
  canonical_built = true;
}

IntervalTree<char*>* Annotator::find_regions(annotation::AnnotationLane& lane,
                                             const char* chromosome, size_t length) const {
  // Neighbouring lines often share a chromosome, and this spares them the map lookup. The flag
  // tells "nothing remembered yet" from a remembered empty name.
  if (lane.has_last_chromosome && lane.last_chromosome.size() == length &&
      same_bytes(lane.last_chromosome.data(), chromosome, length)) {
    return lane.last_tree;
  }
  // The exact spelling goes first, so a regions file with both "1" and "chr1" still answers each
  // name from its own tree. The cast only fits the map's key type; the comparison just reads the
  // text.
  RegionsIndex::const_iterator found = regions.find(const_cast<char*>(chromosome));
  IntervalTree<char*>* tree = found == regions.end() ? nullptr : found->second;
  if (tree == nullptr) {
    auto spelled = regions_by_canonical.find(canonical_chromosome(chromosome));
    if (spelled != regions_by_canonical.end()) tree = spelled->second;
  }
  // A miss is remembered too, as nullptr, so a chromosome without regions is not searched for
  // again on each line.
  lane.last_chromosome.assign(chromosome, length);
  lane.has_last_chromosome = true;
  lane.last_tree = tree;
  return tree;
}

void Annotator::annotate_without_map() {
  if (gwafile == nullptr || gwa_reader == nullptr) return;
  static const char* const METHOD = "annotate_without_map()";
  Descriptor* descriptor = gwafile->get_descriptor();
  const char* name = text_or(descriptor->get_name(), "NULL");
  try {
    annotation::AnnotationPass pass;
    start_pass(pass, METHOD);
    const char* position_name = text_or(descriptor->get_column("POSITION"), "POSITION");
    // This order fixes the meaning of fields[0], [1] and [2] in the step below.
    const int columns[] = {marker_column, chr_column, position_column};

    std::string out;
    out.reserve(65536);
    // header_copy exists only if the result file's header was read with appending on; otherwise
    // the header is built from the three column names alone.
    if (pass.append && header_copy != nullptr) {
      out.append(header_copy);
    } else {
      out.append(text_or(descriptor->get_column("MARKER"), "MARKER"));
      out.push_back(pass.header_separator);
      out.append(text_or(descriptor->get_column("CHR"), "CHR"));
      out.push_back(pass.header_separator);
      out.append(position_name);
    }
    pass.bins->append_header(out, pass.header_separator);
    out.push_back('\n');
    write_output(pass.output, out.data(), out.size(), pass.output_name.get(), METHOD);

    // A line is built straight into the block's text; a failing line is
    // taken back out before the exception leaves, so only whole lines remain.
    annotate_lines(pass, METHOD, name, [&](annotation::AnnotationLane& lane,
                                           annotation::OutputBuffer& text, char* line,
                                           int length, int line_idx) {
      size_t line_start = text.size();
      // Copied before split_line gets the line as writable text, so the output keeps the input's
      // own separators.
      if (pass.append) text.append(line, (size_t)length);
      char* fields[3];
      size_t lengths[3];
      int count = split_line(line, length, pass.input_separator, columns, fields, lengths, 3);
      char *marker = fields[0], *chromosome = fields[1], *position_text = fields[2];
      if (count != total_columns) {
        text.resize(line_start);
        throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, count < total_columns ? 8 : 9,
                                 line_idx, name, count, total_columns);
      }
      int position = 0;
      if (!parse_integer(position_text, &position)) {
        text.resize(line_start);
        throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 10, position_text,
                                 position_name, line_idx);
      }
      if (position < 0) {
        text.resize(line_start);
        throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 11, position_name, position,
                                 line_idx);
      }
      // Without appending, a line shrinks to marker, chromosome and position, with the fields
      // copied as they were written, not reformatted from the parsed number.
      if (!pass.append) {
        text.append(marker, lengths[0]);
        text.push_back(pass.separator);
        text.append(chromosome, lengths[1]);
        text.push_back(pass.separator);
        text.append(position_text, lengths[2]);
      }
      text.append(lane.bins->find(find_regions(lane, chromosome, lengths[1]), position));
      text.push_back('\n');
    });
  }
  ANNOTATOR_RECORD_ALL(METHOD, 14, name)
}
