// Counts of a harmonization log's lines by kind, read back from the log.
#include "log_kinds.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "../base/platform.h"
#include "../io/block_pass.h"
#include "../io/reader.h"

namespace harmonization {

namespace {

// The index of the first text the line contains, or `count` for none.
size_t first_contained(const char* line, const std::vector<std::string>& texts) {
  size_t k = 0;
  for (; k < texts.size(); ++k) {
    if (std::strstr(line, texts[k].c_str()) != nullptr) break;
  }
  return k;
}

// A run without events leaves an empty log, which the reader factory cannot
// tell gzip or text by its first bytes. A file that cannot be opened is left
// to the factory, whose error names the reason.
bool is_empty_file(const char* name) {
  FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return false;
  const bool empty = std::fgetc(file) == EOF;
  std::fclose(file);
  return empty;
}

}  // namespace

std::vector<uint64_t> count_log_kinds(const char* log_name,
                                      const std::vector<std::string>& warning_texts,
                                      const std::vector<std::string>& change_texts) {
  const size_t warning_count = warning_texts.size();
  std::vector<uint64_t> counts(warning_count + change_texts.size() + 1, 0);
  if (is_empty_file(log_name)) return counts;
  std::unique_ptr<Reader> reader(ReaderFactory::create(log_name));
  reader->open();
  // Workers count the lines of a block; this thread adds the counts up.
  const size_t slots = counts.size();
  const uint64_t line_count = read_line_blocks<std::vector<uint64_t>>(
      reader.get(), 0,
      [&](LineBlockSlot<std::vector<uint64_t>>& slot) {
        // counted on this thread's stack: the slots' vectors may share
        // cache lines with those other workers fill
        uint64_t fixed[32] = {};
        std::vector<uint64_t> spilled;
        if (slots > 32) spilled.assign(slots, 0);
        uint64_t* block_counts = slots > 32 ? spilled.data() : fixed;
        for (size_t i = 0; i < slot.block.size(); ++i) {
          const char* line = slot.block.line(i);
          // the slot past the change counts takes the lines of no kind, and
          // at the end the number of lines
          if (std::strstr(line, "(WARNING)") != nullptr) {
            const size_t k = first_contained(line, warning_texts);
            ++block_counts[k < warning_count ? k : slots - 1];
          } else {
            ++block_counts[warning_count + first_contained(line, change_texts)];
          }
        }
        slot.work.assign(block_counts, block_counts + slots);
      },
      [&](LineBlockSlot<std::vector<uint64_t>>& slot) {
        for (size_t k = 0; k < slots; ++k) counts[k] += slot.work[k];
      });
  reader->close();
  counts.back() = line_count;
  return counts;
}

}  // namespace harmonization
