// The Annotator with a marker map: chromosome and position come from the map.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "../base/platform.h"
#include "../base/text.h"
#include "../instructions/header_columns.h"
#include "../io/block_pass.h"
#include "annotator.h"
#include "annotator_internal.h"

using annotation::parse_integer;
using annotation::split_line;
using annotation::text_or;

namespace {

const uint32_t MAP_INITIAL_CAPACITY = 3000000;
const uint32_t MAP_GROWTH_STEP = 10000;

// The comparison ignores case, so "na" and "Na" count as missing too.
bool is_na(const char* field) { return compare_ignore_case(field, "NA") == 0; }

// Has to order names by the same case-blind comparison that find_map_entry searches with. Sorting
// by another rule would make the binary search miss markers that are in the map.
bool marker_less(const MapEntry& a, const MapEntry& b) {
  return compare_ignore_case(a.marker, b.marker) < 0;
}

}  // namespace

// The entries point into map_texts, so arrays and texts go together. Clearing the pointers and
// counts lets this run repeatedly, also on a half-allocated map, and leaves an empty map in which
// find_map_entry finds nothing.
void Annotator::release_map() {
  std::free(map_entries);
  std::free(map_chromosomes);
  std::free(map_positions);
  map_entries = nullptr;
  map_chromosomes = nullptr;
  map_positions = nullptr;
  map_count = map_capacity = 0;
  map_texts.release();
}

// Grows the three arrays together; on failure they keep their old size.
void Annotator::grow_map(uint32_t capacity) {
  // Each successful realloc has already given up the old block, so its result is stored at once,
  // before the other two are tried. If a later one fails, some arrays are larger than map_capacity
  // says, which does no harm.
  MapEntry* entries =
      static_cast<MapEntry*>(std::realloc(map_entries, (size_t)capacity * sizeof(MapEntry)));
  if (entries != nullptr) map_entries = entries;
  const char** chromosomes = static_cast<const char**>(
      std::realloc(map_chromosomes, (size_t)capacity * sizeof(const char*)));
  if (chromosomes != nullptr) map_chromosomes = chromosomes;
  int* positions = static_cast<int*>(std::realloc(map_positions, (size_t)capacity * sizeof(int)));
  if (positions != nullptr) map_positions = positions;
  if (entries == nullptr || chromosomes == nullptr || positions == nullptr) {
    throw AnnotatorException(ANNOTATOR_CLASS, "process_map_file_data()", __LINE__, 22);
  }
  map_capacity = capacity;
}

// Fills the map from map_reader in two steps: one callback turns a block's lines into Listed
// items, the other copies these into the arrays. The column positions and map_total_columns must
// be set beforehand, which is why index_map processes the header first.
void Annotator::process_map_file_data() {
  if (gwafile == nullptr || map_file_name == nullptr || map_reader == nullptr) return;
  static const char* const METHOD = "process_map_file_data()";
  Descriptor* descriptor = gwafile->get_descriptor();
  try {
    release_map();
    map_entries = static_cast<MapEntry*>(std::malloc(MAP_INITIAL_CAPACITY * sizeof(MapEntry)));
    map_chromosomes =
        static_cast<const char**>(std::malloc(MAP_INITIAL_CAPACITY * sizeof(const char*)));
    map_positions = static_cast<int*>(std::malloc(MAP_INITIAL_CAPACITY * sizeof(int)));
    // Some of the three may have been allocated; release_map frees those and ignores the null
    // ones.
    if (map_entries == nullptr || map_chromosomes == nullptr || map_positions == nullptr) {
      release_map();
      throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 2,
                               (int)(MAP_INITIAL_CAPACITY * sizeof(MapEntry)));
    }
    map_capacity = MAP_INITIAL_CAPACITY;
    const char* position_name = text_or(descriptor->get_property("MAP_POSITION"), "NULL");
    char separator = gwafile->get_map_file_data_separator();
    // The order here fixes the order of fields below: marker, chromosome, position.
    const int columns[] = {map_marker_column, map_chr_column, map_position_column};
    const char* last_chromosome_copy = nullptr;  // maps list chromosomes in runs
    // Workers split and check the lines of a block; the map takes the
    // entries here, in file order.
    struct Listed {
      const char* marker;
      const char* chromosome;
      int position;
    };
    read_line_blocks<std::vector<Listed>>(
        map_reader, 1,
        [&](LineBlockSlot<std::vector<Listed>>& slot) {
          std::vector<Listed>& listed = slot.work;
          // Whatever the slot's vector held before must not be listed again.
          listed.clear();
          for (size_t i = 0; i < slot.block.size(); ++i) {
            const int line_idx = (int)(slot.first_line + i);
            const int length = slot.block.length(i);
            if (length == 0) {
              throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 13, line_idx,
                                       map_file_name);
            }
            char* fields[3];
            size_t lengths[3];
            int count =
                split_line(slot.block.line(i), length, separator, columns, fields, lengths, 3);
            char *marker = fields[0], *chromosome = fields[1], *position_text = fields[2];
            // Must come before the fields are used: split_line leaves a field null when the line
            // ends before its column.
            if (count != map_total_columns) {
              throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__,
                                       count < map_total_columns ? 8 : 9, line_idx, map_file_name,
                                       count, map_total_columns);
            }
            // Has to precede parse_integer, which would reject "NA" as a position. The line is
            // dropped without an error, so a marker listed only this way is later treated as
            // absent from the map.
            if (is_na(marker) || is_na(chromosome) || is_na(position_text)) continue;
            int position = 0;
            if (!parse_integer(position_text, &position)) {
              throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 10, position_text,
                                       position_name, line_idx);
            }
            // parse_integer accepts a sign, so "-5" gets this far and fails here, while "5x" fails
            // above. An empty field parses as 0 and is accepted.
            if (position < 0) {
              throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 11, position_name,
                                       position, line_idx);
            }
            listed.push_back({marker, chromosome, position});
          }
        },
        [&](LineBlockSlot<std::vector<Listed>>& slot) {
          for (const Listed& item : slot.work) {
            if (map_count == map_capacity) {
              // Geometric growth: a genome-wide map has tens of millions of lines.
              uint32_t step = std::max(MAP_GROWTH_STEP, map_capacity / 2);
              // Compared by subtraction because the sum could wrap to a small capacity. Normal
              // growth goes from 3000000 to 4500000, then to 6750000.
              if (map_capacity > UINT32_MAX - step) {
                throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 22);
              }
              grow_map(map_capacity + step);
            }
            // The item points into the text of the block, so the map takes its own copy, which
            // lasts until release_map.
            size_t marker_length = std::strlen(item.marker);
            const char* marker_copy = map_texts.copy(item.marker, marker_length);
            if (marker_copy == nullptr) {
              throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 2,
                                       (int)marker_length + 1);
            }
            // One copy serves a whole run of equal names: chr1, chr1, chr2, chr1 makes three
            // copies. The test is exact, so a change of case starts a new copy and each row keeps
            // the spelling of its line.
            if (last_chromosome_copy == nullptr ||
                std::strcmp(last_chromosome_copy, item.chromosome) != 0) {
              size_t chromosome_length = std::strlen(item.chromosome);
              last_chromosome_copy = map_texts.copy(item.chromosome, chromosome_length);
              if (last_chromosome_copy == nullptr) {
                throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, 2,
                                         (int)chromosome_length + 1);
              }
            }
            map_entries[map_count].marker = marker_copy;
            // Sorting moves the entries but not the chromosome and position arrays; row keeps the
            // link to them.
            map_entries[map_count].row = map_count;
            map_chromosomes[map_count] = last_chromosome_copy;
            map_positions[map_count] = item.position;
            ++map_count;
          }
        });
    // Stable, so that a marker listed several times keeps the map's order.
    std::stable_sort(map_entries, map_entries + map_count, marker_less);
  }
  ANNOTATOR_RECORD_ALL(METHOD, 14, map_file_name)
}

// The order matters: the header step needs the open file, and the data step needs the columns
// found in the header. Releasing first means that no earlier map survives if opening the new one
// fails.
void Annotator::index_map() {
  if (gwafile == nullptr) return;
  try {
    release_map();
    open_map_file();
    process_map_file_header();
    process_map_file_data();
    close_map_file();
  } catch (AnnotatorException& e) {
    e.add_message(ANNOTATOR_CLASS, "index_map()", __LINE__, 20);
    throw;
  }
}

// The first of the equal entries, so that every listing of a marker is found.
uint32_t Annotator::find_map_entry(const char* marker) const {
  // Entries below lo sort before the marker, those from hi on do not. With a, b, b, c and marker
  // b, the middles are 2, 1 and 0, hi drops to 2 and then 1, lo rises to 1, and the first b is
  // returned.
  uint32_t lo = 0, hi = map_count;
  while (lo < hi) {
    uint32_t middle = lo + (hi - lo) / 2;
    if (compare_ignore_case(map_entries[middle].marker, marker) < 0) {
      lo = middle + 1;
    } else {
      hi = middle;
    }
  }
  // lo equals map_count when the map is empty or the marker sorts after every entry. Returning
  // map_count means "not found"; callers must test for it before using the index.
  if (lo < map_count && compare_ignore_case(map_entries[lo].marker, marker) == 0) return lo;
  return map_count;
}

// Writes the header, then lets annotate_lines run the lambda for the input lines. A marker gives
// one output line for each of its listings in the map, or a single line of NA if it has none.
void Annotator::annotate_with_map() {
  if (gwafile == nullptr || gwa_reader == nullptr) return;
  static const char* const METHOD = "annotate_with_map()";
  Descriptor* descriptor = gwafile->get_descriptor();
  const char* name = text_or(descriptor->get_name(), "NULL");
  try {
    annotation::AnnotationPass pass;
    start_pass(pass, METHOD);

    std::string out;
    out.reserve(65536);
    // The columns written here must match those of the data lines: the whole input line or just
    // the marker, then chromosome, position and the bins.
    if (pass.append && header_copy != nullptr) {
      out.append(header_copy);
    } else {
      out.append(text_or(descriptor->get_column("MARKER"), "MARKER"));
    }
    out.push_back(pass.header_separator);
    out.append(text_or(descriptor->get_property("MAP_CHR"), "MAP_CHR"));
    out.push_back(pass.header_separator);
    out.append(text_or(descriptor->get_property("MAP_POSITION"), "MAP_POSITION"));
    pass.bins->append_header(out, pass.header_separator);
    out.push_back('\n');
    write_output(pass.output, out.data(), out.size(), pass.output_name.get(), METHOD);

    annotate_lines(pass, METHOD, name, [&](annotation::AnnotationLane& lane,
                                           annotation::OutputBuffer& text, char* line,
                                           int length, int line_idx) {
      // the line is split in place, and written whole once for every listing
      if (pass.append) lane.line_copy.assign(line, (size_t)length);
      char* marker = nullptr;
      size_t marker_length = 0;
      int count =
          split_line(line, length, pass.input_separator, &marker_column, &marker, &marker_length, 1);
      // Checked before the lookup, since marker is still null if the line ended before its column.
      if (count != total_columns) {
        throw AnnotatorException(ANNOTATOR_CLASS, METHOD, __LINE__, count < total_columns ? 8 : 9,
                                 line_idx, name, count, total_columns);
      }
      uint32_t entry = find_map_entry(marker);
      if (entry == map_count) {
        if (pass.append) {
          text.append(lane.line_copy);
        } else {
          text.append(marker);
        }
        // Two NA fields stand for chromosome and position. The null tree makes find return NA for
        // every bin, so with two deviations the line has four NA fields and keeps its full width.
        for (int i = 0; i < 2; ++i) {
          text.push_back(pass.separator);
          text.append("NA");
        }
        text.append(lane.bins->find(nullptr, 0));
        text.push_back('\n');
        return;
      }
      // The longest value, -2147483648, takes 11 characters and the terminator.
      char number[16];
      // Equal names are adjacent after the sort, so the loop stops at the first different one. A
      // marker on map rows 5 and 9 yields two lines, row 5 first.
      for (; entry < map_count && compare_ignore_case(map_entries[entry].marker, marker) == 0;
           ++entry) {
        uint32_t row = map_entries[entry].row;
        const char* chromosome = map_chromosomes[row];
        if (pass.append) {
          text.append(lane.line_copy);
        } else {
          text.append(marker);
        }
        text.push_back(pass.separator);
        text.append(chromosome);
        text.push_back(pass.separator);
        int written = std::snprintf(number, sizeof(number), "%d", map_positions[row]);
        text.append(number, (size_t)written);
        IntervalTree<char*>* tree = find_regions(lane, chromosome, std::strlen(chromosome));
        // The text belongs to the lane's bins and the next find may overwrite it, so it is
        // appended at once.
        text.append(lane.bins->find(tree, map_positions[row]));
        text.push_back('\n');
      }
    });
  }
  ANNOTATOR_RECORD_ALL(METHOD, 14, name)
}
