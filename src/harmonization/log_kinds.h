// Counts of a harmonization log's lines by kind, for the summary that ends a
// run: the log is the record of every event, so counting it afterwards
// needs nothing from the harmonizer itself.
#ifndef TALVENOR_HARMONIZATION_LOG_KINDS_H
#define TALVENOR_HARMONIZATION_LOG_KINDS_H

#include <cstdint>
#include <string>
#include <vector>

namespace harmonization {

// A line holding "(WARNING)" is a warning, any other a change. It counts
// for the first text of its group that it contains; a line with none of
// them is not counted. The result holds the warning counts, the change
// counts, then the number of lines in the log. The log may be plain or
// gzip; failures to read it throw the reader's exception.
std::vector<uint64_t> count_log_kinds(const char* log_name,
                                      const std::vector<std::string>& warning_texts,
                                      const std::vector<std::string>& change_texts);

}  // namespace harmonization

#endif
