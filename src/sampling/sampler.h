// Samples of the markers common to several studies, for a random-effects
// meta-analysis.
//
// The markers that pass the quality filter in every file are drawn, at most
// 1000 at a time, for all of them and for each allele-frequency band; every
// group writes, per input file, a copy holding only the drawn markers' lines.
// Only the first file's passing markers are held (identifier, band frequency
// and one line number per file); lines are copied from the inputs on a
// second read, never kept.
#ifndef TALVENOR_SAMPLING_SAMPLER_H
#define TALVENOR_SAMPLING_SAMPLER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../instructions/gwafile.h"
#include "../io/reader.h"
#include "marker_table.h"

class Sampler {
 public:
  static constexpr size_t SAMPLE_SIZE = 1000;

  Sampler() = default;
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;
  virtual ~Sampler();

  void open_gwafile(GwaFile* gwafile);
  void close_gwafile();
  void process_gwafile_header();
  void initialize_common_markers();
  void add_common_markers();
  void find_common_markers(const std::vector<GwaFile*>& files);
  void sample_common_markers(const std::vector<GwaFile*>& files);
  // Writes the lines of `file` whose numbers are listed (any order).
  void write_lines(GwaFile* file, std::vector<int32_t>& line_numbers, const char* label);

  // Markers common to all files, in identifier order (case-insensitive).
  const std::vector<uint32_t>& get_common_markers() const { return common_markers; }

 private:
  void read_markers(bool first_file, const char* method);
  void select_markers(const std::vector<uint32_t>& source, std::vector<uint32_t>& target,
                      size_t n);
  void take_markers_up_to(std::vector<uint32_t>& band, double level, bool first_band);
  void collect_line_numbers(const std::vector<uint32_t>& sample, std::vector<int32_t>& list,
                            size_t file_index);

  GwaFile* gwafile = nullptr;
  std::unique_ptr<Reader> reader;
  int column_count = 0;
  int marker_index = INT32_MIN;
  int freq_index = INT32_MIN;
  int quality_index = INT32_MIN;

  // The first file's passing markers; per file i, lines[i][m] is marker m's
  // line in file i (0: not there), band_frequency[m] its smallest MAF.
  MarkerTable markers;
  std::vector<std::vector<int32_t>> lines;
  std::vector<double> band_frequency;
  size_t file_index = 0;  // of the file being read
  std::vector<uint32_t> common_markers;
  std::vector<char> flags;  // shuffle buffer, reused
  std::vector<std::string> input_paths;  // of the files being sampled
};

#endif
