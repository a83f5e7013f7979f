// The Annotator's files: the result file and its header, the regions and
// map files with their headers, and the output with its pending lines.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "../base/platform.h"
#include "../base/text.h"
#include "../instructions/header_columns.h"
#include "../base/thread_pool.h"
#include "../io/block_pass.h"
#include "../io/file_identity.h"
#include "annotator.h"
#include "annotator_internal.h"

using annotation::close_reader;
using annotation::text_or;

// Opens, checks and closes the files of an annotation run and carries the output text from the
// worker threads to the writer. The result file comes first, since its descriptor names the
// regions and map files; each header then fixes the column positions and field count that the data
// passes rely on. For a pass, start_pass prepares names, separators, bins and output,
// annotate_lines runs a step over blocks of lines, and write_output gathers short texts and sends
// long ones straight on. Failures in closing a reader or using the writer leave as
// AnnotatorException with a numbered message added.
void Annotator::open_gwafile(GwaFile* file) {
  close_gwafile();
  if (file == nullptr) {
    throw AnnotatorException(ANNOTATOR_CLASS, "open_gwafile( GwaFile* )", __LINE__, 0, "gwafile");
  }
  Descriptor* descriptor = file->get_descriptor();
  try {
    gwafile = file;
    // The mere presence of the property selects the with-map variants of process_header and
    // annotate; the map itself is opened later, by open_map_file.
    has_map = descriptor->get_property("MAP_FILE") != nullptr;
    gwa_reader = ReaderFactory::create_for_records(descriptor->get_full_path());
    gwa_reader->use_separators(file->get_header_separator(), file->get_data_separator());
    gwa_reader->open();
  }
  ANNOTATOR_RECORD_ALL("open_gwafile( GwaFile* )", 3, text_or(descriptor->get_full_path(), "NULL"))
}

// Puts the object back to having no result file. Everything is reset before the reader is closed,
// so a close that throws still leaves no old index or column positions behind. The GwaFile is let
// go, not deleted.
void Annotator::close_gwafile() {
  const char* full_path = nullptr;
  // Fetched while gwafile is still set, because the error message below needs the path after the
  // pointer has been cleared.
  if (gwafile != nullptr) full_path = gwafile->get_descriptor()->get_full_path();
  release_regions();
  release_map();
  std::free(header_copy);
  header_copy = nullptr;
  gwafile = nullptr;
  has_map = false;
  total_columns = marker_column = chr_column = position_column = ANNOTATOR_NOT_FOUND;
  regions_total_columns = region_name_column = region_chr_column = ANNOTATOR_NOT_FOUND;
  region_start_column = region_end_column = ANNOTATOR_NOT_FOUND;
  map_total_columns = map_marker_column = ANNOTATOR_NOT_FOUND;
  map_chr_column = map_position_column = ANNOTATOR_NOT_FOUND;
  try {
    close_reader(gwa_reader);
  } catch (ReaderException& e) {
    AnnotatorException wrapped(e);
    wrapped.add_message(ANNOTATOR_CLASS, "close_gwafile()", __LINE__, 4,
                        text_or(full_path, "NULL"));
    throw wrapped;
  }
}

// The header line of the result file, kept whole when regions are appended.
char* Annotator::read_gwa_header(const char* method, const char* name) {
  int length = gwa_reader->read_line();
  // read_line gives a negative length at the end of the input and 0 for an empty line, so this
  // refuses both a file without lines and a blank header.
  if (length < 1) throw AnnotatorException(ANNOTATOR_CLASS, method, __LINE__, 5, 1, name);
  char* line = gwa_reader->get_line();
  std::free(header_copy);
  header_copy = nullptr;
  // The copy is made before the callers pass the line to locate_header_columns as writable text.
  // It takes length + 1 bytes to include the terminating zero. With appending off, header_copy
  // stays null, which annotate_without_map tests for.
  if (gwafile->is_regions_append_on()) {
    header_copy = static_cast<char*>(std::malloc((size_t)length + 1));
    if (header_copy == nullptr)
      throw AnnotatorException(ANNOTATOR_CLASS, method, __LINE__, 2, length + 1);
    std::memcpy(header_copy, line, (size_t)length + 1);
  }
  return line;
}

void Annotator::process_header_without_map() {
  if (gwafile == nullptr || gwa_reader == nullptr) return;
  Descriptor* descriptor = gwafile->get_descriptor();
  const char* name = text_or(descriptor->get_name(), "NULL");
  try {
    char* line = read_gwa_header("process_header_without_map()", name);
    const char* const keywords[] = {"MARKER", "CHR", "POSITION"};
    int columns[3];
    // The positions come back in the order of the keywords, and the return value is the header's
    // field count, which each data line must match later.
    total_columns = locate_header_columns(line, gwafile->get_header_separator(), *descriptor,
                                          gwafile->is_case_sensitive(), keywords, columns, 3);
    marker_column = columns[0];
    chr_column = columns[1];
    position_column = columns[2];
    // All three columns are required here, as there is no map to supply chromosome or position.
    // The message gives the descriptor's own name for the missing column, or the keyword if it has
    // none.
    for (int i = 0; i < 3; ++i) {
      if (columns[i] == ANNOTATOR_NOT_FOUND) {
        throw AnnotatorException(ANNOTATOR_CLASS, "process_header_without_map()", __LINE__, 7,
                                 text_or(descriptor->get_column(keywords[i]), keywords[i]), name);
      }
    }
  }
  ANNOTATOR_RECORD_FOREIGN("process_header_without_map()", 6, name)
}

void Annotator::process_header_with_map() {
  if (gwafile == nullptr || gwa_reader == nullptr) return;
  Descriptor* descriptor = gwafile->get_descriptor();
  const char* name = text_or(descriptor->get_name(), "NULL");
  try {
    char* line = read_gwa_header("process_header_with_map()", name);
    // Chromosome and position come from the map in this variant, so positions left from an earlier
    // header must not linger; only the marker column is looked up.
    chr_column = position_column = ANNOTATOR_NOT_FOUND;
    const char* const keywords[] = {"MARKER"};
    total_columns = locate_header_columns(line, gwafile->get_header_separator(), *descriptor,
                                          gwafile->is_case_sensitive(), keywords, &marker_column, 1);
    if (marker_column == ANNOTATOR_NOT_FOUND) {
      throw AnnotatorException(ANNOTATOR_CLASS, "process_header_with_map()", __LINE__, 7,
                               text_or(descriptor->get_column("MARKER"), "MARKER"), name);
    }
  }
  ANNOTATOR_RECORD_FOREIGN("process_header_with_map()", 6, name)
}

// An absent property leaves file_name null and the reader untouched. The header and data steps
// return early on a null name, so a run without that file passes through them without an error.
void Annotator::open_side_file(Reader*& reader, const char*& file_name, const char* property,
                               const char* method, char header_separator, char data_separator) {
  if (gwafile == nullptr) return;
  file_name = gwafile->get_descriptor()->get_property(property);
  if (file_name == nullptr) return;
  try {
    reader = ReaderFactory::create_for_records(file_name);
    reader->use_separators(header_separator, data_separator);
    reader->open();
  }
  ANNOTATOR_RECORD_ALL(method, 3, file_name)
}

void Annotator::close_side_file(Reader*& reader, const char*& file_name, const char* method) {
  // Kept for the error message, since file_name is a reference to the member and is cleared on the
  // next line. It is cleared before the close, so the member is null even if the close throws.
  const char* name = text_or(file_name, "NULL");
  file_name = nullptr;
  try {
    close_reader(reader);
  } catch (ReaderException& e) {
    AnnotatorException wrapped(e);
    wrapped.add_message(ANNOTATOR_CLASS, method, __LINE__, 4, name);
    throw wrapped;
  }
}

// Walks the header once and compares each field with each wanted name. For a header CHR START END
// NAME whose properties use those same names, the region columns become name 3, chromosome 0,
// start 1 and end 2, with a total of 4.
void Annotator::read_side_header(Reader* reader, const char* file_name, char separator,
                                 const char* const* properties, int* const* columns, int count,
                                 int* total_columns, const char* method) {
  Descriptor* descriptor = gwafile->get_descriptor();
  try {
    int length = reader->read_line();
    if (length < 1) throw AnnotatorException(ANNOTATOR_CLASS, method, __LINE__, 5, 1, file_name);
    // Holds four names, so count must not exceed 4; the callers pass 4 and 3.
    const char* names[4];
    for (int i = 0; i < count; ++i) {
      names[i] = descriptor->get_property(properties[i]);
      *columns[i] = ANNOTATOR_NOT_FOUND;
    }
    bool case_sensitive = gwafile->is_case_sensitive();
    char* cursor = reader->get_line();
    char* field = nullptr;
    int total = 0;
    // The walk goes on after all names are found, because the total has to cover the whole header.
    // A name that occurs twice keeps its last position, as the later match overwrites the earlier
    // one.
    while ((field = tokenize_next(&cursor, separator)) != nullptr) {
      for (int i = 0; i < count; ++i) {
        if (annotation::same_name(field, names[i], case_sensitive)) *columns[i] = total;
      }
      ++total;
    }
    *total_columns = total;
    // Checked only after the whole header is read, so columns may come in any order.
    for (int i = 0; i < count; ++i) {
      if (*columns[i] == ANNOTATOR_NOT_FOUND) {
        throw AnnotatorException(ANNOTATOR_CLASS, method, __LINE__, 7, text_or(names[i], "NULL"),
                                 file_name);
      }
    }
  }
  ANNOTATOR_RECORD_FOREIGN(method, 6, file_name)
}

void Annotator::open_regions_file() {
  // open_side_file overwrites the reader pointer, so a reader left from an earlier call has to be
  // closed first or it would be lost.
  close_regions_file();
  if (gwafile == nullptr) return;
  open_side_file(regions_reader, regions_file_name, "REGIONS_FILE", "open_regions_file()",
                 gwafile->get_regions_file_header_separator(),
                 gwafile->get_regions_file_data_separator());
}

void Annotator::close_regions_file() {
  close_side_file(regions_reader, regions_file_name, "close_regions_file()");
}

void Annotator::process_regions_file_header() {
  if (gwafile == nullptr || regions_file_name == nullptr || regions_reader == nullptr) return;
  const char* const properties[] = {"REGION_NAME", "REGION_CHR", "REGION_START", "REGION_END"};
  // Pairs with `properties` by index: reordering one list without the other would put positions in
  // the wrong members.
  int* columns[] = {&region_name_column, &region_chr_column, &region_start_column,
                    &region_end_column};
  read_side_header(regions_reader, regions_file_name, gwafile->get_regions_file_header_separator(),
                   properties, columns, 4, &regions_total_columns, "process_regions_file_header()");
}

void Annotator::open_map_file() {
  close_map_file();
  if (gwafile == nullptr) return;
  open_side_file(map_reader, map_file_name, "MAP_FILE", "open_map_file()",
                 gwafile->get_map_file_header_separator(), gwafile->get_map_file_data_separator());
}

void Annotator::close_map_file() { close_side_file(map_reader, map_file_name, "close_map_file()"); }

void Annotator::process_map_file_header() {
  if (gwafile == nullptr || map_file_name == nullptr || map_reader == nullptr) return;
  const char* const properties[] = {"MAP_MARKER", "MAP_CHR", "MAP_POSITION"};
  int* columns[] = {&map_marker_column, &map_chr_column, &map_position_column};
  read_side_header(map_reader, map_file_name, gwafile->get_map_file_header_separator(),
                   properties, columns, 3, &map_total_columns, "process_map_file_header()");
}

// Fills the pass from the descriptor and opens its output last, so a failure to make the name or
// the bins leaves no output file touched.
void Annotator::start_pass(annotation::AnnotationPass& pass, const char* method) {
  Descriptor* descriptor = gwafile->get_descriptor();
  char* output_slot = nullptr;
  if (make_file_name(&output_slot, descriptor->get_property("PREFIX"), descriptor->get_name(),
                     nullptr, true) == nullptr) {
    throw AnnotatorException(ANNOTATOR_CLASS, method, __LINE__, 16);
  }
  pass.output_name.reset(output_slot);
  pass.append = gwafile->is_regions_append_on();
  pass.header_separator = annotation::output_separator(gwafile->get_header_separator());
  pass.input_separator = gwafile->get_data_separator();
  // Kept apart from input_separator because lines are split on the one and written with the other.
  pass.separator = annotation::output_separator(pass.input_separator);
  std::vector<double>* deviations = descriptor->get_threshold("REGIONS_DEVIATION");
  if (deviations != nullptr) pass.deviations = *deviations;
  // The joiner is chosen to differ from the field separator whatever that is: comma-separated
  // output gets ';', and tab-separated output gets ','.
  pass.joiner = pass.separator == ',' ? ';' : ',';
  // new_bins takes no arguments, so what it uses from the pass, such as the deviations and the
  // joiner, has to be set above this line.
  pass.bins.reset(pass.new_bins());
  open_output(pass.output, pass.output_name.get(), method);
}

// The first callback turns a block of lines into text, and the second writes that text and adds up
// its lines. An exception from either skips close_output, which leaves the output to the pass's
// WriterGuard.
void Annotator::annotate_lines(annotation::AnnotationPass& pass, const char* method,
                               const char* name, const LineStep& step) {
  prepare_regions_lookup();
  // Made afresh for each pass, so a tree remembered by a lane cannot outlive the regions index it
  // came from.
  Lanes<annotation::AnnotationLane> lanes;
  struct Work {
    annotation::OutputBuffer text;
    uint64_t lines = 0;
  };
  data_lines_written = 0;
  ThreadCountScope share(output_pass_threads(pass.output_name.get()).pass);
  read_line_blocks<Work>(
      gwa_reader, 1,
      [&](LineBlockSlot<Work>& slot) {
        annotation::OutputBuffer& text = slot.work.text;
        // Emptied for each block, so text from an earlier use of the slot is not written a second
        // time.
        text.clear();
        // A lane has its own bins and its own remembered chromosome, so steps running at once do
        // not change each other's state. The unique_ptr frees a half-made lane if new_bins throws.
        auto lane = lanes.hold([&] {
          std::unique_ptr<annotation::AnnotationLane> made(new annotation::AnnotationLane());
          made->bins.reset(pass.new_bins());
          return made.release();
        });
        slot.work.lines = 0;
        LineBlock& block = slot.block;
        for (size_t i = 0; i < block.size(); ++i) {
          const int line_idx = (int)(slot.first_line + i);
          const int length = block.length(i);
          if (length == 0) {
            throw AnnotatorException(ANNOTATOR_CLASS, method, __LINE__, 13, line_idx, name);
          }
          step(*lane, text, block.line(i), length, line_idx);
        }
        // for the count the caller reports, instead of reading the output back
        slot.work.lines = count_lines(text.data(), text.size());
      },
      [&](LineBlockSlot<Work>& slot) {
        const annotation::OutputBuffer& text = slot.work.text;
        write_output(pass.output, text.data(), text.size(), pass.output_name.get(), method);
        // Added after the write, so a block whose write throws is not counted.
        data_lines_written += slot.work.lines;
        return true;
      });
  close_output(pass.output, pass.output_name.get(), method);
}

void Annotator::open_output(annotation::WriterGuard& output, const char* output_name,
                            const char* method) {
  // Opening an input for writing would destroy it before it is read.
  Descriptor* descriptor = gwafile->get_descriptor();
  const char* inputs[] = {descriptor->get_full_path(), descriptor->get_property("REGIONS_FILE"),
                          descriptor->get_property("MAP_FILE")};
  // This check stands outside the try block below, so its code 17 is not wrapped and reported
  // twice.
  for (const char* input : inputs) {
    if (names_same_file(input, output_name)) {
      throw AnnotatorException(ANNOTATOR_CLASS, method, __LINE__, 17, output_name);
    }
  }
  try {
    {
      // The inner braces limit this thread share to the making of the writer; the count goes back
      // before the writer is opened.
      ThreadCountScope share(output_pass_threads(output_name).output);
      output.writer.reset(WriterFactory::create_for_name(output_name));
    }
    output.writer->open();
    output.open = true;
    // write_output appends first and compares the size afterwards, so the pending text can grow
    // past FLUSH_SIZE; the extra room lets that happen without a reallocation in the usual case.
    output.pending.reserve(annotation::WriterGuard::FLUSH_SIZE + 65536);
  } catch (Exception& e) {
    AnnotatorException wrapped(e);
    wrapped.add_message(ANNOTATOR_CLASS, method, __LINE__, 17, output_name);
    throw wrapped;
  }
}

// Short texts, such as the header, wait in `pending` and go out together. A text of DIRECT_SIZE or
// more skips that copy, but the waiting text has to go first or the lines would change order.
void Annotator::write_output(annotation::WriterGuard& output, const char* text, size_t length,
                             const char* output_name, const char* method) {
  try {
    if (length >= annotation::WriterGuard::DIRECT_SIZE) {
      // a block's text goes out as it is, after what waited before it
      output.flush();
      output.writer->put(text, length);
      return;
    }
    if (length > 0) output.pending.append(text, length);
    if (output.pending.size() >= annotation::WriterGuard::FLUSH_SIZE) output.flush();
  } catch (Exception& e) {
    AnnotatorException wrapped(e);
    wrapped.add_message(ANNOTATOR_CLASS, method, __LINE__, 19, output_name);
    throw wrapped;
  }
}

// The last flush is still a write and fails with code 19; only the close itself gives code 18.
// Without this flush, text shorter than FLUSH_SIZE could remain in `pending` and miss the file.
void Annotator::close_output(annotation::WriterGuard& output, const char* output_name,
                             const char* method) {
  try {
    output.flush();
  } catch (Exception& e) {
    AnnotatorException wrapped(e);
    wrapped.add_message(ANNOTATOR_CLASS, method, __LINE__, 19, output_name);
    throw wrapped;
  }
  try {
    // Cleared before the call, so a close that throws does not leave the guard marked as open.
    output.open = false;
    output.writer->close();
  } catch (Exception& e) {
    AnnotatorException wrapped(e);
    wrapped.add_message(ANNOTATOR_CLASS, method, __LINE__, 18, output_name);
    throw wrapped;
  }
}

