// Counts of each distinct value of a categorical column.
#include "meta_group.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <new>

#include "../base/exception.h"
#include "../plots/html_output.h"

namespace {
// Counts the lines on which each distinct text of a column occurs, leaving out missing fields.
// put() counts one-character fields in an array indexed by the byte and longer or empty ones in
// groups, trying the group of the previous such field before a lookup. The readers call
// merge_single_bytes() first, as groups alone is incomplete until then. classify() then splits the
// groups into integers and names for both reports.
const char* const OTHERS = "OTHERS (LENGTH > 1)";
}

// end() means that no group is remembered yet. Members are initialized in declaration order, so
// groups must be declared before last_group.
MetaGroup::MetaGroup(bool collapse_long_values)
    : last_group(groups.end()), collapse_long_values(collapse_long_values) {}

MetaGroup::~MetaGroup() = default;

void MetaGroup::merge_single_bytes() const {
  if (!single_bytes_pending) return;
  single_bytes_pending = false;
  // Byte 0 is skipped because it ends a string and put() never counts it here.
  for (int c = 1; c < 256; ++c) {
    if (single_byte_counts[c] == 0) continue;
    const char text[2] = {static_cast<char>(c), '\0'};
    try {
      groups[text] += single_byte_counts[c];
    } catch (const std::bad_alloc&) {
      throw MetaException("MetaGroup", "put( char* )", __LINE__, 2, 2);
    }
    // Cleared once added, so that a later merge, after more lines or for another report, does not
    // count the same lines twice.
    single_byte_counts[c] = 0;
  }
}

double MetaGroup::get_memory_usage() const {
  merge_single_bytes();
  double bytes = 0.0;
  for (const auto& group : groups) bytes += group.first.size() + 13;
  return bytes / 1048576.0;
}

void MetaGroup::put(char* field) {
  if (is_na_marker(field)) {
    current_na = true;
    return;
  }
  current_na = false;
  if (field[0] != '\0' && field[1] == '\0') {
    ++single_byte_counts[static_cast<unsigned char>(field[0])];
    single_bytes_pending = true;
    return;
  }
  // Sorted files repeat the same value over long runs.
  if (last_group != groups.end() && std::strcmp(last_group->first.c_str(), field) == 0) {
    ++last_group->second;
    return;
  }
  auto found = groups.find(field);
  if (found != groups.end()) {
    ++found->second;
    last_group = found;
    return;
  }
  try {
    last_group = groups.emplace(field, 1).first;
  } catch (const std::bad_alloc&) {
    throw MetaException("MetaGroup", "put( char* )", __LINE__, 2, (int)(std::strlen(field) + 1));
  }
}

void MetaGroup::classify(std::map<long, long>& integers, std::vector<Entry>& names,
                         size_t& width) const {
  size_t longest = 0, longest_integer = 0;
  long long_values = 0;
  for (const auto& group : groups) {
    const char* text = group.first.c_str();
    size_t length = group.first.size();
    if (length > longest) longest = length;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // Only a text that strtol consumes whole is an integer. The map orders these by value, 2
    // before 10, and since this test comes first, "12" is not collapsed as a long value.
    if (*end == '\0') {
      if (length > longest_integer) longest_integer = length;
      integers.emplace(value, group.second);  // a second text of the same integer is dropped
    } else if (collapse_long_values && length >= 2) {
      // Adds one per distinct text, not per line: AT on 50 lines and GC on one make 2.
      ++long_values;
    } else {
      names.push_back(Entry{group.first, group.second});
    }
  }
  bool others = collapse_long_values && long_values >= 2;
  if (others) names.push_back(Entry{OTHERS, long_values});
  if (collapse_long_values) {
    // 19 is the length of the OTHERS label. The other names left when collapsing are at most one
    // character long, so integers of up to 3 characters give width 4, or 20 with an OTHERS row.
    if (others && longest_integer < 19) longest_integer = 19;
    width = longest_integer + 1;
  } else {
    width = longest + 1;
  }
}

void MetaGroup::print_txt(std::ostream& stream) {
  stream.flags(std::ios_base::fmtflags());
  stream.fill(' ');
  // Must come before the empty check: a column with only one-character values has no groups until
  // the merge.
  merge_single_bytes();
  if (groups.empty()) return;
  std::map<long, long> integers;
  std::vector<Entry> names;
  size_t width = 0;
  classify(integers, names, width);
  int w = static_cast<int>(width);
  auto rule = [&stream, w]() {
    stream << " |";
    stream.fill('-');
    stream << std::setw(w) << "-" << "|" << std::setw(12) << "-" << "|" << std::endl;
    // The rows that follow are padded with the same fill character, so it has to be a blank again.
    stream.fill(' ');
  };
  rule();
  for (const auto& entry : integers)
    stream << " |" << std::setw(w) << entry.first << "|" << std::setw(12) << entry.second << "|"
           << std::endl;
  for (const auto& entry : names)
    stream << " |" << std::setw(w) << entry.text << "|" << std::setw(12) << entry.count << "|"
           << std::endl;
  rule();
}

void MetaGroup::print_html(std::ostream& stream, char) {
  stream.flags(std::ios_base::fmtflags());
  merge_single_bytes();
  if (groups.empty()) return;
  std::map<long, long> integers;
  std::vector<Entry> names;
  size_t width = 0;
  // The width serves only the text report; here the browser sizes the columns.
  classify(integers, names, width);
  stream << "<div class = \"groups\">" << "<table class=\"groups\">"
         << "<tr><th>Name</th><th># Of Occurrences</th></tr>";
  for (const auto& entry : integers)
    stream << "<tr>" << "<td>" << entry.first << "</td>" << "<td>" << entry.second << "</td>"
           << "</tr>";
  for (const auto& entry : names)
    stream << "<tr>" << "<td>" << HtmlText{entry.text.c_str()} << "</td>" << "<td>" << entry.count
           << "</td>" << "</tr>";
  stream << "</table>" << "</div>";
}
