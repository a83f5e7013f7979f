// The files both harmonizers handle the same way: the result file (its
// header, its lines split into fields), the output and the log written next
// to it, and the VCF panel read record by record into the index.
//
// Each harmonizer derives from DriverFiles with its own exception class, so
// every record of a failure still names that harmonizer and its method; the
// harmonizers keep their own method names and call the steps below.
#ifndef TALVENOR_HARMONIZATION_DRIVER_FILES_H
#define TALVENOR_HARMONIZATION_DRIVER_FILES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../base/platform.h"
#include "../base/text.h"
#include "../base/thread_pool.h"
#include "../io/block_pass.h"
#include "../io/reader.h"
#include "../io/writer.h"
#include "driver_support.h"
#include "line_output.h"
#include "vcf_reading.h"
#include "vcf_reference.h"

namespace harmonization {

// One accepted panel record as the filters saw it.
struct PanelRecord {
  char** fields;  // the first nine fields
  size_t ref_length;
  size_t alt_length;
  bool symbolic_del;
};

// Buffers of one pass over the result file, released on the way out.
struct PassBuffers {
  static const size_t OUTPUT_BUFFER_SIZE = 1 << 20;
  std::unique_ptr<char, FreeDeleter> out_space;
  std::unique_ptr<char, FreeDeleter> log_space;
};

// What processing one line needs of its own: its fields, the new
// identifier, the output and log text of its block, the counters of the
// console summary, and the last chromosome looked up (sorted inputs repeat
// it). One per block in flight, so workers share nothing they write.
struct LineWork {
  // rewritten for every line: lines of their own (block_pass.h)
  std::vector<char*, CacheLineAllocator<char*>> fields;
  std::vector<size_t, CacheLineAllocator<size_t>> lengths;
  std::vector<char, CacheLineAllocator<char>> id_space;
  std::vector<char> out_memory, log_memory;
  OutputBuffer out{&out_memory};
  OutputBuffer log{&log_memory};
  static const int COUNTER_COUNT = 10;
  int32_t counters[COUNTER_COUNT] = {};
  SpellingTranslations spellings;  // chromosome names this block translated
  std::string last_names;  // the text last_chromosome points to
  const char* last_chromosome = nullptr;
  ChromosomeVariants* last_variants = nullptr;
  const char* last_panel_name = nullptr;
  uint32_t hint = 0;  // where the last position search in it ended
  uint64_t lines = 0, log_lines = 0;  // in `out` and `log`

  char* id_buffer() { return id_space.data(); }
  size_t id_buffer_size() const { return id_space.size(); }
  // The chromosome's variants, or nullptr, as ChromosomeIndex::find_spelled
  // gives them; `index` is only read (its spellings prepared).
  ChromosomeVariants* variants_of(const ChromosomeIndex& index, const char* chromosome,
                                  const char** panel_name);
};

template <class E>
class DriverFiles {
 public:
  DriverFiles(const DriverFiles&) = delete;
  DriverFiles& operator=(const DriverFiles&) = delete;

  void open_output_file(const char* file_name, bool gzip);
  void close_output_file();
  // The log is named after the output: "<output>.log" or "<output>.log.gz".
  void open_log_file(const char* file_name, bool gzip);
  void close_log_file();
  // A file that the output and the log must not be written over (the input
  // is one from open_input_file on; the entry point adds the reference).
  void keep_intact(const char* file_name) { intact_files.emplace_back(file_name); }

  // VCF reading state.
  char* vcf_file_name = nullptr;
  Reader* vcf_reader = nullptr;
  int vcf_line_count = 0;
  int vcf_column_count = 0;
  char** vcf_fields = nullptr;
  ChromosomeIndex chromosomes;
  SpellingTranslations spellings;  // input names the panel spells otherwise

  char* input_file_name = nullptr;
  char* output_file_name = nullptr;
  char* log_file_name = nullptr;
  std::vector<std::string> intact_files;
  Reader* input_reader = nullptr;
  Writer* output_writer = nullptr;
  Writer* log_writer = nullptr;
  char** fields = nullptr;
  char separator = '\0';
  char* header = nullptr;
  int column_count = 0;
  uint64_t output_lines = 0;  // data lines the pass wrote to the output
  uint64_t log_lines = 0;     // and to the log

 protected:
  explicit DriverFiles(const char* class_name) : class_name(class_name) {}
  // Closes quietly whatever is still open (the failure path).
  ~DriverFiles();

  // The input's reader, after its name has been taken into input_file_name.
  void open_input_reader();
  // Closes the input; `release_names` frees the harmonizer's owned texts.
  template <class Release>
  void close_input_reader(const char* method, Release release_names);
  // Reads the header line into `header` and finds the `count` named columns;
  // missing ones are reported in the order of `check_order`.
  void read_header_columns(const char* method, const char* const* names, int* const* columns,
                           int count, const int* check_order);
  // Allocates `fields` and the output buffers of a pass.
  void start_pass(const char* method, PassBuffers* buffers);

  // The data lines of the result file, in blocks: `process(work, line,
  // number, length)` runs on worker threads (every line of a block on one
  // thread, in order) and writes into `work`; `merge(work)` runs on this
  // thread in input order, after the block's text went to `out` and `log`.
  // A line's failure ends the pass after the text of the lines before it,
  // whatever the thread count. `line_number` is the header's on entry, the
  // last line's on return.
  template <class Process, class Merge>
  void run_blocks(int* line_number, OutputBuffer& out, OutputBuffer& log, Process process,
                  Merge merge);
  // The whole pass over the result file: the header line to the output,
  // the data lines through run_blocks, both outputs flushed.
  template <class Process, class Merge>
  void run_pass(const char* method, int* line_number, Process process, Merge merge) {
    PassBuffers buffers;
    start_pass(method, &buffers);
    OutputBuffer out(output_writer, buffers.out_space.get(), PassBuffers::OUTPUT_BUFFER_SIZE);
    OutputBuffer log(log_writer, buffers.log_space.get(), PassBuffers::OUTPUT_BUFFER_SIZE);
    out.text(header).text("\n");
    run_blocks(line_number, out, log, process, merge);
    out.flush();
    log.flush();
    std::free(fields);
    fields = nullptr;
  }
  // The fields of `line` into `work`, after the empty-line and column-count
  // checks of every result line.
  void split_line(const char* method, LineWork& work, int line_number, char* line, int length);

  void open_panel(const char* method, const char* file_name);
  void close_panel(const char* method);
  void check_panel_header(const char* method);
  // Reads every record: the filters decide, `build` fills the variant from
  // the record (false skips it); the variant is appended to its chromosome.
  template <class Build>
  void read_panel_records(const char* method, bool accept_ins, Build build);

  // Checks the name, then runs `steps` (release, open, header, data, close).
  template <class Steps>
  void index_panel(const char* method, const char* file_name, Steps steps) {
    in_context<E>(class_name, method, __LINE__, 7, (const char*)nullptr, [&] {
      if (file_name == nullptr) throw E(class_name, method, __LINE__, 0, "file_name");
      if (*file_name == '\0') throw E(class_name, method, __LINE__, 1, "file_name");
      steps();
    });
  }

  const char* const class_name;
};

template <class E>
template <class Release>
void DriverFiles<E>::close_input_reader(const char* method, Release release_names) {
  std::unique_ptr<char, FreeDeleter> name(input_file_name != nullptr ? copy_text(input_file_name)
                                                                     : nullptr);
  in_context<E>(class_name, method, __LINE__, 4, name_or_null(name.get()), [&] {
    std::unique_ptr<Reader> reader(input_reader);
    input_reader = nullptr;
    release_names();
    separator = '\0';
    column_count = 0;
    if (reader) reader->close();
  });
}

template <class E>
template <class Build>
void DriverFiles<E>::read_panel_records(const char* method, bool accept_ins, Build build) {
  if (vcf_reader == nullptr) return;
  in_context<E>(class_name, method, __LINE__, 5, name_or_null(vcf_file_name), [&] {
    std::free(vcf_fields);
    vcf_fields = (char**)std::malloc(VCF_COLUMN_COUNT * sizeof(char*));
    if (vcf_fields == nullptr)
      throw E(class_name, method, __LINE__, 2, (int)(VCF_COLUMN_COUNT * sizeof(char*)));
    // Workers split, filter and parse the records of a block; the index
    // takes them on this thread, in file order.
    struct Record {
      char* fields[VCF_COLUMN_COUNT];
      PanelRecord accepted;
      uint32_t position;
    };
    typedef LineBlockSlot<std::vector<Record>> Slot;
    vcf_line_count = (int)read_line_blocks<std::vector<Record>>(
        vcf_reader, (uint64_t)vcf_line_count,
        [&](Slot& slot) {
          // Copies on this thread's stack: the members lie beside the index
          // this thread rewrites for every record.
          const int columns = vcf_column_count;
          const bool insertions = accept_ins;
          slot.work.clear();
          for (size_t i = 0; i < slot.block.size(); ++i) {
            const int line = (int)(slot.first_line + i);
            if (slot.block.length(i) == 0) throw E(class_name, method, __LINE__, 13, line);
            Record record;
            int field_count = split_vcf_record(slot.block.line(i), record.fields);
            if (field_count < columns)
              throw E(class_name, method, __LINE__, 14, line, vcf_file_name, field_count, columns);
            if (field_count > columns)
              throw E(class_name, method, __LINE__, 15, line, vcf_file_name, field_count, columns);
            record.accepted = PanelRecord{record.fields, 0, 0, false};
            if (!vcf_record_accepted(record.fields, insertions, &record.accepted.ref_length,
                                     &record.accepted.alt_length, &record.accepted.symbolic_del))
              continue;
            if (!parse_vcf_position(record.fields[VCF_POS], &record.position))
              throw E(class_name, method, __LINE__, 20, record.fields[VCF_POS], line,
                      vcf_file_name);
            slot.work.push_back(record);
          }
        },
        [&](Slot& slot) {
          for (Record& record : slot.work) {
            const char* chrom = record.fields[VCF_CHROM];
            ChromosomeVariants* variants = chromosomes.find(chrom);
            if (variants == nullptr) {
              size_t requested = 0;
              variants = chromosomes.insert(chrom, &requested);
              if (variants == nullptr) throw E(class_name, method, __LINE__, 2, (int)requested);
            }
            ReferenceVariant variant;
            variant.position = record.position;
            record.accepted.fields = record.fields;  // the copy's own array
            if (!build(record.accepted, &variant)) continue;
            size_t requested = 0;
            if (!variants->append(variant, &requested))
              throw E(class_name, method, __LINE__, 19, (int)requested);
          }
          // the lines before a failing one count as read
          vcf_line_count = (int)(slot.first_line + slot.block.size() - 1);
        });
    std::free(vcf_fields);
    vcf_fields = nullptr;
  });
}

template <class E>
template <class Process, class Merge>
void DriverFiles<E>::run_blocks(int* line_number, OutputBuffer& out, OutputBuffer& log,
                                Process process, Merge merge) {
  typedef LineBlockSlot<LineWork> Slot;
  const int width = column_count;
  chromosomes.prepare_spellings();
  ThreadCountScope share(
      output_pass_threads(is_gzip_writer(output_writer) + is_gzip_writer(log_writer)).pass);
  *line_number = (int)read_line_blocks<LineWork>(
      input_reader, (uint64_t)*line_number,
      [&](Slot& slot) {
        LineWork& work = slot.work;
        work.out.clear();
        work.log.clear();
        for (int32_t& counter : work.counters) counter = 0;
        work.spellings.clear();
        work.fields.resize((size_t)width);
        work.lengths.resize((size_t)width);
        // the new identifier is a line's chromosome, a position and a type
        if (work.id_space.size() < slot.block.longest() + 64)
          work.id_space.resize(slot.block.longest() + 64);
        for (size_t i = 0; i < slot.block.size(); ++i)
          process(work, (int)(slot.first_line + i), slot.block.line(i), slot.block.length(i));
        // counted here for the caller's report, instead of reading the files back
        work.lines = count_lines(work.out.data(), work.out.pending());
        work.log_lines = count_lines(work.log.data(), work.log.pending());
      },
      [&](Slot& slot) {
        output_lines += slot.work.lines;
        log_lines += slot.work.log_lines;
        out.block(slot.work.out.data(), slot.work.out.pending());
        log.block(slot.work.log.data(), slot.work.log.pending());
        merge(slot.work);
      });
}

// The CHR:POS:TYPE identifier of a matched variant into `buffer` (of `size`
// bytes); its length.
size_t matched_identifier(char* buffer, size_t size, const char* chr, size_t chr_length,
                          const ReferenceVariant& variant);

}  // namespace harmonization

#endif
