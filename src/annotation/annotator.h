// Annotation of a result file with the names of nearby regions, sorted into
// distance bins, optionally taking chromosome and position from a marker map.
//
// Naming: *_column is a 0-based field position (ANNOTATOR_NOT_FOUND until the
// header names it), *_count a number of items, line_idx a 1-based line number
// with the header as line 1.
//
// All three inputs are read through ReaderFactory, so gzip files work; the
// output is gzip-compressed when its name ends in ".gz".
#ifndef TALVENOR_ANNOTATION_ANNOTATOR_H
#define TALVENOR_ANNOTATION_ANNOTATOR_H

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "../instructions/gwafile.h"
#include "../io/reader.h"
#include "../io/writer.h"
#include "distance_bins.h"
#include "interval_tree.h"
#include "../base/text.h"
#include "../base/text_pool.h"

#define ANNOTATOR_NOT_FOUND INT_MIN

namespace annotation {
struct WriterGuard;
struct AnnotationPass;
struct AnnotationLane;
class OutputBuffer;
}

struct AnnotatorTextLess {
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// Regions by the canonical spelling of their chromosome (base/chromosome.h).
struct CanonicalChromosomeLess {
  bool operator()(const char* a, const char* b) const { return compare_ignore_case(a, b) < 0; }
};

struct MapEntry {
  const char* marker;  // in the annotator's text pool
  uint32_t row;
};

class Annotator {
 public:
  typedef std::map<char*, IntervalTree<char*>*, AnnotatorTextLess> RegionsIndex;

  Annotator() = default;
  Annotator(const Annotator&) = delete;
  Annotator& operator=(const Annotator&) = delete;
  virtual ~Annotator();

  void open_gwafile(GwaFile* gwafile);
  void close_gwafile();
  void process_header();
  void process_header_without_map();
  void process_header_with_map();

  void open_regions_file();
  void close_regions_file();
  void process_regions_file_header();
  void process_regions_file_data();
  void index_regions();

  void open_map_file();
  void close_map_file();
  void process_map_file_header();
  void process_map_file_data();
  void index_map();

  void annotate();
  void annotate_without_map();
  void annotate_with_map();

  GwaFile* gwafile = nullptr;
  const char* regions_file_name = nullptr;
  const char* map_file_name = nullptr;
  Reader* gwa_reader = nullptr;  // made by ReaderFactory when the file opens
  Reader* regions_reader = nullptr;
  Reader* map_reader = nullptr;
  char* header_copy = nullptr;

  int total_columns = ANNOTATOR_NOT_FOUND;
  int marker_column = ANNOTATOR_NOT_FOUND;
  int chr_column = ANNOTATOR_NOT_FOUND;
  int position_column = ANNOTATOR_NOT_FOUND;
  int regions_total_columns = ANNOTATOR_NOT_FOUND;
  int region_name_column = ANNOTATOR_NOT_FOUND;
  int region_chr_column = ANNOTATOR_NOT_FOUND;
  int region_start_column = ANNOTATOR_NOT_FOUND;
  int region_end_column = ANNOTATOR_NOT_FOUND;
  bool has_map = false;
  int map_total_columns = ANNOTATOR_NOT_FOUND;
  int map_marker_column = ANNOTATOR_NOT_FOUND;
  int map_chr_column = ANNOTATOR_NOT_FOUND;
  int map_position_column = ANNOTATOR_NOT_FOUND;

  RegionsIndex regions;

  // Data lines the last annotation pass wrote (the header not counted).
  uint64_t data_lines_written = 0;

  MapEntry* map_entries = nullptr;
  const char** map_chromosomes = nullptr;
  int* map_positions = nullptr;
  uint32_t map_count = 0;
  uint32_t map_capacity = 0;

 private:
  void release_regions();
  void release_map();
  void grow_map(uint32_t capacity);
  // First entry whose marker equals `marker` ignoring case, or map_count.
  uint32_t find_map_entry(const char* marker) const;
  // The regions of `chromosome`, or nullptr; the lane remembers the last
  // answer. Only reads the index: after prepare_regions_lookup, threads may
  // call it at once.
  IntervalTree<char*>* find_regions(annotation::AnnotationLane& lane, const char* chromosome,
                                    size_t length) const;
  // The index by canonical spelling, for names the regions file spells otherwise.
  void prepare_regions_lookup();
  // The output name, bins, separators and the open output of one pass.
  void start_pass(annotation::AnnotationPass& pass, const char* method);
  // The output lines of one data line into `text` (whole lines only: a
  // failing line leaves none); `line_idx` counts the lines, header included.
  typedef std::function<void(annotation::AnnotationLane& lane, annotation::OutputBuffer& text,
                             char* line, int length, int line_idx)>
      LineStep;
  // Every data line through `step`, on worker threads in blocks; the text
  // reaches the output in input order, up to the first failing line, which
  // fails the pass as a line-by-line pass would. An empty line fails.
  void annotate_lines(annotation::AnnotationPass& pass, const char* method, const char* name,
                      const LineStep& step);
  // The header line of the result file (copied when regions are appended).
  char* read_gwa_header(const char* method, const char* name);
  // The regions or map file that `property` names, read with its own
  // separators; nothing when it is absent.
  void open_side_file(Reader*& reader, const char*& file_name, const char* property,
                      const char* method, char header_separator, char data_separator);
  void close_side_file(Reader*& reader, const char*& file_name, const char* method);
  // Finds the columns the `properties` name and the header's field count.
  void read_side_header(Reader* reader, const char* file_name, char separator,
                        const char* const* properties, int* const* columns, int count,
                        int* total_columns, const char* method);
  // Writer failures become codes 17 (open), 19 (write) and 18 (close).
  void open_output(annotation::WriterGuard& output, const char* output_name, const char* method);
  void write_output(annotation::WriterGuard& output, const char* text, size_t length,
                    const char* output_name, const char* method);
  void close_output(annotation::WriterGuard& output, const char* output_name, const char* method);

  TextPool map_texts;  // markers and chromosomes of the map
  // For names the regions file spells otherwise ("1" against "chr1"); built
  // before a pass, once the regions are loaded.
  std::map<const char*, IntervalTree<char*>*, CanonicalChromosomeLess> regions_by_canonical;
  bool canonical_built = false;
};

#endif
