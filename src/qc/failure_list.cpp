/*
 * Builds tab-separated rows in a string in memory and passes them to a Writer in large pieces. The
 * calls run open, then put_line for each data line with flush in between, then close. The order of
 * the checks ties get_sources to put_line: state k belongs to check k. put_line itself writes
 * nothing out, so the string grows until flush is called.
 */
#include "failure_list.h"

#include <cmath>
#include <cstring>

#include "consistency_checks.h"
#include "reference_check.h"

namespace {

// Bytes of text held before they go to the writer.
const size_t FLUSH_BYTES = 1 << 20;

}  // namespace

FailureList::FailureList(std::vector<RangeCheck> checks, const ConsistencyChecks* consistency,
                         int marker_column, int chromosome_column, int position_column,
                         int allele1_column, int allele2_column)
    : checks(std::move(checks)),
      consistency(consistency),
      columns{marker_column, chromosome_column, position_column, allele1_column, allele2_column} {}

void FailureList::open(const char* name) {
  file_name = name;
  writer.reset(WriterFactory::create_for_name(name));
  writer->open();
  static const char HEADER[] = "LINE\tMARKER\tCHR\tPOSITION\tALLELE1\tALLELE2\tREASON\n";
  writer->put(HEADER, sizeof HEADER - 1);
  text.reserve(FLUSH_BYTES + 4096);
}

// An absent column (-1) and an empty field both come out as NA, so a row keeps its seven cells.
void FailureList::add_field(char* const* fields, int column) {
  text += '\t';
  const char* field = column >= 0 ? fields[column] : "";
  text += *field != '\0' ? field : "NA";
}

std::vector<const MetaNumeric*> FailureList::get_sources() const {
  std::vector<const MetaNumeric*> sources;
  for (const RangeCheck& check : checks) sources.push_back(check.meta);
  return sources;
}

void FailureList::put_line(char* const* fields, const MetaNumeric::Current* states,
                           unsigned char panel) {
  // Passing lines count too, so the number written is the line's place in the data; a skipped call
  // would shift the later numbers.
  ++line;
  const size_t start = text.size();
  bool failed = false;
  auto reason = [&](const char* why) {
    if (!failed) {
      text += std::to_string(line);
      for (int column : columns) add_field(fields, column);
      text += '\t';
      failed = true;
    } else {
      text += "; ";
    }
    text += why;
  };
  for (size_t k = 0; k < checks.size(); ++k) {
    // a number that the collector kept out of its statistics (a missing
    // or non-numeric field has no value)
    if (!states[k].valid && !std::isnan(states[k].value)) reason(checks[k].reason);
  }
  if (consistency != nullptr) {
    if (consistency->current_mismatch())
      reason("p-value more than tenfold off effect and standard error");
    if (consistency->current_duplicate()) reason("variant listed before");
  }
  if (panel & ReferenceCheck::ALLELE_MISMATCH) reason("alleles match no panel record");
  if (panel & ReferenceCheck::STRAND_FLIP) reason("on the other strand than the panel");
  if (panel & ReferenceCheck::FREQUENCY_OUTLIER) reason("frequency more than 0.2 from the panel's");
  if (failed) {
    text += '\n';
    ++listed;
  } else {
    text.resize(start);
  }
}

void FailureList::flush(bool all) {
  // Below 1048576 bytes nothing goes out unless `all` is set; before open or after close the call
  // does nothing.
  if (writer == nullptr || text.empty() || (!all && text.size() < FLUSH_BYTES)) return;
  writer->put(text.data(), text.size());
  text.clear();
}

void FailureList::close() {
  if (writer == nullptr) return;
  // The rest must go out while the writer is still open.
  flush(true);
  writer->close();
  writer.reset();
}
