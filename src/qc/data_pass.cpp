// The quality check's data pass. The main thread reads the file in blocks
// of whole lines; worker threads split the lines of a block into fields and
// read its numbers; the collectors then take the blocks in input order, so
// every store and every sum sees the values in the order of the file,
// whatever the thread count. A problem found in a block (a ragged, empty or
// too long line) is reported when that block's turn comes, after every
// line before it was taken: the same text and line number for any count.
#include <algorithm>
#include <cstring>
#include <vector>

#include "../base/memory_advice.h"
#include "../base/platform.h"
#include "../base/thread_pool.h"
#include "../io/field_split.h"
#include "../io/read_progress.h"
#include "analyzer.h"
#include "column_dispatch.h"
#include "filter_plan.h"
#include "consistency_checks.h"
#include "failure_list.h"
#include "meta_ratio.h"
#include "meta_uniqueness.h"
#include "reference_check.h"
#include "manhattan_collector.h"

namespace {

const char* const CLASS_NAME = "Analyzer";
const char* const METHOD = "process_data()";

// Bytes read per block: a few thousand lines, enough to pay for a handover.
const size_t BLOCK_BYTES = 1 << 20;

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// One block of lines and what the parsing thread made of it.
struct LineBlock {
  std::vector<char> bytes;  // the lines, terminators included, then slack
  size_t length = 0;
  size_t line_count = 0;
  // line_count rows each: the fields of every column (zero-terminated in
  // bytes), the parsed numbers, the position kinds.
  std::vector<char*> fields;
  std::vector<ColumnDispatch::ParsedNumber> numbers;
  std::vector<MetaFormat::FieldKind> formats;
  // Per line, whether each pair collector found its field missing: the text
  // side and the numeric side apart, as two threads fill them at once (in
  // one array they would share cache lines on every line).
  std::vector<char> text_missing, numeric_missing;
  // Per line, the state of each collector that the field readers (Manhattan
  // points, consistency checks) look at, kept for them as it was.
  std::vector<MetaNumeric::Current> currents;
  // Per line, what the panel check found (ReferenceCheck::Finding bits),
  // for the list of failed markers; empty without both.
  std::vector<unsigned char> panel_findings;
  // Per line, whether its marker name was met before; empty unless listed.
  std::vector<char> name_repeats;
  // Per line, the key of its variant for the duplicate check; empty
  // without that check.
  std::vector<uint64_t> variant_keys;
  // The first problem (catalogue code 12 or 13), on the block's line
  // line_count (0-based); 0 when none.
  unsigned int problem = 0;
  // Scratch of the splitter.
  std::vector<const char*> starts;
  std::vector<size_t> lengths;
};

struct LineSplitter {
  const ColumnDispatch& columns;
  const std::vector<Meta*>& metas;
  char separator;
  bool blank_runs;
  size_t buffer_size;  // a line this long did not fit the reader's buffer
  // A copy, not the checks' own: they change on every line meanwhile.
  bool keys_variants;
  ConsistencyChecks::VariantKeys variant_keys;

  // Worker side: every line of the block, until the first problem.
  void parse(LineBlock& block) const {
    const size_t column_count = metas.size();
    const size_t number_count = columns.number_count();
    const size_t format_count = columns.format_count();
    const int wanted = static_cast<int>(column_count) + 1;
    block.starts.resize(column_count + 1);
    block.lengths.resize(column_count + 1);
    block.line_count = 0;
    block.problem = 0;
    char* cursor = block.bytes.data();
    char* const end = cursor + block.length;
    char* const buffer_end = block.bytes.data() + block.bytes.size();
    const bool has_cr = std::memchr(cursor, '\r', block.length) != nullptr;
    uint32_t interrupt_countdown = 8192;
    while (cursor < end) {
      if (--interrupt_countdown == 0) {
        check_user_interrupt();  // stops this worker when the work is cancelled
        interrupt_countdown = 8192;
      }
      // "\n", "\r\n" and a lone "\r" end a line; the last may have none.
      char* stop = static_cast<char*>(std::memchr(cursor, '\n', end - cursor));
      if (stop == nullptr) stop = end;
      if (has_cr) {
        char* cr = static_cast<char*>(std::memchr(cursor, '\r', stop - cursor));
        if (cr != nullptr) stop = cr;
      }
      char* next = stop;
      if (stop < end) {
        next = stop + 1;
        if (*stop == '\r' && next < end && *next == '\n') ++next;
      }
      size_t length = static_cast<size_t>(stop - cursor);
      if (length >= buffer_size) {
        block.problem = 12;
        return;
      }
      // With the whitespace separator a run of blanks and tabs is one
      // separator and blanks around the line go, as the line reader does.
      if (blank_runs)
        length = collapse_blank_runs(cursor, length, static_cast<size_t>(buffer_end - cursor));
      if (length == 0) {
        block.problem = 13;
        return;
      }
      const size_t row = block.line_count;
      if (block.fields.size() < (row + 1) * column_count) {
        size_t rows = 2 * (row + 1) + 64;
        block.fields.resize(rows * column_count);
        block.numbers.resize(rows * number_count);
        block.formats.resize(rows * format_count);
        if (keys_variants) block.variant_keys.resize(rows);
      }
      // The line ends at its first zero byte, whatever its length; one
      // field more than the columns is asked for, to see a ragged line.
      const char* line_end;
      bool blanks;
      const int found = split_fields(cursor, length, static_cast<size_t>(buffer_end - cursor),
                                     separator, wanted, ~UINT64_C(0), block.starts.data(),
                                     block.lengths.data(), &line_end, &blanks);
      if (found != static_cast<int>(column_count)) {
        block.problem = 12;
        return;
      }
      char** fields = block.fields.data() + row * column_count;
      for (size_t index = 0; index < column_count; ++index) {
        char* field = const_cast<char*>(block.starts[index]);  // the block is ours
        char* field_stop = field + block.lengths[index];
        if (blanks && metas[index] != nullptr) {
          while (field_stop > field && is_blank(field_stop[-1])) --field_stop;
          while (field < field_stop && is_blank(*field)) ++field;
        }
        *field_stop = '\0';
        fields[index] = field;
      }
      columns.parse(fields, block.numbers.data() + row * number_count,
                    block.formats.data() + row * format_count);
      if (keys_variants) block.variant_keys[row] = variant_keys.key(fields);
      ++block.line_count;
      cursor = next;
    }
  }
};

// Where the block's bytes may end so that the rest starts a line: after
// the last '\n', else after the last lone '\r' (one at the very end may be
// the first half of "\r\n"). 0 when no line ends in it.
size_t last_line_end(const char* bytes, size_t length) {
  if (length == 0) return 0;
  for (size_t i = length; i > 0; --i) {
    if (bytes[i - 1] == '\n') return i;
  }
  for (size_t i = length - 1; i > 0; --i) {
    if (bytes[i - 1] == '\r') return i;
  }
  return 0;
}

}  // namespace

void Analyzer::read_data_lines(uint32_t& line_number) {
  const char* full_path = get_full_path();
  const size_t buffer_size = static_cast<size_t>(reader->get_buffer_size());

  const ColumnDispatch column_puts(column_metas);
  // The derived collectors of a line, in the order they must see it: the
  // subsets, then those that read the subsets.
  std::vector<const MetaNumeric*> read_by_line;
  for (MetaRatio* ratio : ratio_metas) {
    read_by_line.push_back(ratio->get_effect_source());
    read_by_line.push_back(ratio->get_stderr_source());
  }
  for (MetaCrossTable* table : crosstable_metas) {
    read_by_line.push_back(table->get_row_source());
    read_by_line.push_back(table->get_column_source());
  }
  FilterPlan subsets(filtered_metas, read_by_line);
  std::vector<Meta*> derived;
  derived.insert(derived.end(), ratio_metas.begin(), ratio_metas.end());
  derived.insert(derived.end(), crosstable_metas.begin(), crosstable_metas.end());
  Meta* const* derived_begin = derived.data();
  Meta* const* derived_end = derived_begin + derived.size();
  ManhattanCollector* const manhattan_points = manhattan;
  ConsistencyChecks* const consistency_checks = consistency;
  FailureList* const failure_list = failures;
  ReferenceCheck* const panel_check = reference_check;

  // The pairs share a handful of collectors: ask each once per line.
  std::vector<Meta*> pair_metas;
  std::vector<std::pair<size_t, size_t>> pair_indexes;
  for (const MissingPair& pair : missing_pairs) {
    size_t indexes[2];
    Meta* metas[2] = {pair.present_meta, pair.missing_meta};
    for (int k = 0; k < 2; ++k) {
      size_t i = 0;
      while (i < pair_metas.size() && pair_metas[i] != metas[k]) ++i;
      if (i == pair_metas.size()) pair_metas.push_back(metas[k]);
      indexes[k] = i;
    }
    pair_indexes.emplace_back(indexes[0], indexes[1]);
  }
  // Which side of the split (below) asks each pair collector, and where
  // that side notes it: (numeric side, place in its row).
  std::vector<size_t> text_pair_metas, numeric_pair_metas;
  std::vector<std::pair<bool, size_t>> pair_places;
  for (size_t k = 0; k < pair_metas.size(); ++k) {
    const bool numeric = dynamic_cast<const MetaNumeric*>(pair_metas[k]) != nullptr;
    std::vector<size_t>& side = numeric ? numeric_pair_metas : text_pair_metas;
    pair_places.emplace_back(numeric, side.size());
    side.push_back(k);
  }
  const size_t pair_meta_count = pair_metas.size();
  const size_t text_pair_count = text_pair_metas.size();
  const size_t numeric_pair_count = numeric_pair_metas.size();
  std::vector<uint32_t> counts(missing_pairs.size(), 0);
  std::vector<char> missing(pair_meta_count);  // a line's flags, in pair_metas order
  char empty_field[1] = {'\0'};

  const size_t column_count = column_metas.size();
  const size_t number_count = column_puts.number_count();
  const size_t format_count = column_puts.format_count();

  // The collectors' states that the field readers need of every line: the
  // Manhattan p-values, then the p-value, effect and standard error of the
  // consistency checks.
  std::vector<const MetaNumeric*> watched;
  if (manhattan_points != nullptr) watched.push_back(manhattan_points->get_pvalue_source());
  const size_t consistency_first = watched.size();
  const bool consistency_values = consistency_checks != nullptr && consistency_checks->checks_pvalues();
  if (consistency_values) {
    watched.push_back(consistency_checks->get_pvalue_source());
    watched.push_back(consistency_checks->get_effect_source());
    watched.push_back(consistency_checks->get_stderr_source());
  }
  const size_t failure_first = watched.size();
  if (failure_list != nullptr) {
    for (const MetaNumeric* source : failure_list->get_sources()) watched.push_back(source);
  }
  const size_t watched_count = watched.size();
  const bool field_readers =
      manhattan_points != nullptr || consistency_checks != nullptr || failure_list != nullptr;

  // A block's lines go to three groups of collectors that share nothing:
  // the text columns, on a thread of their own; the numeric columns with
  // the subsets and derived collectors that read their states, here; and
  // the field readers, on a thread of their own one block behind, from the
  // states noted for them. Each group takes the lines in input order; the
  // pairs count from what the first two noted of every line.
  const MetaUniqueness* const names = failure_list != nullptr ? failure_list->get_names() : nullptr;
  auto take_text = [&](LineBlock& block) {
    if (names != nullptr) block.name_repeats.resize(block.line_count);
    for (size_t i = 0; i < block.line_count; ++i) {
      column_puts.put_text_parsed(block.fields.data() + i * column_count,
                                  block.formats.data() + i * format_count);
      if (names != nullptr) block.name_repeats[i] = names->is_current_repeat();
      char* missing = block.text_missing.data() + i * text_pair_count;
      for (size_t k : text_pair_metas) *missing++ = pair_metas[k]->is_current_na();
    }
  };
  auto take_numbers = [&](LineBlock& block) {
    block.currents.resize(block.line_count * watched_count);
    for (size_t i = 0; i < block.line_count; ++i) {
      column_puts.put_numbers_parsed(block.numbers.data() + i * number_count);
      MetaNumeric::Current* currents = block.currents.data() + i * watched_count;
      for (size_t k = 0; k < watched_count; ++k) currents[k] = watched[k]->get_current();
      subsets.put_line();
      for (Meta* const* meta = derived_begin; meta != derived_end; ++meta) (*meta)->put(empty_field);
      char* missing = block.numeric_missing.data() + i * numeric_pair_count;
      for (size_t k : numeric_pair_metas) *missing++ = pair_metas[k]->is_current_na();
    }
  };
  const bool keyed = consistency_checks != nullptr && consistency_checks->checks_variants();
  // Lines ahead whose variant slot is fetched: the look-ups then wait for
  // memory side by side, not one after another.
  const size_t PREFETCHED = 16;
  auto take_fields = [&](const LineBlock& block) {
    if (keyed) {
      for (size_t i = 0; i < PREFETCHED && i < block.line_count; ++i)
        consistency_checks->prefetch_variant(block.variant_keys[i]);
    }
    for (size_t i = 0; i < block.line_count; ++i) {
      char* const* fields = block.fields.data() + i * column_count;
      const MetaNumeric::Current* currents = block.currents.data() + i * watched_count;
      if (manhattan_points != nullptr) manhattan_points->put_line(fields, currents[0]);
      if (keyed && i + PREFETCHED < block.line_count)
        consistency_checks->prefetch_variant(block.variant_keys[i + PREFETCHED]);
      if (consistency_checks != nullptr)
        consistency_checks->put_line(fields,
                                     consistency_values ? currents + consistency_first : nullptr,
                                     keyed ? block.variant_keys[i] : 0);
      if (failure_list != nullptr)
        failure_list->put_line(fields, currents + failure_first,
                               block.panel_findings.empty() ? 0 : block.panel_findings[i],
                               !block.name_repeats.empty() && block.name_repeats[i] != 0);
    }
  };
  const bool threaded = thread_count() > 1;
  // The first write to each page of the value stores stops the thread
  // that makes it: with threads, a helper faults them in ahead (their
  // contents untouched), a slice of lines at a time a little ahead of the
  // pass, so that a count estimated too high commits no more memory than
  // the lines that came.
  struct Store {
    char* start;
    size_t bytes;
    size_t per_line;  // 0: all of it at once (a table looked up anywhere)
  };
  std::vector<Store> stores;
  if (threaded) {
    if (consistency_checks != nullptr)
      stores.push_back(Store{static_cast<char*>(consistency_checks->get_table()),
                             consistency_checks->get_table_bytes(), 0});
    for (Meta* meta : column_metas) {
      MetaNumeric* numeric = dynamic_cast<MetaNumeric*>(meta);
      if (numeric != nullptr)
        stores.push_back(Store{reinterpret_cast<char*>(numeric->get_store()),
                               numeric->get_store_bytes(), sizeof(double)});
    }
    for (MetaFiltered* subset : filtered_metas)
      stores.push_back(Store{reinterpret_cast<char*>(subset->get_store()),
                             subset->get_store_bytes(), sizeof(double)});
    for (MetaRatio* ratio : ratio_metas)
      stores.push_back(Store{static_cast<char*>(ratio->get_store()), ratio->get_store_bytes(),
                             sizeof(KeyedValue)});
  }
  ThreadPool store_lane(ThreadPool::Workers{stores.empty() ? 0 : 1});
  const uint32_t SLICE_LINES = 1 << 20;
  auto fault_in_slice = [&stores, &store_lane, SLICE_LINES](uint32_t slice) {
    if (store_lane.size() == 0) return;
    store_lane.post([&stores, slice, SLICE_LINES]() noexcept {
      for (const Store& store : stores) {
        if (stop_requested()) return;  // the pass is over: what is left is not needed
        if (store.per_line == 0) {
          if (slice == 0) prefault_pages(store.start, store.bytes);
          continue;
        }
        const size_t begin = store.per_line * SLICE_LINES * static_cast<size_t>(slice);
        const size_t end = std::min(store.bytes, begin + store.per_line * SLICE_LINES);
        if (begin < end) prefault_pages(store.start + begin, end - begin);
      }
    });
  };
  fault_in_slice(0);
  fault_in_slice(1);
  ThreadPool text_lane(ThreadPool::Workers{threaded ? 1 : 0});
  ThreadPool field_lane(ThreadPool::Workers{threaded && field_readers ? 1 : 0});
  // The block whose fields are still to be read: the queue keeps its slot.
  const LineBlock* fields_due = nullptr;
  // The panel lookups read the fields' texts only, of the block at hand: a
  // lane of their own.
  const bool panel_lane_on = threaded && panel_check != nullptr;
  ThreadPool panel_lane(ThreadPool::Workers{panel_lane_on ? 1 : 0});
  const bool note_panel = panel_check != nullptr && failure_list != nullptr;
  auto take_panel = [&](LineBlock& block) {
    if (panel_check == nullptr) return;
    if (note_panel) block.panel_findings.resize(block.line_count);
    panel_check->put_lines(block.fields.data(), block.line_count, column_count,
                           note_panel ? block.panel_findings.data() : nullptr);
  };

  ReadProgress progress(reader);
  // In input order, on the main thread: the lines of a block to the
  // collectors, then its problem if it has one.
  auto take_block = [&](LineBlock& block) {
    block.text_missing.resize(block.line_count * text_pair_count);
    block.numeric_missing.resize(block.line_count * numeric_pair_count);
    const LineBlock* previous = fields_due;
    fields_due = nullptr;
    run_beside(field_lane, [&] { if (previous != nullptr) take_fields(*previous); }, [&] {
      run_beside(panel_lane, [&] { take_panel(block); }, [&] {
        run_beside(text_lane, [&] { take_text(block); }, [&] { take_numbers(block); });
      });
    });
    if (field_readers) fields_due = &block;
    if (failure_list != nullptr) failure_list->flush(false);
    for (size_t i = 0; i < block.line_count; ++i) {
      const char* text_side = block.text_missing.data() + i * text_pair_count;
      const char* numeric_side = block.numeric_missing.data() + i * numeric_pair_count;
      // A pair counts only when its missing side is missing: most lines
      // have no missing field at all.
      bool any_missing = false;
      for (size_t k = 0; k < text_pair_count; ++k) any_missing |= text_side[k] != 0;
      for (size_t k = 0; k < numeric_pair_count; ++k) any_missing |= numeric_side[k] != 0;
      if (!any_missing) continue;
      for (size_t k = 0; k < pair_meta_count; ++k)
        missing[k] = (pair_places[k].first ? numeric_side : text_side)[pair_places[k].second];
      for (size_t k = 0; k < pair_indexes.size(); ++k) {
        const std::pair<size_t, size_t>& pair = pair_indexes[k];
        counts[k] += (missing[pair.first] == 0) & (missing[pair.second] != 0);
      }
    }
    line_number += static_cast<uint32_t>(block.line_count);
    if (block.problem != 0) {
      throw AnalyzerException(CLASS_NAME, METHOD, __LINE__, block.problem,
                              static_cast<int>(line_number), full_path);
    }
    check_user_interrupt();
    // The progress line is asked every 65536 lines, whatever the blocks.
    const uint32_t lines_done = line_number - 1;
    if (lines_done / SLICE_LINES != (lines_done - block.line_count) / SLICE_LINES)
      fault_in_slice(lines_done / SLICE_LINES + 1);
    if (lines_done / 65536 != (lines_done - block.line_count) / 65536)
      progress.update(lines_done / 65536 * 65536);
  };

  const char separator = gwafile->get_data_separator();
  const LineSplitter splitter{column_puts, column_metas, separator, separator == ' ',
                              buffer_size, keyed,
                              keyed ? consistency_checks->get_variant_keys()
                                    : ConsistencyChecks::VariantKeys{}};
  // The parsing threads; with the lanes, the main thread and these the
  // pass keeps about the thread count busy.
  const int panel_share = panel_lane_on && thread_count() > 4 ? 1 : 0;
  const int parsers = thread_count() > 3 ? thread_count() - 2 - panel_share : threaded ? 1 : 0;
  ThreadPool pool(ThreadPool::Workers{parsers});
  OrderedQueue<LineBlock> queue(pool, 2 * static_cast<size_t>(pool.size()) + 3,
                                [&splitter](LineBlock& block) { splitter.parse(block); },
                                take_block, 1);

  // The start of a line that the last block could not hold whole.
  std::vector<char> carry;
  bool at_end = false;
  while (!at_end || !carry.empty()) {
    LineBlock& block = queue.acquire();
    size_t capacity = BLOCK_BYTES;
    if (capacity < carry.size() * 2) capacity = carry.size() * 2;
    block.length = 0;
    size_t cut = 0;
    for (;;) {
      if (block.bytes.size() < capacity + SPLIT_BLOCK) block.bytes.resize(capacity + SPLIT_BLOCK);
      if (block.length == 0 && !carry.empty()) {
        std::memcpy(block.bytes.data(), carry.data(), carry.size());
        block.length = carry.size();
      }
      while (block.length < capacity && !at_end) {
        long n;
        try {
          n = reader->read_raw(block.bytes.data() + block.length, capacity - block.length);
        } catch (...) {
          // The blocks before the failure speak first, as line by line.
          queue.drain();
          throw;
        }
        if (n == 0) at_end = true;
        block.length += static_cast<size_t>(n);
      }
      cut = at_end ? block.length : last_line_end(block.bytes.data(), block.length);
      // A line longer than the reader's buffer is a problem the parser
      // reports: it need not be read whole.
      if (cut == 0 && block.length > buffer_size + 1) cut = block.length;
      if (cut != 0 || block.length == 0) break;
      capacity *= 2;
    }
    carry.assign(block.bytes.data() + cut, block.bytes.data() + block.length);
    block.length = cut;
    if (block.length == 0) break;
    queue.submit();
  }
  queue.drain();
  store_lane.stop();
  if (fields_due != nullptr) take_fields(*fields_due);
  if (failure_list != nullptr) failure_list->flush(false);
  subsets.finish();
  for (size_t i = 0; i < missing_pairs.size(); ++i) missing_pairs[i].count += counts[i];
}
