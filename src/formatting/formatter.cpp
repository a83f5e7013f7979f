// The formatter's files and its output pass: opening and closing the input,
// the header, and the formatted lines with their computed columns.
#include "formatter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "../base/platform.h"
#include "../base/statistics.h"
#include "../base/text.h"
#include "../base/thread_pool.h"
#include "../io/field_split.h"
#include "../io/file_identity.h"
#include "../io/writer.h"
#include "pass_helpers.h"
#include "text_memo.h"

using namespace formatting;

namespace {

const char* const OPEN_METHOD = "open_gwafile( GwaFile* )";
const char* const CLOSE_METHOD = "close_gwafile()";
const char* const HEADER_METHOD = "process_header()";
const char* const FORMAT_METHOD = "format( double , char , int& , int& )";

// Next field of a line at `separator`, with tokenize_next's contract: the
// separator is overwritten with a zero byte, a separator at the very end
// opens no further field. `end` is the line's terminating zero.
inline bool next_field(char** cursor, char* end, char separator, char** field, size_t* length) {
  char* start = *cursor;
  if (start >= end) return false;
  char* stop = separator != '\0' ? (char*)std::memchr(start, separator, (size_t)(end - start))
                                 : nullptr;
  if (stop == nullptr) {
    *cursor = end;
    stop = end;
  } else {
    *stop = '\0';
    *cursor = stop + 1;
  }
  *field = start;
  *length = (size_t)(stop - start);
  return true;
}

inline char* line_end(char* line, int length) {
  // A zero byte inside the line ends its text, as for every C-string tool.
  char* zero = (char*)std::memchr(line, '\0', (size_t)length);
  return zero != nullptr ? zero : line + length;
}

// The reader factory needs two bytes to tell gzip from text; a shorter file
// is read as text, so that it reports its missing header like any other.
Reader* create_input_reader(const char* path) {
  std::FILE* probe = std::fopen(path, "rb");
  if (probe != nullptr) {
    unsigned char magic[2];
    size_t got = std::fread(magic, 1, 2, probe);
    bool is_directory = std::ferror(probe) != 0;
    std::fclose(probe);
    if (got < 2 && !is_directory) {
      std::unique_ptr<Reader> reader(new TextReader(ReaderFactory::DEFAULT_BUFFER_SIZE));
      reader->set_file_name(path);
      return reader.release();
    }
  }
  return ReaderFactory::create_for_records(path);
}

// Closes and destroys a writer on every way out of format().
struct OutputFile {
  Writer* writer = nullptr;
  bool open = false;
  ~OutputFile() {
    if (writer == nullptr) return;
    if (open) {
      open = false;
      try {
        writer->close();
      } catch (...) {
        // already failing; the first failure is the one reported
      }
    }
    delete writer;
  }
};

}  // namespace

void LineFields::split(const char* line, size_t length, size_t readable, char separator,
                       int field_count) {
  if (starts.size() < (size_t)field_count + 1) {
    starts.resize((size_t)field_count + 1);
    lengths.resize((size_t)field_count + 1);
  }
  const char* end;
  found = split_fields(line, length, readable, separator, field_count, ~UINT64_C(0),
                       starts.data(), lengths.data(), &end, &blanks);
  if (blanks) {
    for (int j = 0; j < found; ++j) trim_span(&starts[j], &lengths[j]);
  }
  static const char EMPTY[] = "";
  for (int j = found; j < field_count; ++j) {
    starts[j] = EMPTY;
    lengths[j] = 0;
  }
}

Formatter::Formatter() = default;

Formatter::~Formatter() {
  if (reader != nullptr) {
    // A gzip reader does not close itself.
    try {
      reader->close();
    } catch (...) {
    }
    delete reader;
    reader = nullptr;
  }
  release_columns();
}

void Formatter::release_columns() {
  for (Column* column : input_columns) delete column;
  for (Column* column : computed_columns) delete column;
  input_columns.clear();
  computed_columns.clear();
  output_columns.clear();
  freq_column = nullptr;
  pvalue_column = nullptr;
  stderr_column = nullptr;
  n_column = nullptr;
  quality_column = nullptr;
  pvalue_index = ABSENT_INDEX;
  freq_index = ABSENT_INDEX;
  quality_index = ABSENT_INDEX;
  stderr_index = ABSENT_INDEX;
  n_index = ABSENT_INDEX;
  filter_record.clear();
  lanes.clear();  // their columns first: they use the memos
  lambda_memo.reset();
  pvalue_memo.reset();
}

void Formatter::open_gwafile(GwaFile* file) {
  const char* full_path = nullptr;
  try {
    close_gwafile();
    if (file == nullptr) throw FormatterException(CLASS_NAME, OPEN_METHOD, __LINE__, 0, "gwafile");
    if (file->get_descriptor() == nullptr) {
      throw FormatterException(CLASS_NAME, OPEN_METHOD, __LINE__, 0, "descriptor");
    }
    full_path = file->get_descriptor()->get_full_path();
    if (full_path == nullptr) {
      throw FormatterException(CLASS_NAME, OPEN_METHOD, __LINE__, 0, "full_path");
    }
    gwafile = file;
    reader = create_input_reader(full_path);
    reader->use_separators(file->get_header_separator(), file->get_data_separator());
    reader->open();
  } catch (FormatterException& e) {
    e.add_message(CLASS_NAME, OPEN_METHOD, __LINE__, 3, text_or_null(full_path));
    throw;
  } catch (Exception& e) {
    FormatterException failure(e);
    failure.add_message(CLASS_NAME, OPEN_METHOD, __LINE__, 3, text_or_null(full_path));
    throw failure;
  }
}

void Formatter::close_gwafile() {
  const char* full_path = gwafile != nullptr && gwafile->get_descriptor() != nullptr
                              ? gwafile->get_descriptor()->get_full_path()
                              : nullptr;
  std::unique_ptr<FormatterException> failure;
  if (reader != nullptr) {
    try {
      reader->close();
    } catch (Exception& e) {
      failure.reset(new FormatterException(e));
    }
  }
  delete reader;
  reader = nullptr;
  release_columns();
  gwafile = nullptr;
  if (failure) {
    // the path is the descriptor's, which outlives this call
    failure->add_message(CLASS_NAME, CLOSE_METHOD, __LINE__, 4, text_or_null(full_path));
    throw FormatterException(*failure);
  }
}

void Formatter::process_header() {
  if (gwafile == nullptr || reader == nullptr) return;
  Descriptor* descriptor = gwafile->get_descriptor();
  const char* name = text_or_null(descriptor->get_name());
  int length;
  try {
    release_columns();
    length = reader->read_line();
  } catch (Exception& e) {
    FormatterException failure(e);
    failure.add_message(CLASS_NAME, HEADER_METHOD, __LINE__, 6, name);
    throw failure;
  }
  if (length < 1) throw FormatterException(CLASS_NAME, HEADER_METHOD, __LINE__, 5, name);

  try {
    bool case_sensitive = gwafile->is_case_sensitive();
    char separator = gwafile->get_header_separator();
    char* line = reader->get_line();
    char* end = line_end(line, length);
    char* cursor = line;
    char* field;
    size_t field_length;
    for (int index = 0; next_field(&cursor, end, separator, &field, &field_length); ++index) {
      input_columns.push_back(nullptr);
      Column* column = new Column();
      input_columns.back() = column;

      const char* output_name = descriptor->get_new_column_name(field);
      if (output_name == nullptr) output_name = field;
      const char* keyword = descriptor->get_default_column(output_name, case_sensitive);
      if (keyword != nullptr) {
        // A later field of the same role wins.
        if (std::strcmp(keyword, "PVALUE") == 0) {
          pvalue_column = column;
          pvalue_index = index;
        } else if (std::strcmp(keyword, "FREQLABEL") == 0) {
          freq_column = column;
          freq_index = index;
        } else if (std::strcmp(keyword, "IMP_QUALITY") == 0) {
          quality_column = column;
          quality_index = index;
        } else if (std::strcmp(keyword, "STDERR") == 0) {
          stderr_column = column;
          stderr_index = index;
        } else if (std::strcmp(keyword, "N") == 0) {
          n_column = column;
          n_index = index;
        }
      }
      column->set_header("%s", output_name);  // the name is never a template
      column->set_order(descriptor->get_reordered_column_position(output_name, case_sensitive));
    }
  } catch (FormatterException& e) {
    e.add_message(CLASS_NAME, HEADER_METHOD, __LINE__, 6, name);
    throw;
  } catch (Exception& e) {
    FormatterException failure(e);
    failure.add_message(CLASS_NAME, HEADER_METHOD, __LINE__, 6, name);
    throw failure;
  }
}

void Formatter::format(double lambda, char separator, int& lines_count, int& written_count) {
  lines_count = 0;
  written_count = 0;
  if (gwafile == nullptr || reader == nullptr) return;
  Descriptor* descriptor = gwafile->get_descriptor();
  const char* name = text_or_null(descriptor->get_name());
  try {
    bool case_sensitive = gwafile->is_case_sensitive();
    char* raw_name = nullptr;
    make_file_name(&raw_name, descriptor->get_property("PREFIX"), descriptor->get_name(), nullptr,
                   true);
    std::unique_ptr<char, FreeDeleter> output_name(raw_name);
    if (!output_name) throw FormatterException(CLASS_NAME, FORMAT_METHOD, __LINE__, 10);

    double maf_threshold, quality_threshold;
    bool maf_on, quality_on;
    prepare_filters(&maf_threshold, &quality_threshold, &maf_on, &quality_on);

    for (Column* column : computed_columns) delete column;
    computed_columns.clear();
    output_columns = input_columns;
    // Named as prepare_output_lane computes them, in the same order.
    computed_columns.reserve(3);
    if (!std::isnan(lambda)) {
      if (stderr_column != nullptr) {
        computed_columns.push_back(new Column());
        computed_columns.back()->set_header("%s_gc", stderr_column->get_header());
      }
      if (pvalue_column != nullptr) {
        computed_columns.push_back(new Column());
        computed_columns.back()->set_header("%s_gc", pvalue_column->get_header());
      }
    }
    if (quality_column != nullptr && n_column != nullptr) {
      computed_columns.push_back(new Column());
      computed_columns.back()->set_header("%s_effective", n_column->get_header());
    }
    for (Column* column : computed_columns) {
      column->set_order(
          descriptor->get_reordered_column_position(column->get_header(), case_sensitive));
      output_columns.push_back(column);
    }
    if (gwafile->is_order_on()) {
      if (descriptor->get_reordered_columns_count() == 0) {
        std::stable_sort(output_columns.begin(), output_columns.end(), column_header_less);
      } else {
        std::stable_sort(output_columns.begin(), output_columns.end(), column_order_less);
      }
    }

    OutputFile output;
    // PREFIX "./" in the input's directory would name the input itself.
    if (names_same_file(output_name.get(), descriptor->get_full_path())) {
      throw FormatterException(CLASS_NAME, FORMAT_METHOD, __LINE__, 11, output_name.get());
    }
    const OutputPassThreads threads = output_pass_threads(output_name.get());
    try {
      {
        ThreadCountScope share(threads.output);
        output.writer = WriterFactory::create_for_name(output_name.get());
      }
      output.writer->open();
      output.open = true;
    } catch (Exception& e) {
      FormatterException failure(e);
      failure.add_message(CLASS_NAME, FORMAT_METHOD, __LINE__, 11, output_name.get());
      throw failure;
    }

    OutputBuffer out;
    out.set_writer(output.writer);
    char data_separator = gwafile->get_data_separator();
    unsigned int lines = 0, written = 0;
    int empty_line = 0;  // the number of the empty line that ended the pass
    bool failed = false;
    try {
      for (size_t i = 0; i < output_columns.size(); ++i) {
        if (i > 0) out.put(separator);
        const char* header = output_columns[i]->get_header();
        out.put(header, std::strlen(header));
      }
      out.put('\n');
      out.flush();

      // What the output columns write, in segments: a computed column, or a
      // run of input fields that follow each other in the input. A line
      // that needs no trimming holds such a run, with the output separator
      // between its fields, as it is to be written: one copy writes it.
      struct Segment {
        int first, last;  // input indexes of the run; -1 for a computed column
        int computed;     // index among the computed columns; -1 for a run
      };
      std::vector<Segment> plan;
      plan.reserve(output_columns.size());
      // Input index of each column by lookup, not by a search per column: a
      // file of a million columns would take a million squared steps.
      std::unordered_map<const Column*, int> input_index;
      input_index.reserve(input_columns.size());
      for (size_t j = 0; j < input_columns.size(); ++j) input_index.emplace(input_columns[j], (int)j);
      for (size_t i = 0; i < output_columns.size(); ++i) {
        auto found = input_index.find(output_columns[i]);
        int field = found != input_index.end() ? found->second : -1;
        if (field < 0) {
          int computed = (int)(std::find(computed_columns.begin(), computed_columns.end(),
                                         output_columns[i]) -
                               computed_columns.begin());
          plan.push_back({-1, -1, computed});
        } else if (!plan.empty() && plan.back().computed < 0 && plan.back().last == field - 1) {
          plan.back().last = field;
        } else {
          plan.push_back({field, field, -1});
        }
      }
      const bool same_separator = data_separator == separator;
      const int field_count = (int)input_columns.size();
      // The input columns whose values are read as columns (filters and
      // computed columns); the others are only copied, by start and length.
      std::vector<int> read_fields;
      for (int j = 0; j < field_count; ++j) {
        const Column* column = input_columns[j];
        if (column == freq_column || column == quality_column || column == pvalue_column ||
            column == stderr_column || column == n_column) {
          read_fields.push_back(j);
        }
      }
      // The input columns the computed ones derive their values from.
      std::vector<int> source_fields;
      for (int j : read_fields) {
        if (input_columns[j] == pvalue_column || input_columns[j] == stderr_column) {
          source_fields.push_back(j);
        }
      }
      // The columns' values of a line; before the filters the computed
      // columns ask for their memo buckets.
      auto load = [&](FormatLane& lane, const LineFields& line, const std::vector<int>& fields) {
        for (int j : fields) lane.read_columns[j]->set_value(line.start(j), line.length(j));
        for (auto& column : lane.computed) column->prepare_value();
      };
      // known_to_pass: the lambda pass found the line passing the filters
      auto write_line = [&](FormatLane& lane, OutputBuffer& text, const LineFields& line,
                            bool known_to_pass) {
        load(lane, line, read_fields);
        if (!known_to_pass) {
          if (maf_on && !passes_frequency(lane.column(freq_index)->get_numeric_value(),
                                          maf_threshold)) {
            return false;
          }
          if (quality_on && !passes_quality(lane.column(quality_index)->get_numeric_value(),
                                            quality_threshold)) {
            return false;
          }
        }
        const int found = line.fields_found();
        const bool as_read = same_separator && !line.had_blanks();
        for (size_t i = 0; i < plan.size(); ++i) {
          const Segment& segment = plan[i];
          if (i > 0) text.put(separator);
          if (segment.computed >= 0) {
            lane.computed[segment.computed]->write_value(text);
          } else if (as_read && segment.last < found) {
            const char* start = line.start(segment.first);
            text.put(start,
                     (size_t)(line.start(segment.last) + line.length(segment.last) - start));
          } else {
            for (int j = segment.first; j <= segment.last; ++j) {
              if (j > segment.first) text.put(separator);
              text.put(line.start(j), line.length(j));
            }
          }
        }
        text.put('\n');
        return true;
      };

      drop_pass_memos();
      if (!std::isnan(lambda) && pvalue_column != nullptr) {
        pvalue_memo.reset(
            new SharedTextMemo<PrintedNumber>(LAMBDA_MEMO_BITS, shared_memo_storage()));
      }
      const bool filtering = maf_on || quality_on;
      // A block's text, written when its turn comes. The slots lie side by
      // side and a worker writes its own for every field: on lines of its
      // own, or the next slot's worker would miss its block on every line.
      struct alignas(64) Work {
        OutputBuffer text;
        unsigned int lines = 0, written = 0;
        int empty_line = 0;
      };
      // The first line of the block whose turn it is to be written.
      struct alignas(64) Turn {
        std::atomic<uint64_t> next_line{2};
      } turn;
      ThreadCountScope share(threads.pass);
      read_line_blocks<Work>(
          reader, 1,
          [&](LineBlockSlot<Work>& slot) {
            Work& work = slot.work;
            work.text.clear();
            work.lines = work.written = 0;
            work.empty_line = 0;
            // A gzip output's compression holds the pass back more than the
            // lines do: the workers pack some of its members too, a couple
            // before their block and, after it, as long as blocks before
            // theirs are still to be written.
            for (int h = 0; h < 2 && output.writer->lend_worker(); ++h) {
            }
            auto lane = lanes.hold([&] { return make_lane(); });
            if (!lane->computing) prepare_output_lane(*lane, lambda);
            LineBlock& block = slot.block;
            const size_t LAG = FormatLane::OUTPUT_LAG;
            bool known_to_pass[LAG];
            size_t entered = 0;
            unsigned int lines_seen = 0, lines_written = 0;
            const size_t first_data_line = (size_t)(slot.first_line - 2);  // from 0
            for (size_t i = 0; i < block.size(); ++i) {
              const int length = block.length(i);
              if (length == 0) {
                work.empty_line = (int)(slot.first_line + i);
                break;
              }
              ++lines_seen;
              const size_t data_line = first_data_line + i;
              const bool known = filtering && filter_record.covers(data_line);
              if (known && !filter_record.passes(data_line)) continue;
              const size_t k = entered % LAG;
              if (entered >= LAG && write_line(*lane, work.text, lane->held[k], known_to_pass[k]))
                ++lines_written;  // the oldest leaves
              lane->held[k].split(block.line(i), (size_t)length, block.readable(i),
                                  data_separator, field_count);
              known_to_pass[k] = known;
              load(*lane, lane->held[k], source_fields);  // its memo buckets are on their way
              ++entered;
            }
            for (size_t k = entered > LAG ? entered - LAG : 0; k < entered; ++k) {
              if (write_line(*lane, work.text, lane->held[k % LAG], known_to_pass[k % LAG]))
                ++lines_written;
            }
            work.lines = lines_seen;
            work.written = lines_written;
            while (turn.next_line.load(std::memory_order_relaxed) != slot.first_line &&
                   output.writer->lend_worker()) {
            }
          },
          [&](LineBlockSlot<Work>& slot) {
            Work& work = slot.work;
            if (work.text.get_size() > 0)
              output.writer->put(work.text.get_data(), work.text.get_size());
            lines += work.lines;
            written += work.written;
            turn.next_line.store(slot.first_line + slot.block.size(), std::memory_order_relaxed);
            if (work.text.has_failed()) failed = true;
            if (work.empty_line == 0) return true;
            empty_line = work.empty_line;
            return false;
          });
    } catch (WriterException& e) {
      FormatterException failure(e);
      failure.add_message(CLASS_NAME, FORMAT_METHOD, __LINE__, 13, output_name.get());
      throw failure;
    }
    lines_count = (int)lines;
    written_count = (int)written;
    if (failed || out.has_failed()) {
      throw FormatterException(CLASS_NAME, FORMAT_METHOD, __LINE__, 13, output_name.get());
    }

    try {
      output.open = false;
      output.writer->close();
    } catch (Exception& e) {
      FormatterException failure(e);
      failure.add_message(CLASS_NAME, FORMAT_METHOD, __LINE__, 12, output_name.get());
      throw failure;
    }

    if (empty_line != 0) {
      // The lines before the empty one stay in the output file.
      throw FormatterException(CLASS_NAME, FORMAT_METHOD, __LINE__, 7, empty_line, name);
    }
  } catch (FormatterException& e) {
    e.add_message(CLASS_NAME, FORMAT_METHOD, __LINE__, 14, name);
    throw;
  } catch (Exception& e) {
    FormatterException failure(e);
    failure.add_message(CLASS_NAME, FORMAT_METHOD, __LINE__, 14, name);
    throw failure;
  }
}

FormatLane* Formatter::make_lane() const {
  std::unique_ptr<FormatLane> lane(new FormatLane());
  lane->read_columns.resize(input_columns.size());
  for (int index : {freq_index, quality_index, pvalue_index, stderr_index, n_index}) {
    if (index >= 0 && !lane->read_columns[index]) lane->read_columns[index].reset(new Column());
  }
  return lane.release();
}

void Formatter::prepare_output_lane(FormatLane& lane, double lambda) const {
  lane.computed.clear();
  if (!std::isnan(lambda)) {
    if (stderr_column != nullptr) {
      lane.computed.emplace_back(
          new CorrectedStandardErrorColumn(lane.column(stderr_index), lambda));
    }
    if (pvalue_column != nullptr) {
      lane.computed.emplace_back(
          new CorrectedPvalueColumn(lane.column(pvalue_index), lambda, pvalue_memo.get()));
    }
  }
  if (quality_column != nullptr && n_column != nullptr) {
    lane.computed.emplace_back(
        new EffectiveSampleSizeColumn(lane.column(n_index), lane.column(quality_index)));
  }
  lane.computing = true;
}
