// Selection of independent markers: reading the markers and LD pairs,
// pruning per chromosome, and copying the kept lines.
#include "selector.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "../base/platform.h"
#include "../base/thread_pool.h"
#include "../base/statistics.h"
#include "../base/text.h"
#include "../instructions/watched_fields.h"
#include "../io/file_identity.h"
#include "../io/writer.h"
#include "../io/block_pass.h"
#include "../io/read_progress.h"
#include "pruning.h"

namespace {

const char* const CLASS = "Selector";

}  // namespace

Selector::~Selector() = default;

// Makes `file` the current input and opens its reader. The pointer is kept until close_gwafile(),
// so the file must outlive that. Any earlier input is closed first, because closing sets gwafile
// to null and drops the markers; done after the assignment it would wipe the new file.
void Selector::open_gwafile(GwaFile* file) {
  static const char* const METHOD = "open_gwafile( GwaFile* )";
  if (file == nullptr) throw SelectorException(CLASS, METHOD, __LINE__, 0, "gwafile");
  close_gwafile();
  gwafile = file;
  in_context<SelectorException>(
      CLASS, METHOD, __LINE__, 3, [&] { return gwafile_path(gwafile); },
      [&] {
        reader.reset(open_watched_reader(gwafile));
      });
}

void Selector::close_gwafile() {
  static const char* const METHOD = "close_gwafile()";
  if (reader != nullptr) {
    try {
      reader->close();
    } catch (Exception& e) {
      // The reader is dropped before the exception leaves, so a second call does not try to close
      // it again. gwafile is still set here because the message needs its path.
      reader.reset();
      SelectorException failure(e);
      failure.add_message(CLASS, METHOD, __LINE__, 4, gwafile_path(gwafile));
      throw failure;
    }
    reader.reset();
  }
  // The markers hold pointers into the names pool, so the chromosomes go before the pool is
  // released; markers that outlived it would point at freed text.
  chromosomes.clear();
  names.release();
  gwafile = nullptr;
  column_count = 0;
  // INT32_MIN marks a column as not located; process_header() sets the real positions for the next
  // file.
  marker_index = chr_index = pvalue_index = INT32_MIN;
}

// Reads the header line and resolves the three columns the selection needs. It must run before
// process_data(), which takes the column count and the positions from here, and again for each
// newly opened file.
void Selector::process_header() {
  static const char* const METHOD = "process_header()";
  if (reader == nullptr) throw SelectorException(CLASS, METHOD, __LINE__, 0, "gwafile");
  in_foreign_context<SelectorException>(
      CLASS, METHOD, __LINE__, 6, [&] { return gwafile_name(gwafile); },
      [&] {
        static const char* const KEYWORDS[] = {"MARKER", "CHR", "PVALUE"};
        int positions[3];
        column_count = read_watched_header<SelectorException>(CLASS, METHOD, gwafile, reader.get(),
                                                              KEYWORDS, positions, 3);
        // The positions come back in the order of KEYWORDS, so the two lists have to be changed
        // together.
        marker_index = positions[0];
        chr_index = positions[1];
        pvalue_index = positions[2];
      });
}

// Fills `chromosomes` from the data lines, then builds each chromosome's name index. Names have to
// be unique within a chromosome only: the same name on two chromosomes goes into two indexes and
// is not a repeat. When the pass fails, the indexes are still built, because a repeat on an
// earlier line takes precedence over that failure.
void Selector::process_data() {
  static const char* const METHOD = "process_data()";
  if (reader == nullptr) throw SelectorException(CLASS, METHOD, __LINE__, 0, "gwafile");
  in_context<SelectorException>(
      CLASS, METHOD, __LINE__, 12, [&] { return gwafile_name(gwafile); },
      [&] {
        // The column order given here fixes the order of `picked` below: marker, chromosome,
        // p-value.
        const DataLineRules rules = {
            CLASS, METHOD, gwafile_name(gwafile), column_count, 11,
            text_or_null(gwafile->get_descriptor()->get_property("MISSING")),
            gwafile->get_data_separator(), {marker_index, chr_index, pvalue_index}, 3};
        const char* pvalue_label = column_label(gwafile, "PVALUE");
        // Workers split the lines and parse the p-values; this thread takes
        // the markers in input order, and each chromosome's index is built
        // afterwards on a thread of its own. A repeated marker is then the
        // failure only when it comes before the line the pass stopped at,
        // which is where a serial pass would have met it.
        struct Parsed {
          std::vector<DataRecord> records;
          uint64_t stopped_at = 0;  // the failing line, or 0
        };
        typedef LineBlockSlot<Parsed> Slot;
        // These two live outside the callbacks so that the last chromosome is remembered across
        // blocks. Only the thread that takes the finished blocks uses them.
        Chromosome* chromosome = nullptr;  // of the previous marker: files come sorted
        const char* chromosome_name = nullptr;
        uint64_t stopped_at = UINT64_MAX;
        std::exception_ptr failure;
        try {
          read_line_blocks<Parsed>(
              reader.get(), 1,
              [&](Slot& slot) {
                // The rules copied to this thread's stack: the pass's own
                // locals share cache lines with what this thread rewrites
                // for every marker.
                const DataLineRules own_rules = rules;
                const char* const own_label = pvalue_label;
                // Slots are reused from block to block, so the results of the previous block are
                // cleared before anything can fail.
                slot.work.records.clear();
                slot.work.stopped_at = 0;
                uint64_t line_number = slot.first_line;
                try {
                  for (size_t i = 0; i < slot.block.size(); ++i, ++line_number) {
                    // Line numbers are kept in 32 bits per marker. A larger one would wrap and
                    // later select a different line for copying, so the pass stops instead.
                    if (line_number > 0xFFFFFFFFull)
                      throw SelectorException(CLASS, METHOD, __LINE__, 1, "line_number");
                    const char* picked[3];
                    pick_data_fields<SelectorException>(own_rules, line_number,
                                                        slot.block.line(i), slot.block.length(i),
                                                        picked);
                    double p;
                    // A line for which watched_number() returns false leaves no record. Its marker
                    // is then unknown to the pruning and its line is never copied to the output.
                    if (!watched_number<SelectorException>(own_rules, picked[2], own_label,
                                                           line_number, &p))
                      continue;
                    slot.work.records.push_back(DataRecord{picked[0], picked[1], p,
                                                           MarkerIndex::hash_name(picked[0]),
                                                           (uint32_t)line_number});
                  }
                } catch (...) {
                  // line_number advances only after a line is finished, so it still names the line
                  // that failed. Records of the lines before it stay in the slot, and the consumer
                  // below adds them so that repeats among them are still found.
                  slot.work.stopped_at = line_number;
                  throw;
                }
              },
              [&](Slot& slot) {
                const std::vector<DataRecord>& records = slot.work.records;
                size_t i = 0;
                try {
                  for (; i < records.size(); ++i)
                    add_marker(records[i], chromosome, chromosome_name);
                } catch (...) {
                  // `i` is declared outside the try block so that the failing record's line can be
                  // read here.
                  stopped_at = records[i].line;
                  throw;
                }
                stopped_at = UINT64_MAX;
                if (slot.work.stopped_at != 0)
                  stopped_at = slot.work.stopped_at;
                else if (slot.block.ended_by_failure())
                  stopped_at = slot.first_line + slot.block.size();
              });
          stopped_at = UINT64_MAX;
        } catch (UserInterrupt&) {
          throw;
        } catch (...) {
          failure = std::current_exception();
        }
        // The map is flattened into a list so that parallel_for can address chromosomes by number.
        // Each task touches only its own chromosome and its own element of `repeats`, so no lock
        // is needed.
        std::vector<Chromosome*> list;
        for (ChromosomeMap::value_type& entry : chromosomes) list.push_back(entry.second.get());
        std::vector<uint64_t> repeats(list.size(), UINT64_MAX);
        parallel_for(list.size(), [&](size_t i) {
          uint32_t repeat = list[i]->markers.index_appended();
          if (repeat != MarkerIndex::ABSENT) repeats[i] = list[i]->markers[repeat].line;
        });
        uint64_t first_repeat = UINT64_MAX;
        for (uint64_t line : repeats) first_repeat = line < first_repeat ? line : first_repeat;
        if (first_repeat < stopped_at)
          throw SelectorException(CLASS, METHOD, __LINE__);  // a repeated marker
        if (failure) std::rethrow_exception(failure);
      });
}

// Appends one record to its chromosome, creating the chromosome at its first marker. It runs on
// the one thread that consumes the blocks, since it changes the map and the text pool without
// locking. The marker is not looked up here; process_data() finds repeats when it builds the
// indexes.
void Selector::add_marker(const DataRecord& record, Chromosome*& chromosome,
                          const char*& chromosome_name) {
  static const char* const METHOD = "process_data()";
  // The map is searched only when the chromosome differs from the previous record's. An unsorted
  // file gives the same result with more searches.
  if (chromosome == nullptr || std::strcmp(chromosome_name, record.chr) != 0) {
    ChromosomeMap::iterator found = chromosomes.find(record.chr);
    if (found == chromosomes.end())
      found = chromosomes
                  .emplace(std::string(record.chr), std::unique_ptr<Chromosome>(new Chromosome()))
                  .first;
    chromosome = found->second.get();
    // The name is taken from the map's key, not from the record, whose text belongs to a block
    // that is reused.
    chromosome_name = found->first.c_str();
  }
  size_t marker_length = std::strlen(record.marker);
  // The marker name is copied for the same reason: the index stores only the pointer, and it has
  // to stay valid through pruning.
  const char* copy = names.copy(record.marker, marker_length);
  if (copy == nullptr)
    throw SelectorException(CLASS, METHOD, __LINE__, 2, (int)(marker_length + 1));
  chromosome->markers.append(copy, record.hash, record.pvalue, record.line);
}

// Prunes each chromosome and prints two lines for it, the markers read and then the markers kept.
// It needs the indexes built by process_data(), because the LD pairs are matched through them, and
// it leaves in each chromosome the `kept` flags that independize() reads.
void Selector::select_markers() {
  Descriptor* descriptor = gwafile->get_descriptor();
  std::vector<ChromosomeMap::value_type*> entries;
  for (ChromosomeMap::value_type& entry : chromosomes) entries.push_back(&entry);
  // The chromosomes are pruned on threads of their own; their counts are
  // printed afterwards in order, up to the first failure as a serial run
  // would have printed them.
  std::vector<std::exception_ptr> failures(entries.size());
  parallel_for(entries.size(), [&](size_t i) {
    Chromosome& chromosome = *entries[i]->second;
    const char* chromosome_name = entries[i]->first.c_str();
    // An empty key cannot name an LD file.
    const char* ld_file =
        chromosome_name[0] != '\0' ? descriptor->get_ld_files(chromosome_name) : nullptr;
    try {
      prune_chromosome(chromosome, ld_file);
    } catch (UserInterrupt&) {
      throw;
    } catch (...) {
      // A failure is stored under its chromosome's number instead of ending the other tasks. If
      // the second of three chromosomes fails, the first prints both counts, the second only its
      // marker count, and the third nothing.
      failures[i] = std::current_exception();
    }
  });
  for (size_t i = 0; i < entries.size(); ++i) {
    const Chromosome& chromosome = *entries[i]->second;
    const char* chromosome_name = entries[i]->first.c_str();
    platform_printf("%s %lu\n", chromosome_name, (unsigned long)chromosome.markers.size());
    if (failures[i]) std::rethrow_exception(failures[i]);
    platform_printf("%s %lu\n", chromosome_name, (unsigned long)chromosome.kept_count);
  }
}

// Runs on a worker thread, one call per chromosome. The LD reader and the pairs are therefore
// locals, and the method is const: it changes only the chromosome passed in.
void Selector::prune_chromosome(Chromosome& chromosome, const char* ld_file) const {
  if (ld_file == nullptr) {
    // Without an LD file nothing is pruned. An empty `kept` means that every marker is kept, and
    // independize() relies on that reading.
    chromosome.kept.clear();
    chromosome.kept_count = chromosome.markers.size();
    return;
  }
  LdFile ld;
  std::vector<uint32_t> pairs;
  open_ld_file(ld, ld_file);
  process_ld_header(ld);
  process_ld_data(ld, chromosome.markers, pairs);
  // Closed before pruning, so an error on closing is reported before the pruning starts.
  close_ld_file(ld);
  chromosome.kept_count = prune_markers(chromosome.markers, pairs, chromosome.kept);
}

void Selector::open_ld_file(LdFile& ld, const char* file_name) const {
  static const char* const METHOD = "open_ld_file( const char* )";
  if (file_name == nullptr) throw SelectorException(CLASS, METHOD, __LINE__, 0, "file_name");
  // Does nothing for a fresh LdFile, whose reader is null; a reused one gives up its previous
  // reader here.
  close_ld_file(ld);
  ld.name = file_name;
  try {
    ld.reader.reset(ReaderFactory::create_for_records(file_name));
    if (gwafile != nullptr)
      ld.reader->use_separators(gwafile->get_ld_file_header_separator(),
                                gwafile->get_ld_file_data_separator());
    ld.reader->open();
  } catch (Exception& e) {
    SelectorException failure(e);
    failure.add_message(CLASS, METHOD, __LINE__, 3, file_name);
    throw failure;
  }
}

void Selector::close_ld_file(LdFile& ld) const {
  static const char* const METHOD = "close_ld_file()";
  if (ld.reader == nullptr) return;
  try {
    ld.reader->close();
  } catch (Exception& e) {
    ld.reader.reset();
    SelectorException failure(e);
    failure.add_message(CLASS, METHOD, __LINE__, 4, text_or_null(ld.name));
    throw failure;
  }
  ld.reader.reset();
}

// Locates the two marker columns and the value column, either by the names set in the descriptor
// or by a fixed layout. It must come between open_ld_file() and process_ld_data(), and it reads a
// line only when there is a header.
void Selector::process_ld_header(LdFile& ld) const {
  static const char* const METHOD = "process_ld_header()";
  if (ld.reader == nullptr) throw SelectorException(CLASS, METHOD, __LINE__, 0, "ld_file");
  in_foreign_context<SelectorException>(
      CLASS, METHOD, __LINE__, 6, [&] { return text_or_null(ld.name); },
      [&] {
        Descriptor* descriptor = gwafile->get_descriptor();
        const char* marker1 = descriptor->get_property("LD_MARKER1");
        const char* marker2 = descriptor->get_property("LD_MARKER2");
        const char* value = descriptor->get_property("LD_VALUE");
        ld.marker1_index = ld.marker2_index = ld.value_index = INT32_MIN;
        // One absent name is enough to choose the fixed layout: with LD_MARKER1 and LD_MARKER2 set
        // but no LD_VALUE, the two names are ignored.
        if (marker1 == nullptr || marker2 == nullptr || value == nullptr) {
          // Without a header the layout is fixed, and the first line is data: it
          // was only taken for a header by the separator detection.
          ld.has_header = false;
          if (gwafile->get_ld_file_header_separator() != gwafile->get_ld_file_data_separator())
            throw SelectorException(CLASS, METHOD, __LINE__);
          ld.column_count = 3;
          ld.marker1_index = 0;
          ld.marker2_index = 1;
          ld.value_index = 2;
          return;
        }
        ld.has_header = true;
        // Both the end of the file and an empty first line are refused here.
        if (ld.reader->read_line() <= 0)
          throw SelectorException(CLASS, METHOD, __LINE__, 5, 1, ld.name);
        bool case_sensitive = gwafile->is_case_sensitive();
        char separator = gwafile->get_ld_file_header_separator();
        char* cursor = ld.reader->get_line();
        int count = 0;
        // The three tests are independent, so one column may serve more than one role. When a name
        // occurs twice in the header, the later column wins.
        for (char* field; (field = tokenize_next(&cursor, separator)) != nullptr; ++count) {
          if ((case_sensitive ? std::strcmp(field, marker1)
                              : compare_ignore_case(field, marker1)) == 0)
            ld.marker1_index = count;
          if ((case_sensitive ? std::strcmp(field, marker2)
                              : compare_ignore_case(field, marker2)) == 0)
            ld.marker2_index = count;
          if ((case_sensitive ? std::strcmp(field, value) : compare_ignore_case(field, value)) == 0)
            ld.value_index = count;
        }
        ld.column_count = count;
        if (ld.marker1_index == INT32_MIN)
          throw SelectorException(CLASS, METHOD, __LINE__, 7, marker1, ld.name);
        if (ld.marker2_index == INT32_MIN)
          throw SelectorException(CLASS, METHOD, __LINE__, 7, marker2, ld.name);
        if (ld.value_index == INT32_MIN)
          throw SelectorException(CLASS, METHOD, __LINE__, 7, value, ld.name);
      });
}

// Appends to `pairs` the positions of both markers for each LD line that reaches the threshold and
// has both names on this chromosome. Names are matched byte for byte, even when the header was
// matched without regard to case.
void Selector::process_ld_data(LdFile& ld, const MarkerIndex& markers,
                               std::vector<uint32_t>& pairs) const {
  static const char* const METHOD = "process_ld_data()";
  if (ld.reader == nullptr) throw SelectorException(CLASS, METHOD, __LINE__, 0, "ld_file");
  in_context<SelectorException>(
      CLASS, METHOD, __LINE__, 12, [&] { return text_or_null(ld.name); },
      [&] {
        Descriptor* descriptor = gwafile->get_descriptor();
        std::vector<double>* thresholds = descriptor->get_threshold("LD");
        if (thresholds == nullptr || thresholds->empty())
          throw SelectorException(CLASS, METHOD, __LINE__, 0, "LD");
        // Only the first LD threshold is used, even if several are given.
        double threshold = (*thresholds)[0];
        const char* value_label = descriptor->get_property("LD_VALUE");
        if (!ld.has_header || value_label == nullptr) value_label = "LD_VALUE";
        char separator = gwafile->get_ld_file_data_separator();
        // The first data line is thus number 2 after a header and number 1 without one, matching
        // the file as an editor shows it.
        uint64_t line_number = ld.has_header ? 1 : 0;
        // The progress line is the console's: only a pass on this thread has one.
        std::unique_ptr<ReadProgress> progress;
        if (!on_worker_thread()) progress.reset(new ReadProgress(ld.reader.get()));
        for (int length; (length = ld.reader->read_line()) >= 0;) {
          ++line_number;
          if ((line_number & 0xFFFF) == 0) {
            check_user_interrupt();
            if (progress) progress->update(line_number);
          }
          if (length == 0)
            throw SelectorException(CLASS, METHOD, __LINE__, 11, (int)line_number, ld.name);
          const int columns[] = {ld.marker1_index, ld.marker2_index, ld.value_index};
          const char* picked[3];
          int count = pick_fields(ld.reader->get_line(), separator, columns, picked, 3);
          const char *marker1 = picked[0], *marker2 = picked[1], *value = picked[2];
          // Only short lines are refused; extra fields at the end are tolerated, unlike in the
          // marker file. The count is tested before the picked values are used.
          if (count < ld.column_count)
            throw SelectorException(CLASS, METHOD, __LINE__, 8, (int)line_number, ld.name, count,
                                    ld.column_count);
          double ld_value;
          if (!parse_whole_number(value, &ld_value))
            throw SelectorException(CLASS, METHOD, __LINE__, 10, value, value_label,
                                    (int)line_number);
          // NaN is tested by itself because comparisons with it are false. The rest must not be
          // definitely below the threshold: with 0.2, a value of 0.15 is skipped while 0.2 and 0.5
          // count as LD.
          if (std::isnan(ld_value) || definitely_less(ld_value, threshold)) continue;
          uint32_t first = markers.find(marker1, MarkerIndex::hash_name(marker1));
          if (first == MarkerIndex::ABSENT) continue;
          uint32_t second = markers.find(marker2, MarkerIndex::hash_name(marker2));
          if (second == MarkerIndex::ABSENT) continue;
          // Both positions are added together, after both lookups have succeeded. prune_markers()
          // reads the list two by two, so a lone entry would shift each pair after it.
          pairs.push_back(first);
          pairs.push_back(second);
        }
      });
}

// Writes the header and the lines of the kept markers, in input order, to the file named by PREFIX
// and the descriptor's name. It reads the input a second time, so the reader must still be open
// and `chromosomes` filled; select_markers() has to come first, since without its flags each
// marker counts as kept.
void Selector::independize() {
  static const char* const METHOD = "independize()";
  if (reader == nullptr) throw SelectorException(CLASS, METHOD, __LINE__, 0, "gwafile");
  char* output_name = nullptr;
  try {
    Descriptor* descriptor = gwafile->get_descriptor();
    if (make_file_name(&output_name, descriptor->get_property("PREFIX"), descriptor->get_name(),
                       nullptr, true) == nullptr)
      throw SelectorException(CLASS, METHOD, __LINE__);

    // The lines to copy, one bit per line number: exactly the lines that
    // were selected (a bit set is cheaper than sorting their numbers).
    std::vector<uint64_t> kept_lines;
    for (ChromosomeMap::value_type& entry : chromosomes) {
      const Chromosome& chromosome = *entry.second;
      for (size_t i = 0; i < chromosome.markers.size(); ++i) {
        if (!chromosome.kept.empty() && !chromosome.kept[i]) continue;
        const uint32_t line = chromosome.markers[i].line;
        if (line / 64 >= kept_lines.size()) kept_lines.resize(line / 64 + 1, 0);
        kept_lines[line / 64] |= (uint64_t)1 << (line % 64);
      }
    }
    // Writing over the input or an LD file would destroy the user's data.
    bool overwrites = names_same_file(output_name, gwafile_path(gwafile));
    for (const Descriptor::TextMap::value_type& ld : descriptor->get_ld_files_map())
      overwrites = overwrites || names_same_file(output_name, ld.second.c_str());
    // The check comes before the writer is created, so a refused name leaves the existing file
    // untouched.
    if (overwrites) throw SelectorException(CLASS, METHOD, __LINE__, 1, "PREFIX");

    // The output is compressed when its name says so: a name kept from a
    // gzip input must not hold plain text.
    const OutputPassThreads threads = output_pass_threads(output_name);
    std::unique_ptr<Writer> writer;
    {
      // This thread share applies only while the writer is created; the scope ends before the pass
      // sets its own.
      ThreadCountScope share(threads.output);
      writer.reset(WriterFactory::create_for_name(output_name));
    }
    writer->open();
    // This is the Reader's own reset, not that of the unique_ptr: the input starts again at its
    // header, which is copied first.
    reader->reset();
    int length = reader->read_line();
    if (length <= 0) throw SelectorException(CLASS, METHOD, __LINE__, 5, 1, gwafile_name(gwafile));
    writer->put(reader->get_line(), (size_t)length);
    writer->put("\n", 1);

    // Workers check the kept lines and copy them into the block's text;
    // this thread writes the blocks in input order.
    struct Copied {
      std::vector<char> text;
      bool empty_line = false;
    };
    typedef LineBlockSlot<Copied> Slot;
    const char separator = gwafile->get_data_separator();
    const char* name = gwafile_name(gwafile);
    ThreadCountScope share(threads.pass);
    read_line_blocks<Copied>(
        reader.get(), 1,
        [&](Slot& slot) {
          // Copies on this thread's stack, away from what the pass rewrites.
          const uint64_t* const kept_words = kept_lines.data();
          const uint64_t kept_count = kept_lines.size();
          const int columns = column_count;
          const char field_separator = separator;
          Copied& copied = slot.work;
          copied.text.clear();
          copied.empty_line = false;
          for (size_t i = 0; i < slot.block.size(); ++i) {
            const uint64_t line_number = slot.first_line + i;
            const int length = slot.block.length(i);
            // Tested before the kept bit, so an empty line stops the copying even where no marker
            // was selected. The flag is set before the throw so that the writing callback can tell
            // this failure from others.
            if (length == 0) {
              copied.empty_line = true;
              throw SelectorException(CLASS, METHOD, __LINE__, 11, (int)line_number, name);
            }
            // The bound is tested first because the bit set may be shorter than the file. Field
            // counts below are checked for kept lines only.
            if (line_number / 64 >= kept_count ||
                ((kept_words[line_number / 64] >> (line_number % 64)) & 1) == 0)
              continue;
            const char* line = slot.block.line(i);
            int count = count_fields(line, field_separator);
            if (count < columns)
              throw SelectorException(CLASS, METHOD, __LINE__, 8, (int)line_number, name, count,
                                      columns);
            if (count > columns)
              throw SelectorException(CLASS, METHOD, __LINE__, 9, (int)line_number, name, count,
                                      columns);
            copied.text.insert(copied.text.end(), line, line + length);
            copied.text.push_back('\n');
          }
        },
        [&](Slot& slot) {
          // Text gathered before a failing line is written too. With an empty line at 50, the kept
          // lines up to 49 reach the file before it is closed.
          if (!slot.work.text.empty()) writer->put(slot.work.text.data(), slot.work.text.size());
          // an empty line ends the output as a complete file
          if (slot.work.empty_line) writer->close();
        });
    // Closed explicitly so that an error while finishing the output is caught and reported below.
    writer->close();
    std::free(output_name);
  } catch (SelectorException& e) {
    // The name is a C allocation with no owner, so each way out of the function has to free it.
    std::free(output_name);
    e.add_message(CLASS, METHOD, __LINE__, 12, gwafile_name(gwafile));
    throw;
  } catch (Exception& e) {
    std::free(output_name);
    SelectorException failure(e);
    failure.add_message(CLASS, METHOD, __LINE__, 12, gwafile_name(gwafile));
    throw failure;
  } catch (...) {
    std::free(output_name);
    throw;
  }
}
