// The markers that failed a check, for the user to act on: one line per
// marker with every reason it failed, gzip-compressed, in file order. The
// data pass hands it each line after the consistency checks took it, with
// the states the collectors noted; the text piles up between blocks and
// goes out on the main thread.
#ifndef TALVENOR_QC_FAILURE_LIST_H
#define TALVENOR_QC_FAILURE_LIST_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../io/writer.h"
#include "meta_numeric.h"

class ConsistencyChecks;

class FailureList {
 public:
  // A column whose out-of-range values are listed, and the reason's text.
  struct RangeCheck {
    const MetaNumeric* meta;
    const char* reason;
  };
  // Column indexes of marker, chromosome, position and alleles (-1:
  // absent, written as NA). `consistency` may be nullptr; it must track
  // its lines (ConsistencyChecks::track_lines).
  FailureList(std::vector<RangeCheck> checks, const ConsistencyChecks* consistency,
              int marker_column, int chromosome_column, int position_column, int allele1_column,
              int allele2_column);
  FailureList(const FailureList&) = delete;
  FailureList& operator=(const FailureList&) = delete;

  // Opens `file_name` (written under a temporary name until close) and
  // writes the header line. Throws the writer's exception.
  void open(const char* file_name);
  // The collectors whose states put_line reads, in the order it wants them.
  std::vector<const MetaNumeric*> get_sources() const;
  // `states`: those collectors' states on that line; `panel`: what the
  // reference panel check found of it (ReferenceCheck::Finding bits).
  void put_line(char* const* fields, const MetaNumeric::Current* states, unsigned char panel);
  // Writes what piled up once there is enough of it (all with `all`).
  void flush(bool all);
  // The file takes its name; without this call it never does.
  void close();
  const char* get_file_name() const { return file_name.c_str(); }
  uint64_t get_listed() const { return listed; }

 private:
  void add_field(char* const* fields, int column);

  std::vector<RangeCheck> checks;
  const ConsistencyChecks* consistency;
  int columns[5];
  std::string file_name;
  std::unique_ptr<Writer> writer;
  std::string text;
  uint64_t line = 0;
  uint64_t listed = 0;
};

#endif
