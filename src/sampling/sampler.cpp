// Sampling of common markers: reading each study's passing markers, drawing
// the groups with R's generator, and copying the drawn lines per study.
#include "sampler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../base/platform.h"
#include "../base/thread_pool.h"
#include "../base/statistics.h"
#include "../base/text.h"
#include "../instructions/watched_fields.h"
#include "../io/file_identity.h"
#include "../io/writer.h"
#include "../io/block_pass.h"
#include "../io/read_progress.h"

namespace {

// Finds the markers that pass the quality threshold in every study, draws random groups of them by
// frequency band and copies their lines out of each study. find_common_markers takes the files one
// at a time through opening, header, reading and closing. A marker's position in the table also
// indexes band_frequency and each file's row of lines, which ties the steps together.
// sample_common_markers must come afterwards with the same files in the same order, and it uses up
// common_markers as it cuts the bands.
const char* const CLASS = "Sampler";

// R's generator state is fetched once per sampling and written back however
// the sampling ends, so set.seed() reproduces a run.
class RngScope {
 public:
  RngScope() { platform_rng_begin(); }
  ~RngScope() { platform_rng_end(); }
  RngScope(const RngScope&) = delete;
  RngScope& operator=(const RngScope&) = delete;
};

// Level as the group labels write it: general notation, 6 digits.
std::string format_level(double level) {
  char text[64];
  // For example 0.05 gives "0.05" and 0.0000001 gives "1e-07".
  std::snprintf(text, sizeof(text), "%g", level);
  return text;
}

}  // namespace

Sampler::~Sampler() = default;

void Sampler::open_gwafile(GwaFile* file) {
  static const char* const METHOD = "open_gwafile( GwaFile* )";
  if (file == nullptr) {
    SamplerException failure(CLASS, METHOD, __LINE__, 0, "gwafile");
    failure.add_message(CLASS, METHOD, __LINE__, 3, "NULL");
    throw failure;
  }
  in_context<SamplerException>(
      CLASS, METHOD, __LINE__, 3, [&] { return gwafile_path(gwafile); },
      [&] {
        // The previous file goes first. If opening the new one then fails, reader stays null, and
        // that is what the later steps test.
        close_gwafile();
        gwafile = file;
        reader.reset(open_watched_reader(gwafile));
      });
}

void Sampler::close_gwafile() {
  static const char* const METHOD = "close_gwafile()";
  if (reader != nullptr) {
    try {
      reader->close();
    } catch (Exception& e) {
      // Reader and file are both dropped even when closing fails, so another file can be opened
      // afterwards. The path is put into the message before gwafile is cleared.
      reader.reset();
      SamplerException failure(e);
      failure.add_message(CLASS, METHOD, __LINE__, 4, gwafile_path(gwafile));
      gwafile = nullptr;
      throw failure;
    }
    reader.reset();
  }
  gwafile = nullptr;
}

void Sampler::process_gwafile_header() {
  static const char* const METHOD = "process_gwafile_header()";
  if (reader == nullptr) throw SamplerException(CLASS, METHOD, __LINE__, 0, "gwafile");
  in_foreign_context<SamplerException>(
      CLASS, METHOD, __LINE__, 6, [&] { return gwafile_name(gwafile); },
      [&] {
        // The order here fixes what positions holds, and read_markers hands the indexes on in the
        // same order: picked[0] is the marker, picked[1] the frequency and picked[2] the quality.
        static const char* const KEYWORDS[] = {"MARKER", "FREQLABEL", "IMP_QUALITY"};
        int positions[3];
        column_count = read_watched_header<SamplerException>(CLASS, METHOD, gwafile, reader.get(),
                                                             KEYWORDS, positions, 3);
        marker_index = positions[0];
        freq_index = positions[1];
        quality_index = positions[2];
      });
}

void Sampler::initialize_common_markers() {
  static const char* const METHOD = "initialize_common_markers()";
  markers.clear();
  // One empty row for the first file; it grows together with the marker table as the markers are
  // taken.
  lines.assign(1, std::vector<int32_t>());
  band_frequency.clear();
  common_markers.clear();
  file_index = 0;
  read_markers(true, METHOD);
}

void Sampler::add_common_markers() {
  static const char* const METHOD = "add_common_markers()";
  file_index = lines.size();
  lines.emplace_back(markers.size(), 0);
  read_markers(false, METHOD);
}

void Sampler::read_markers(bool first_file, const char* method) {
  if (reader == nullptr) throw SamplerException(CLASS, method, __LINE__, 0, "gwafile");
  in_context<SamplerException>(
      CLASS, method, __LINE__, 14, [&] { return gwafile_name(gwafile); },
      [&] {
        std::vector<double>* imp = gwafile->get_descriptor()->get_threshold("IMP");
        if (imp == nullptr || imp->empty())
          throw SamplerException(CLASS, method, __LINE__, 0, "IMP");
        double quality_threshold = (*imp)[0];
        // Refers into lines, so no row may be added to lines while the pass runs.
        std::vector<int32_t>& file_lines = lines[file_index];
        const char* name = gwafile_name(gwafile);
        const DataLineRules rules = {
            CLASS, method, name, column_count, 13,
            text_or_null(gwafile->get_descriptor()->get_property("MISSING")),
            gwafile->get_data_separator(), {marker_index, freq_index, quality_index}, 3};
        const char* quality_label = column_label(gwafile, "IMP_QUALITY");
        const char* frequency_label = column_label(gwafile, "FREQLABEL");

        // Workers split and filter the lines (and look later files' markers
        // up: the table does not change then); this thread takes the markers
        // in input order, which finds the repeats.
        struct Passing {
          const char* marker;
          double maf;
          uint32_t hash;
          uint32_t position;  // later files: in the table, or ABSENT
          int32_t line;
        };
        typedef LineBlockSlot<std::vector<Passing>> Slot;
        read_line_blocks<std::vector<Passing>>(
            reader.get(), 1,
            [&](Slot& slot) {
              // What the lines need, copied to this thread's stack: away from
              // what this pass rewrites for every marker.
              const DataLineRules own_rules = rules;
              const char* const own_quality_label = quality_label;
              const char* const own_frequency_label = frequency_label;
              const double threshold = quality_threshold;
              const bool first = first_file;
              slot.work.clear();
              for (size_t i = 0; i < slot.block.size(); ++i) {
                const uint64_t line_number = slot.first_line + i;
                // Line numbers are kept as int32_t, so a line beyond 2147483647 is refused before
                // the cast below could change its number.
                if (line_number > INT32_MAX)
                  throw SamplerException(CLASS, method, __LINE__, 1, "line_number");
                const char* picked[3];
                pick_data_fields<SamplerException>(own_rules, line_number, slot.block.line(i),
                                                   slot.block.length(i), picked);
                const char* marker = picked[0];
                double q, f;
                // A line without a usable quality or below the threshold is dropped before its
                // frequency is looked at. With a threshold of 0.3, a quality of exactly 0.3 stays.
                if (!watched_number<SamplerException>(own_rules, picked[2], own_quality_label,
                                                      line_number, &q) ||
                    definitely_less(q, threshold))
                  continue;
                if (!watched_number<SamplerException>(own_rules, picked[1], own_frequency_label,
                                                      line_number, &f))
                  continue;
                // Folds the frequency to that of the rarer allele: 0.8 becomes 0.2, while 0.5
                // stays as it is.
                double maf = definitely_greater(f, 0.5) ? 1.0 - f : f;

                uint32_t hash = MarkerTable::hash_identifier(marker);
                // During the first file the other thread is inserting into the table, so workers
                // must not look anything up in it and leave the position ABSENT.
                uint32_t position = first ? MarkerTable::ABSENT : markers.find(marker, hash);
                // A marker that the first file lacks cannot be common to all, so later files never
                // add to the table.
                if (!first && position == MarkerTable::ABSENT) continue;
                slot.work.push_back(Passing{marker, maf, hash, position, (int32_t)line_number});
              }
            },
            [&](Slot& slot) {
              for (const Passing& passing : slot.work) {
                if (first_file) {
                  size_t marker_length = std::strlen(passing.marker);
                  bool added = false;
                  if (markers.find_or_insert(passing.marker, marker_length, passing.hash,
                                             &added) == MarkerTable::ABSENT)
                    throw SamplerException(CLASS, method, __LINE__, 2, (int)(marker_length + 1));
                  // Repeats are found regardless of letter case, so RS1 after rs1 is refused. Only
                  // lines that passed the filters are compared.
                  if (!added)
                    throw SamplerException(CLASS, method, __LINE__, 15, passing.marker, name);
                  // A new marker's position is the table's size before it was added, so pushing
                  // one entry to each of these vectors keeps both aligned with the table.
                  file_lines.push_back(passing.line);
                  band_frequency.push_back(passing.maf);
                } else {
                  // A repeat would leave two lines for one study: which one to
                  // sample is unknown, so later files are held to the first
                  // file's rule.
                  if (file_lines[passing.position] != 0)
                    throw SamplerException(CLASS, method, __LINE__, 15, passing.marker, name);
                  file_lines[passing.position] = passing.line;
                  // Keeps the lowest frequency over the studies: 0.12, 0.04 and 0.2 put the marker
                  // in the band of 0.04.
                  if (definitely_less(passing.maf, band_frequency[passing.position]))
                    band_frequency[passing.position] = passing.maf;
                }
              }
            });
      });
}

// The first file fills the table and the others only mark which of its markers they also have. An
// empty list returns at once and leaves earlier results as they were.
void Sampler::find_common_markers(const std::vector<GwaFile*>& files) {
  if (files.empty()) return;
  for (size_t i = 0; i < files.size(); ++i) {
    open_gwafile(files[i]);
    process_gwafile_header();
    if (i == 0)
      initialize_common_markers();
    else
      add_common_markers();
    close_gwafile();
  }
  // No lookup follows the last file; only the identifiers are still needed, for the sort below.
  markers.release_index();
  common_markers.clear();
  for (size_t m = 0; m < markers.size(); ++m) {
    bool everywhere = true;
    // Starts at the second file, because each marker in the table has a line in the first.
    for (size_t i = 1; i < lines.size() && everywhere; ++i) everywhere = lines[i][m] != 0;
    if (everywhere) common_markers.push_back((uint32_t)m);
  }
  // The draw walks the markers in identifier order, as one ordered map would.
  const MarkerTable& table = markers;
  // The draw picks by place in this list, so the order must not depend on how the first file was
  // sorted if a seed is to give the same markers. Identifiers differ beyond letter case, so there
  // are no ties to leave open.
  std::sort(common_markers.begin(), common_markers.end(), [&table](uint32_t a, uint32_t b) {
    return compare_ignore_case(table.identifier(a), table.identifier(b)) < 0;
  });
}

void Sampler::select_markers(const std::vector<uint32_t>& source, std::vector<uint32_t>& target,
                             size_t n) {
  target.clear();
  // A group smaller than n is taken whole and uses no random numbers, which affects what the
  // following groups draw.
  if (source.size() < n) {
    target = source;
    return;
  }
  // Sets n flags at the front, shuffles them and keeps the markers whose flag is set, so the
  // sample stays in the order of source. The shuffle takes one random number for each flag after
  // the first, whatever n is: 1000 markers use 999.
  flags.assign(source.size(), 0);
  std::fill(flags.begin(), flags.begin() + n, 1);
  for (size_t i = 1; i < flags.size(); ++i) {
    // Uniform over 0 to i: for i = 4 a draw of 0.73 gives 3.65 and so 3. The cap below keeps the
    // index in range should the product reach i + 1.
    size_t j = (size_t)(platform_unif_rand() * (double)(i + 1));
    if (j > i) j = i;
    std::swap(flags[i], flags[j]);
  }
  target.reserve(n);
  for (size_t k = 0; k < source.size(); ++k)
    if (flags[k]) target.push_back(source[k]);
}

// Moves the band's markers out of common_markers and closes the gaps in place, keeping the order.
// Each call sees only what earlier calls left, so the bands match their labels only if the levels
// ascend.
void Sampler::take_markers_up_to(std::vector<uint32_t>& band, double level, bool first_band) {
  band.clear();
  size_t kept = 0;
  for (size_t k = 0; k < common_markers.size(); ++k) {
    uint32_t m = common_markers[k];
    double frequency = band_frequency[m];
    // The first band excludes its level and the later ones include theirs. With levels 0.01 and
    // 0.05, a marker at 0.01 stays behind in the first call and goes into the second band, as does
    // one at 0.05.
    bool moves =
        first_band ? definitely_less(frequency, level) : !definitely_greater(frequency, level);
    if (moves)
      band.push_back(m);
    else
      common_markers[kept++] = m;
  }
  common_markers.resize(kept);
}

// The numbers come in the order of the sample, not of the file; write_lines sorts them.
void Sampler::collect_line_numbers(const std::vector<uint32_t>& sample, std::vector<int32_t>& list,
                                   size_t file) {
  list.clear();
  list.reserve(sample.size());
  for (uint32_t m : sample) list.push_back(lines[file][m]);
}

void Sampler::sample_common_markers(const std::vector<GwaFile*>& files) {
  static const char* const METHOD = "sample_common_markers()";
  if (files.empty()) return;
  try {
    RngScope rng;
    // Prefix and frequency levels are taken from the last file alone and hold for the output of
    // all files.
    Descriptor* last = files.back()->get_descriptor();
    const char* prefix = last->get_property("PREFIX");
    std::string base = prefix != nullptr ? prefix : "";
    std::vector<double>* maf = last->get_threshold("MAF");
    std::vector<double> levels;
    if (maf != nullptr) levels = *maf;

    // A sample of one file must not be written over another file, which is
    // read again when its own sample is written.
    input_paths.clear();
    for (GwaFile* file : files) input_paths.emplace_back(file->get_descriptor()->get_full_path());

    // Every group is drawn first, in order, on this thread (R's generator
    // lives here); then each file of each group is written on a thread of
    // its own. A failure is the first one in group and file order.
    struct Copy {
      size_t file;
      std::string label;
      std::vector<int32_t> lines;
    };
    std::vector<Copy> copies;
    std::vector<uint32_t> sample, band;
    // Draws once per group and then looks up that one sample in each file, so all studies get the
    // same markers.
    auto draw_group = [&](const std::vector<uint32_t>& group, const std::string& label) {
      select_markers(group, sample, SAMPLE_SIZE);
      for (size_t i = 0; i < files.size(); ++i) {
        copies.push_back(Copy{i, label, std::vector<int32_t>()});
        collect_line_numbers(sample, copies.back().lines, i);
      }
      sample.clear();
    };

    // Must come before the bands, which take their markers out of common_markers.
    draw_group(common_markers, base + "_ALL_");
    for (size_t k = 0; k < levels.size(); ++k) {
      std::string label = base;
      // With levels 0.01 and 0.05 the labels after the prefix are _ALL_, _UPTO_0.01_,
      // _FROM_0.01_UPTO_0.05_ and, for what is left above the last level, _FROM_0.05_.
      if (k > 0) label += "_FROM_" + format_level(levels[k - 1]);
      label += "_UPTO_" + format_level(levels[k]) + "_";
      take_markers_up_to(band, levels[k], k == 0);
      draw_group(band, label);
      band.clear();
    }
    if (!common_markers.empty() && !levels.empty())
      draw_group(common_markers, base + "_FROM_" + format_level(levels.back()) + "_");
    // Each task works on its own entry of copies, whose line numbers write_lines sorts in place;
    // copies itself no longer grows.
    parallel_for(copies.size(), [&](size_t c) {
      write_lines(files[copies[c].file], copies[c].lines, copies[c].label.c_str());
    });
  } catch (SamplerException&) {
    throw;
  } catch (Exception& e) {
    SamplerException failure(e);
    failure.add_message(CLASS, METHOD, __LINE__, 23);
    throw failure;
  }
}

void Sampler::write_lines(GwaFile* file, std::vector<int32_t>& line_numbers, const char* label) {
  static const char* const METHOD = "write_lines()";
  // An empty band produces no output file at all, not even one with a header.
  if (line_numbers.empty()) return;
  if (file == nullptr) throw SamplerException(CLASS, METHOD, __LINE__, 0, "gwafile");
  Descriptor* descriptor = file->get_descriptor();
  const char* file_name = text_or_null(descriptor->get_name());
  char* output_name = nullptr;
  try {
    if (make_file_name(&output_name, label, descriptor->get_name(), nullptr, true) == nullptr)
      throw SamplerException(CLASS, METHOD, __LINE__, 16);
    // The pass below goes forward once and compares each line with the next wanted number only, so
    // a number out of order would never be met.
    std::sort(line_numbers.begin(), line_numbers.end());

    // Has to precede the writer, since opening the output would already touch an input of the same
    // name.
    for (const std::string& path : input_paths) {
      if (names_same_file(output_name, path.c_str()))
        throw SamplerException(CLASS, METHOD, __LINE__, 17, output_name);
    }
    // Compressed when the name says so: a name kept from a gzip input must
    // not hold plain text.
    std::unique_ptr<Writer> writer;
    try {
      writer.reset(WriterFactory::create_for_name(output_name));
      writer->open();
    } catch (Exception& e) {
      SamplerException failure(e);
      failure.add_message(CLASS, METHOD, __LINE__, 17, output_name);
      throw failure;
    }
    // read as the sampling pass read it, so that line numbers and empty lines agree
    std::unique_ptr<Reader> input(open_watched_reader(file));
    int length = input->read_line();
    if (length < 1) throw SamplerException(CLASS, METHOD, __LINE__, 5, 1, file_name);

    int64_t empty_line = 0;
    try {
      writer->put(input->get_line(), (size_t)length);
      writer->put("\n", 1);
      size_t next = 0;
      int64_t line_number = 1;
      // The progress line is the console's: only a pass on this thread has one.
      std::unique_ptr<ReadProgress> progress;
      if (!on_worker_thread()) progress.reset(new ReadProgress(input.get()));
      // Reads on after the last wanted line, so that an empty line further down is still noticed.
      // A length of 0 is an empty line and ends the loop as the end of input does.
      while ((length = input->read_line()) > 0) {
        ++line_number;
        if ((line_number & 0xFFFF) == 0) {
          check_user_interrupt();
          if (progress) progress->update(line_number);
        }
        if (next < line_numbers.size() && line_numbers[next] == line_number) {
          writer->put(input->get_line(), (size_t)length);
          writer->put("\n", 1);
          ++next;
        }
      }
      if (length == 0) empty_line = line_number + 1;
    } catch (WriterException& e) {
      SamplerException failure(e);
      failure.add_message(CLASS, METHOD, __LINE__, 19, output_name);
      throw failure;
    }
    input->close();
    try {
      writer->close();
    } catch (Exception& e) {
      SamplerException failure(e);
      failure.add_message(CLASS, METHOD, __LINE__, 18, output_name);
      throw failure;
    }
    // Raised only after both files are closed, so the output written up to the empty line stays on
    // disk although the call fails.
    if (empty_line != 0)
      throw SamplerException(CLASS, METHOD, __LINE__, 13, (int)empty_line, file_name);
    std::free(output_name);
  } catch (SamplerException& e) {
    // Each way out of the function frees output_name once, as it is a plain C buffer that no
    // object owns.
    std::free(output_name);
    e.add_message(CLASS, METHOD, __LINE__, 14, file_name);
    throw;
  } catch (Exception& e) {
    std::free(output_name);
    SamplerException failure(e);
    failure.add_message(CLASS, METHOD, __LINE__, 14, file_name);
    throw failure;
  } catch (...) {
    std::free(output_name);
    throw;
  }
}
