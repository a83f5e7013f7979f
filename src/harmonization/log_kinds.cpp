// Counts of a harmonization log's lines by kind, read back from the log.
#include "log_kinds.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "../base/platform.h"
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
  uint64_t line_count = 0;
  while (reader->read_line() >= 0) {
    const char* line = reader->get_line();
    // the slot past the change counts takes the lines of no kind, and at
    // the end the number of lines
    if (std::strstr(line, "(WARNING)") != nullptr) {
      const size_t k = first_contained(line, warning_texts);
      ++counts[k < warning_count ? k : counts.size() - 1];
    } else {
      ++counts[warning_count + first_contained(line, change_texts)];
    }
    if ((++line_count & 0xFFFF) == 0) check_user_interrupt();
  }
  reader->close();
  counts.back() = line_count;
  return counts;
}

}  // namespace harmonization
