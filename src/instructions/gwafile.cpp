// The checked settings of one Descriptor for one operation.
#include "gwafile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "../base/text.h"
#include "../io/reader.h"

namespace {

// Turns the settings of one Descriptor into the checked state of a GwaFile for one operation. The
// constructor receives one of the check tables below and runs its entries in order. Between them
// the checks read properties and thresholds, fill members such as separators and switches, and
// throw a GwaFileException for what they cannot accept. Many absent settings get a default that is
// written back, so the descriptor itself changes and later readers find it completed. Two
// wrappers, settings_check and file_check, decide which failures gain an extra record.
const char* const CLASS_NAME = "GwaFile";
const int DETECTION_BUFFER_SIZE = 16777216;

// ON matches in any letter case, 1 only exactly. Other text, such as TRUE or 01, counts as off.
bool is_on(const char* value) { return compare_ignore_case(value, "ON") == 0 || std::strcmp(value, "1") == 0; }

// The wrappers call this before their try blocks, so a null descriptor fails with code 0 alone and
// the handlers can use descriptor->get_full_path() without testing it.
void require_descriptor(Descriptor* descriptor, const char* method, int line) {
  if (descriptor == nullptr) throw GwaFileException(CLASS_NAME, method, line, 0, "descriptor");
}

// Descriptor failures inside the settings checks are re-thrown as the
// check's own class with a code 10 record; the check's own failures pass.
template <typename Body>
void settings_check(Descriptor* descriptor, const char* method, int line, Body body) {
  require_descriptor(descriptor, method, line);
  try {
    body();
  } catch (GwaFileException&) {
    // This handler has to stand before the one for Exception. Handlers are tried in order, and the
    // wider one would add a code 10 record to a failure that already names its keyword.
    throw;
  } catch (Exception& e) {
    GwaFileException wrapped(e);
    wrapped.add_message(CLASS_NAME, method, line, 10, descriptor->get_full_path());
    throw wrapped;
  }
}

// Every failure, own or foreign, gets a record with `code`.
template <typename Body>
void file_check(Descriptor* descriptor, const char* method, int line, unsigned int code, Body body) {
  require_descriptor(descriptor, method, line);
  try {
    body();
  } catch (Exception& e) {
    // There is no pass-through here as in settings_check: a code 12 thrown inside
    // check_regions_file_separators leaves with a code 10 record added.
    GwaFileException wrapped(e);
    wrapped.add_message(CLASS_NAME, method, line, code, descriptor->get_full_path());
    throw wrapped;
  }
}

// Exactly two levels, sorted ascending; defaults when absent.
void check_pair(Descriptor* descriptor, const char* keyword, double low, double high,
                unsigned int too_few, unsigned int too_many, const char* method, int line,
                bool sort, bool with_count) {
  // The pointer leads into the descriptor's own list, so the sort at the end reorders the stored
  // thresholds for later readers too.
  std::vector<double>* values = descriptor->get_threshold(keyword);
  if (values == nullptr) {
    // Each call appends one level, so low has to go in before high.
    descriptor->add_threshold(keyword, low);
    descriptor->add_threshold(keyword, high);
    return;
  }
  if (values->size() != 2) {
    // For MAF, a single level 0.02 gives code 3 and three levels give code 4.
    unsigned int code = values->size() < 2 ? too_few : too_many;
    if (with_count)
      throw GwaFileException(CLASS_NAME, method, line, code, keyword, descriptor->get_full_path(), 2);
    throw GwaFileException(CLASS_NAME, method, line, code, keyword, descriptor->get_full_path());
  }
  // Levels given as 0.05 0.01 are stored as 0.01 0.05. With sort false they keep the order they
  // were given in.
  if (sort) std::sort(values->begin(), values->end());
}

void add_default_property(Descriptor* descriptor, const char* keyword, const char* value) {
  if (descriptor->get_property(keyword) == nullptr) descriptor->add_property(keyword, value);
}

// Detects the separators of `file_name` with `reader` (closed afterwards).
void detect_with(Reader* reader, char* header_separator, char* data_separator) {
  // Takes ownership at once, so the reader is deleted even when detection throws and close() is
  // never reached.
  std::unique_ptr<Reader> owner(reader);
  owner->detect_field_separators(header_separator, data_separator);
  owner->close();
}

// The caller owns the returned reader. Until release() the unique_ptr frees it if setting the file
// name throws.
Reader* plain_reader(const char* file_name) {
  std::unique_ptr<TextReader> reader(new TextReader(DETECTION_BUFFER_SIZE));
  reader->set_file_name(file_name);
  return reader.release();
}

}  // namespace

// Variadic because the commas between the member pointers would otherwise split the list into
// separate macro arguments.
#define CHECKS(...) \
  { __VA_ARGS__ }

const GwaFile::CheckFunction GwaFile::QUALITY_CHECK_CHECKS[] = CHECKS(
    &GwaFile::check_filters, &GwaFile::check_thresholds, &GwaFile::check_prefix,
    &GwaFile::check_casesensitivity, &GwaFile::check_verbosity_level,
    &GwaFile::check_missing_value, &GwaFile::check_separators, &GwaFile::check_filesize);
// Has to equal the number of entries in the table above. The constructor's loop relies on it, and
// a larger number would read past the end; the same holds for the other counts.
const int GwaFile::QUALITY_CHECK_CHECKS_COUNT = 8;

const GwaFile::CheckFunction GwaFile::FORMATTING_CHECKS[] = CHECKS(
    &GwaFile::check_filters, &GwaFile::check_thresholds, &GwaFile::check_prefix,
    &GwaFile::check_casesensitivity, &GwaFile::check_missing_value, &GwaFile::check_separators,
    &GwaFile::check_order, &GwaFile::check_genomiccontrol);
const int GwaFile::FORMATTING_CHECKS_COUNT = 8;

// check_regions_file runs before the separator check, so a missing REGIONS_FILE fails with code 12
// alone. Left to the separator check, it would also get a code 10 record.
const GwaFile::CheckFunction GwaFile::ANNOTATION_CHECKS[] = CHECKS(
    &GwaFile::check_prefix, &GwaFile::check_casesensitivity, &GwaFile::check_separators,
    &GwaFile::check_regions_file, &GwaFile::check_regions_file_separators,
    &GwaFile::check_regions_deviation, &GwaFile::check_regions_append,
    &GwaFile::check_map_file_separators);
const int GwaFile::ANNOTATION_CHECKS_COUNT = 8;

// check_ld_files comes before check_ld_files_separators for the same reason: with no LD file the
// failure carries code 14 without a code 10 record.
const GwaFile::CheckFunction GwaFile::INDEPENDIZATION_CHECKS[] = CHECKS(
    &GwaFile::check_prefix, &GwaFile::check_casesensitivity, &GwaFile::check_missing_value,
    &GwaFile::check_separators, &GwaFile::check_ld_files, &GwaFile::check_ld_files_separators,
    &GwaFile::check_ld_threshold);
const int GwaFile::INDEPENDIZATION_CHECKS_COUNT = 7;

// Uses check_re_filters in place of check_filters, because this operation takes at most one IMP
// level and no HQ_SNP pair.
const GwaFile::CheckFunction GwaFile::RANDOM_EFFECTS_CHECKS[] = CHECKS(
    &GwaFile::check_re_filters, &GwaFile::check_prefix, &GwaFile::check_casesensitivity,
    &GwaFile::check_missing_value, &GwaFile::check_separators);
const int GwaFile::RANDOM_EFFECTS_CHECKS_COUNT = 5;

GwaFile::GwaFile(Descriptor* d, const CheckFunction* checks, int checks_count)
    : genomic_control_lambda(std::nan("")) {
  if (d == nullptr) throw GwaFileException(CLASS_NAME, "GwaFile( Descriptor* )", __LINE__, 0, "descriptor");
  descriptor = d;
  // The first check that throws ends construction. Defaults that earlier checks added to the
  // descriptor stay there.
  for (int i = 0; i < checks_count; ++i) (this->*checks[i])(d);
}

// Sets header and data separator to the same character. TAB and TABULATION both give a tab, in any
// letter case. A null or unknown word leaves both outputs as they were, so the caller keeps its
// earlier values.
void GwaFile::decode_separator(const char* keyword, char* header, char* data) {
  if (keyword == nullptr) return;
  char c;
  if (compare_ignore_case(keyword, "COMMA") == 0 || compare_ignore_case(keyword, "COMMAS") == 0)
    c = ',';
  else if (compare_ignore_case(keyword, "SEMICOLON") == 0)
    c = ';';
  else if (compare_ignore_case(keyword, "TAB") == 0 || compare_ignore_case(keyword, "TABULATION") == 0)
    c = '\t';
  else if (compare_ignore_case(keyword, "WHITESPACE") == 0)
    c = ' ';
  else
    return;
  *header = c;
  *data = c;
}

void GwaFile::check_filters(Descriptor* d) {
  const char* method = "check_filters( Descriptor* )";
  settings_check(d, method, __LINE__, [&] {
    check_pair(d, "MAF", 0.01, 0.05, 3, 4, method, __LINE__, true, false);
    check_pair(d, "IMP", 0.3, 0.6, 3, 4, method, __LINE__, true, false);
    // The one pair that is not sorted: 0.3 0.01 stays in that order. It also has its own codes, 5
    // for too few levels and 6 for too many.
    check_pair(d, "HQ_SNP", 0.01, 0.3, 5, 6, method, __LINE__, false, false);
  });
}

// MAF is still a pair, but IMP is a single level with default 0.3. Two IMP levels, which
// check_filters requires, fail here with code 16.
void GwaFile::check_re_filters(Descriptor* d) {
  const char* method = "check_re_filters( Descriptor* )";
  settings_check(d, method, __LINE__, [&] {
    check_pair(d, "MAF", 0.01, 0.05, 3, 4, method, __LINE__, true, false);
    std::vector<double>* imp = d->get_threshold("IMP");
    if (imp == nullptr)
      d->add_threshold("IMP", 0.3);
    else if (imp->size() > 1)
      throw GwaFileException(CLASS_NAME, method, __LINE__, 16, "IMP", d->get_full_path());
  });
}

void GwaFile::check_thresholds(Descriptor* d) {
  const char* method = "check_thresholds( Descriptor* )";
  settings_check(d, method, __LINE__, [&] {
    // low and high are the levels filled in when the keyword has no thresholds. They are not
    // limits for levels that were given.
    struct Range { const char* keyword; double low, high; };
    const Range ranges[] = {{"STDERR", 0, 100000}, {"IMP_QUALITY", 0, 1.5}, {"PVALUE", 0, 1},
                            {"FREQLABEL", 0, 1}, {"HWE_PVAL", 0, 1}, {"CALLRATE", 0, 1}};
    for (const Range& range : ranges)
      check_pair(d, range.keyword, range.low, range.high, 7, 8, method, __LINE__, true, true);
  });
}

// PREFIX has no default, so its absence ends the construction with code 9.
void GwaFile::check_prefix(Descriptor* d) {
  const char* method = "check_prefix( Descriptor* )";
  settings_check(d, method, __LINE__, [&] {
    if (d->get_property("PREFIX") == nullptr)
      throw GwaFileException(CLASS_NAME, method, __LINE__, 9, "PREFIX", d->get_full_path());
  });
}

void GwaFile::check_casesensitivity(Descriptor* d) {
  settings_check(d, "check_casesensitivity( Descriptor* )", __LINE__, [&] {
    // Reset first, so the member has a defined value even if reading the property throws. An
    // absent property is written back as OFF, which keeps descriptor and member in agreement.
    case_sensitive = false;
    const char* value = d->get_property("CASESENSITIVE");
    if (value != nullptr)
      case_sensitive = is_on(value);
    else
      d->add_property("CASESENSITIVE", "OFF");
  });
}

// HIGH in any letter case or exactly 2 turns high verbosity on. Other text leaves it off, and an
// absent property is recorded as LOW.
void GwaFile::check_verbosity_level(Descriptor* d) {
  settings_check(d, "check_verbosity_level( Descriptor* )", __LINE__, [&] {
    high_verbosity = false;
    const char* value = d->get_property("VERBOSITY");
    if (value != nullptr)
      high_verbosity = compare_ignore_case(value, "HIGH") == 0 || std::strcmp(value, "2") == 0;
    else
      d->add_property("VERBOSITY", "LOW");
  });
}

void GwaFile::check_missing_value(Descriptor* d) {
  settings_check(d, "check_missing_value( Descriptor* )", __LINE__,
                 [&] { add_default_property(d, "MISSING", "NA"); });
}

void GwaFile::check_separators(Descriptor* d) {
  // Only the detection branch opens the input file. It can find different separators for header
  // and data, while a SEPARATOR property gives one character for both.
  file_check(d, "check_separators( Descriptor* )", __LINE__, 10, [&] {
    const char* value = d->get_property("SEPARATOR");
    if (value != nullptr) {
      decode_separator(value, &header_separator, &data_separator);
    } else {
      detect_with(ReaderFactory::create(d->get_full_path()), &header_separator, &data_separator);
    }
  });
}

void GwaFile::check_filesize(Descriptor* d) {
  file_check(d, "check_filesize( Descriptor* )", __LINE__, 11, [&] {
    // The unique_ptr takes over the raw pointer from plain_reader, so the reader is freed if the
    // estimate throws.
    std::unique_ptr<Reader> reader(plain_reader(d->get_full_path()));
    estimated_lines_count = reader->estimate_lines_count();
    reader->close();
  });
}

void GwaFile::check_order(Descriptor* d) {
  settings_check(d, "check_order( Descriptor* )", __LINE__, [&] {
    order = false;
    const char* value = d->get_property("ORDER");
    if (value != nullptr)
      order = is_on(value);
    else
      d->add_property("ORDER", "OFF");
  });
}

// ON and OFF act as a switch and leave lambda as NaN. Other text turns the correction on, and a
// complete number also becomes lambda: 1.05 stores 1.05, while 1.05x leaves NaN.
void GwaFile::check_genomiccontrol(Descriptor* d) {
  settings_check(d, "check_genomiccontrol( Descriptor* )", __LINE__, [&] {
    // NaN stands for no given lambda. It never compares equal, even to itself, so test it with
    // std::isnan.
    genomic_control_lambda = std::nan("");
    const char* value = d->get_property("GENOMICCONTROL");
    if (value == nullptr) {
      d->add_property("GENOMICCONTROL", "OFF");
      genomic_control = false;
    } else if (compare_ignore_case(value, "ON") == 0) {
      genomic_control = true;
    } else if (compare_ignore_case(value, "OFF") == 0) {
      genomic_control = false;
    } else {
      genomic_control = true;
      char* end = nullptr;
      double lambda = std::strtod(value, &end);
      // The test for empty text is needed because strtod then stops at the terminator, which would
      // look like a fully read number 0.
      if (value[0] != '\0' && end != nullptr && *end == '\0') genomic_control_lambda = lambda;
    }
  });
}

void GwaFile::check_regions_file(Descriptor* d) {
  const char* method = "check_regions_file( Descriptor* )";
  settings_check(d, method, __LINE__, [&] {
    if (d->get_property("REGIONS_FILE") == nullptr)
      throw GwaFileException(CLASS_NAME, method, __LINE__, 12, "REGIONS_FILE", d->get_full_path());
  });
}

void GwaFile::check_regions_file_separators(Descriptor* d) {
  const char* method = "check_regions_file_separators( Descriptor* )";
  file_check(d, method, __LINE__, 10, [&] {
    // Tested again although check_regions_file does so too, because this check needs the path for
    // detection and does not depend on its place in a table.
    const char* regions_file = d->get_property("REGIONS_FILE");
    if (regions_file == nullptr)
      throw GwaFileException(CLASS_NAME, method, __LINE__, 12, "REGIONS_FILE", d->get_full_path());
    const char* value = d->get_property("REGIONS_FILE_SEPARATOR");
    if (value != nullptr)
      decode_separator(value, &regions_header_separator, &regions_data_separator);
    else
      detect_with(ReaderFactory::create(regions_file), &regions_header_separator,
                  &regions_data_separator);
  });
}

void GwaFile::check_regions_append(Descriptor* d) {
  settings_check(d, "check_regions_append( Descriptor* )", __LINE__, [&] {
    regions_append = false;
    const char* value = d->get_property("REGIONS_APPEND");
    if (value != nullptr)
      regions_append = is_on(value);
    else
      d->add_property("REGIONS_APPEND", "OFF");
  });
}

void GwaFile::check_map_file_separators(Descriptor* d) {
  file_check(d, "check_map_file_separators( Descriptor* )", __LINE__, 10, [&] {
    const char* map_file = d->get_property("MAP_FILE");
    // MAP_FILE is optional. Without it the check succeeds and the map separators keep their
    // values.
    if (map_file == nullptr) return;
    const char* value = d->get_property("MAP_FILE_SEPARATOR");
    if (value != nullptr)
      decode_separator(value, &map_header_separator, &map_data_separator);
    else
      detect_with(ReaderFactory::create(map_file), &map_header_separator, &map_data_separator);
  });
}

void GwaFile::check_ld_files(Descriptor* d) {
  const char* method = "check_ld_files( Descriptor* )";
  // Runs without a wrapper, so its failure leaves with the single code 14 record.
  require_descriptor(d, method, __LINE__);
  if (d->get_ld_files_count() < 1)
    throw GwaFileException(CLASS_NAME, method, __LINE__, 14, "LD_FILE", d->get_full_path());
}

void GwaFile::check_ld_files_separators(Descriptor* d) {
  const char* method = "check_ld_files_separators( Descriptor* )";
  file_check(d, method, __LINE__, 10, [&] {
    // One LD_FILE_SEPARATOR covers all LD files, and none of them is opened here.
    const char* value = d->get_property("LD_FILE_SEPARATOR");
    if (value != nullptr) {
      decode_separator(value, &ld_header_separator, &ld_data_separator);
      return;
    }
    // The list belongs to this function, its texts to the descriptor.
    std::unique_ptr<std::vector<const char*>> keys(d->get_ld_file_keys());
    if (keys->empty())
      throw GwaFileException(CLASS_NAME, method, __LINE__, 14, "LD_FILE", d->get_full_path());
    for (size_t i = 0; i < keys->size(); ++i) {
      const char* ld_file = d->get_ld_files((*keys)[i]);
      char header = '\0', data = '\0';
      detect_with(ReaderFactory::create(ld_file), &header, &data);
      // The first file in key order sets the expected pair and the others have to match it. If the
      // first uses tabs and the second commas, the second is reported with code 15.
      if (i == 0) {
        ld_header_separator = header;
        ld_data_separator = data;
      } else if (header != ld_header_separator || data != ld_data_separator) {
        throw GwaFileException(CLASS_NAME, method, __LINE__, 15, ld_file, "LD_FILE",
                               d->get_full_path());
      }
    }
  });
}

// LD takes a single level, 0.3 by default. Two or more fail with code 8, and the last argument
// carries the expected count of 1.
void GwaFile::check_ld_threshold(Descriptor* d) {
  const char* method = "check_ld_threshold( Descriptor* )";
  settings_check(d, method, __LINE__, [&] {
    std::vector<double>* values = d->get_threshold("LD");
    if (values == nullptr)
      d->add_threshold("LD", 0.3);
    else if (values->size() > 1)
      throw GwaFileException(CLASS_NAME, method, __LINE__, 8, "LD", d->get_full_path(), 1);
  });
}

// Takes a list of free length, with 0, 100000 and 250000 as the default.
void GwaFile::check_regions_deviation(Descriptor* d) {
  const char* method = "check_regions_deviation( Descriptor* )";
  require_descriptor(d, method, __LINE__);
  std::vector<double>* values = d->get_threshold("REGIONS_DEVIATION");
  if (values == nullptr) {
    d->add_threshold("REGIONS_DEVIATION", 0.0);
    d->add_threshold("REGIONS_DEVIATION", 100000.0);
    d->add_threshold("REGIONS_DEVIATION", 250000.0);
    return;
  }
  std::sort(values->begin(), values->end());
  // After the sort the first value is the smallest, so one comparison covers the whole list:
  // 250000 -5 becomes -5 250000 and fails with code 13.
  if (!values->empty() && (*values)[0] < 0)
    throw GwaFileException(CLASS_NAME, method, __LINE__, 13, "REGIONS_DEVIATION", d->get_full_path());
}
