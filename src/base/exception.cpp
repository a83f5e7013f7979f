// The exception family: message records, the catalogues and the what() text.
#include "exception.h"
#include "text.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns numeric failure codes into readable text and keeps a trail of records from the throw site
// outwards. A subclass constructor or add_message() looks the code up through the virtual
// get_message_format(), which indexes that class's catalogue, and append_record() formats the
// entry with the caller's variadic arguments. A code is an array position, so inserting or
// removing an entry renumbers those after it, and a throw site's arguments must match the entry's
// conversions in type and order. add_reason() edits the last record, so call it right after that
// record is added; what() joins the records on demand.
const size_t MESSAGE_BUFFER_SIZE = 8000;  // 7999 characters and the terminator

// Codes 0 to 2 are shared by every catalogue.
#define COMMON_CODES                                   \
  "The '%s' argument has NULL value.",                 \
  "The '%s' argument has an invalid value.",           \
  "Memory allocation error (%d bytes)."

// The shared entries fill slots 0 to 2, so the text written out here is code 3 and code 4 already
// yields no message.
const char* const BIT_ARRAY_CATALOGUE[] = {COMMON_CODES,
                                           "Memory reallocation error (%d bytes)."};

// Codes 3 to 10, each taking one string, the file name.
const char* const READER_CATALOGUE[] = {
    COMMON_CODES,
    "Error while opening '%s' file.",
    "Error while reading '%s' file.",
    "Error while closing '%s' file.",
    "Error while setting the read position in '%s' file.",
    "Error while inspecting lines in '%s' file.",
    "Failed to automatically detect the field separator in '%s' file.",
    "Error while getting the read position in '%s' file.",
    "Error while initializing reading facilities for '%s' file."};

// Codes 3 and 5 mean open and close as in the reader's table, but 4 is a write failure here, and 6
// takes a file type instead of a file name.
const char* const WRITER_CATALOGUE[] = {
    COMMON_CODES,
    "Error while opening '%s' file.",
    "Error while writing '%s' file.",
    "Error while closing '%s' file.",
    "Error while initializing writing facilities for '%s' file type."};

// Codes 3 to 22. Codes 12 and 13 carry the same text, yet both slots count: dropping one would
// shift the script message from 14 to 13 and move the later ones with it. Code 15 takes two
// strings, the value and then the command.
const char* const DESCRIPTOR_CATALOGUE[] = {
    COMMON_CODES,
    "Error while creating an instance of the Descriptor class.",
    "Error while converting '%s' string into a floating point number.",
    "Error while adding a column to an instance of the Descriptor class.",
    "Error while adding a property to an instance of the Descriptor class.",
    "Error while adding a threshold to an instance of the Descriptor class.",
    "Error while removing a column from an instance of the Descriptor class.",
    "Error while removing a property from an instance of the Descriptor class.",
    "Error while removing thresholds from an instance of the Descriptor class.",
    "Error while retrieving a column from an instance of the Descriptor class.",
    "Error while retrieving a property from an instance of the Descriptor class.",
    "Error while retrieving a property from an instance of the Descriptor class.",
    "Error while processing '%s' script with the instructions.",
    "The specified '%s' value for the %s command is not supported.",
    "Error while adding a new column name to an instance of the Descriptor class.",
    "Error while removing a new column name from an instance of the Descriptor class.",
    "Error while retrieving a new column name from an instance of the Descriptor class.",
    "Error while adding a column to the ordered list of columns in the Descriptor class.",
    "Error while adding an LD file name to an instance of the Descriptor class.",
    "Error while removing an LD file name from an instance of the Descriptor class.",
    "Error while retrieving an LD file path from an instance of the Descriptor class."};

// Codes 3 to 16. Where a command or column is named it comes before the file; 7 and 8 add the
// required count as an int, 15 takes three strings, and 10 and 11 take the file alone. Code 16 is
// the counterpart of 6 for a filter that accepts one threshold instead of two.
const char* const GWAFILE_CATALOGUE[] = {
    COMMON_CODES,
    "Too few levels are specified in the %s command for the '%s' file. Strictly two levels are required.",
    "Too many levels are specified in the %s command for the '%s' file. Strictly two levels are required.",
    "Too few thresholds are specified in the high quality imputation filter %s for the '%s' file. Strictly two thresholds are required.",
    "Too many thresholds are specified in the high quality imputation filter %s for the '%s' file. Strictly two thresholds are required.",
    "Too few thresholds are specified in the %s column for the '%s' file. Strictly %d threshold(s) are required.",
    "Too many thresholds are specified in the %s column for the '%s' file. Strictly %d threshold(s) are required.",
    "The mandatory output prefix is not specified in the %s command for the '%s' file.",
    "Error while checking processing instructions for the '%s' file.",
    "Error while estimating size of '%s' file.",
    "The name of the file with regions for annotation is not specified in the %s command for the '%s' file.",
    "Negative value is specified in the %s command for the '%s' file. Strictly positive values or 0 are required.",
    "Names of the files with LD values for independent SNPs selection are not specified in the %s commands for the '%s' file.",
    "Field separators in %s file don't match field separators in previously declared files in the %s commands for the '%s' file.",
    "Too many thresholds are specified in the high quality imputation filter %s for the '%s' file. Strictly one threshold is required."};

const char* const COLUMN_CATALOGUE[] = {COMMON_CODES,
                                        "Error while formatting the column header '%s'."};

// Codes 3 to 14; 3 and 4 concern the input file, 11 to 13 the output file. Argument order follows
// the sentence: 7 takes the line number and then the file, while 8 takes column, line number and
// file. Code 10 takes nothing.
const char* const FORMATTER_CATALOGUE[] = {
    COMMON_CODES,
    "Error while opening '%s' GWAS file.",
    "Error while closing '%s' GWAS file.",
    "The header is missing in '%s' GWAS file.",
    "Error while processing header in '%s' GWAS file.",
    "Line %d is empty in '%s' GWAS file.",
    "Column '%s' is missing in %d line in '%s' GWAS file.",
    "Error while calculating inflation factor for '%s' GWAS file.",
    "Error while initializing an output file name.",
    "Error while opening '%s' output file.",
    "Error while closing '%s' output file.",
    "Error while writing '%s' output file.",
    "Error while changing header and column separators in '%s' GWAS file."};

// Code 3 takes a byte count as an int, code 4 a column name as a string.
const char* const META_CATALOGUE[] = {COMMON_CODES, "Memory reallocation error (%d bytes).",
                                      "Error while calculating statistics for '%s' column."};

// Code 3 has the same text as in the table above, but code 4 takes no argument here.
const char* const PLOT_CATALOGUE[] = {COMMON_CODES, "Memory reallocation error (%d bytes).",
                                      "Error while setting formatted string."};

// Codes 3 to 13 describe the GWAS file, 14 to 17 the output file and 18 to 20 a further input
// file, so there are three separate open and close pairs: 3 and 4, 15 and 16, 18 and 19.
const char* const ANALYZER_CATALOGUE[] = {
    COMMON_CODES,
    "Error while opening '%s' GWAS file.",
    "Error while closing '%s' GWAS file.",
    "The header is missing in '%s' GWAS file.",
    "The data processing rule was not found for '%s' column in '%s' GWAS file",
    "Error while processing header in '%s' GWAS file.",
    "Error while setting column filters for '%s' GWAS file.",
    "Error while setting columns ratios for '%s' GWAS file.",
    "Error while finalizing computations for '%s' GWAS file.",
    "Error while processing columns in '%s' GWAS file.",
    "Inconsistent number of columns in %d line in '%s' GWAS file.",
    "Line %d is empty in '%s' GWAS file.",
    "Error while initializing an output file name.",
    "Error while opening '%s' output file.",
    "Error while closing '%s' output file.",
    "Error while writing '%s' output file.",
    "Error while opening '%s' input file.",
    "Error while closing '%s' input file.",
    "Error while reading '%s' input file."};

const char* const ANNOTATOR_CATALOGUE[] = {
    COMMON_CODES,
    "Error while opening '%s' file.",
    "Error while closing '%s' file.",
    "The header is missing on line %d in '%s' file.",
    "Error while processing header in '%s' file.",
    "Column '%s' is missing in the header of '%s' file.",
    "Line %d in '%s' file contains less columns (%d) than expected (%d).",
    "Line %d in '%s' file contains more columns (%d) than expected (%d).",
    "Error while parsing '%s' value in '%s' column on line %d to an integer.",
    "'%s' column contains negative (%d) value on line %d.",
    "'%s' column contains value (%d) greater than value (%d) in column '%s' on line %d.",
    "Line %d is empty in '%s' file.",
    "Error while reading '%s' file.",
    "Error while indexing regions.",
    "Error while initializing an output file name.",
    "Error while opening '%s' output file.",
    "Error while closing '%s' output file.",
    "Error while writing '%s' output file.",
    "Error while indexing map.",
    "Error while annotating.",
    "Memory re-allocation error."};

// The two harmonizers differ only in codes 7, 11 and 12.
#define HARMONIZER_CODES(code7, code11, code12)                                              \
  COMMON_CODES, "Error while opening '%s' file.", "Error while closing '%s' file.",          \
      "Error while reading '%s' file.", "Error while writing '%s' file.", code7,             \
      "The mandatory VCF file format information line is incorrect.",                      \
      "The mandatory VCF file format information line is empty.",                          \
      "The mandatory VCF header line was not found.", code11, code12,                      \
      "VCF file line %d is empty.",                                                         \
      "Line %d in '%s' file contains less columns (%d) than expected (%d).",                \
      "Line %d in '%s' file contains more columns (%d) than expected (%d).",                \
      "The header is missing on line %d in '%s' file.",                                     \
      "Column '%s' is missing in the header of '%s' file.",                                 \
      "Error while initializing a log file name.", "Memory re-allocation error (%d bytes).", \
      "The chromosomal position '%s' on line %d in file '%s' could not be parsed to unsigned integer.", \
      "Line %d in '%s' file is empty."

// The three macro arguments land in slots 7, 11 and 12. Their conversions have to agree between
// the two harmonizers, because the same code then accepts the same arguments in either class: none
// for 7, a string and an int for 11, an int for 12.
const char* const HARMONIZER_CATALOGUE[] = {HARMONIZER_CODES(
    "Error while indexing map.", "Column '%s' is missing on position %d.",
    "The header/meta-information on line %d is incorrect.")};

// Same slots and argument lists as the table above, with wording that names the VCF file: code 11
// with ("POS", 2) gives "The VCF file column 'POS' is missing on position 2."
const char* const HARMONIZER2_CATALOGUE[] = {HARMONIZER_CODES(
    "Error while indexing VCF file.", "The VCF file column '%s' is missing on position %d.",
    "The VCF header/meta-information on line %d is incorrect.")};

// Codes 3 to 10 have the annotator's texts and 13 to 20 those of the harmonizers. That is why some
// sentences occur twice, such as the column count messages at 8 and 9 and again at 14 and 15;
// merging them would break the second range.
const char* const SELECTOR_CATALOGUE[] = {
    COMMON_CODES,
    "Error while opening '%s' file.",
    "Error while closing '%s' file.",
    "The header is missing on line %d in '%s' file.",
    "Error while processing header in '%s' file.",
    "Column '%s' is missing in the header of '%s' file.",
    "Line %d in '%s' file contains less columns (%d) than expected (%d).",
    "Line %d in '%s' file contains more columns (%d) than expected (%d).",
    "Error while parsing '%s' value in '%s' column on line %d to an integer.",
    "Line %d is empty in '%s' file.",
    "Error while reading '%s' file.",
    "VCF file line %d is empty.",
    "Line %d in '%s' file contains less columns (%d) than expected (%d).",
    "Line %d in '%s' file contains more columns (%d) than expected (%d).",
    "The header is missing on line %d in '%s' file.",
    "Column '%s' is missing in the header of '%s' file.",
    "Error while initializing a log file name.",
    "Memory re-allocation error (%d bytes).",
    "The chromosomal position '%s' on line %d in file '%s' could not be parsed to unsigned integer."};

// Follows the annotator's numbering up to 22 with two differences: 10 speaks of a float instead of
// an integer, and 15 reports a duplicated marker ID, taking the marker and then the file. Code 23
// exists only here.
const char* const SAMPLER_CATALOGUE[] = {
    COMMON_CODES,
    "Error while opening '%s' file.",
    "Error while closing '%s' file.",
    "The header is missing on line %d in '%s' file.",
    "Error while processing header in '%s' file.",
    "Column '%s' is missing in the header of '%s' file.",
    "Line %d in '%s' file contains less columns (%d) than expected (%d).",
    "Line %d in '%s' file contains more columns (%d) than expected (%d).",
    "Error while parsing '%s' value in '%s' column on line %d to a float.",
    "'%s' column contains negative (%d) value on line %d.",
    "'%s' column contains value (%d) greater than value (%d) in column '%s' on line %d.",
    "Line %d is empty in '%s' file.",
    "Error while reading '%s' file.",
    "'%s' marker ID is duplicated in '%s' file.",
    "Error while initializing an output file name.",
    "Error while opening '%s' output file.",
    "Error while closing '%s' output file.",
    "Error while writing '%s' output file.",
    "Error while indexing map.",
    "Error while annotating.",
    "Memory re-allocation error.",
    "Error while sampling lines from GWAS input files."};

// The reference reader keeps the codes of the position-based harmonizer's
// VCF messages, so that the shared header checks raise the same texts.
const char* const ALLELE_REFERENCE_CATALOGUE[] = {
    COMMON_CODES,
    "Error while opening '%s' file.",
    "Error while closing '%s' file.",
    "Error while reading '%s' file.",
    "Error while writing '%s' file.",
    "Error while indexing VCF file.",
    "The mandatory VCF file format information line is incorrect.",
    "The mandatory VCF file format information line is empty.",
    "The mandatory VCF header line was not found.",
    "The VCF file column '%s' is missing on position %d.",
    "The VCF header/meta-information on line %d is incorrect.",
    "VCF file line %d is empty.",
    "Line %d in '%s' file contains less columns (%d) than expected (%d).",
    "Line %d in '%s' file contains more columns (%d) than expected (%d).",
    "The chromosomal position '%s' on line %d in file '%s' could not be parsed to unsigned integer.",
    "The VCF file '%s' holds more records than an index can address."};

// Codes 3 to 6 agree with the harmonizers, but the numbering parts at 7, which takes a line number
// and a file here and no argument there. A throw site moved between these classes needs its code
// and arguments changed together.
const char* const ALLELE_ALIGNER_CATALOGUE[] = {
    COMMON_CODES,
    "Error while opening '%s' file.",
    "Error while closing '%s' file.",
    "Error while reading '%s' file.",
    "Error while writing '%s' file.",
    "The header is missing on line %d in '%s' file.",
    "Column '%s' is missing in the header of '%s' file.",
    "Line %d in '%s' file is empty.",
    "Line %d in '%s' file contains less columns (%d) than expected (%d).",
    "Line %d in '%s' file contains more columns (%d) than expected (%d).",
    "Error while indexing '%s' VCF file.",
    "Column '%s' is declared twice in the settings for '%s' file."};

// N is deduced from the array itself, so a table can grow without a separate count to update. It
// must be passed as an array; a plain pointer would not match.
template <size_t N>
const char* catalogue_entry(const char* const (&catalogue)[N], unsigned int code) {
  // The code is unsigned, so one comparison covers both ends: a caller's -1 arrives as a huge
  // value and gives nullptr, which append_record() stores as a record without a message.
  return code < N ? catalogue[code] : nullptr;
}

// Pads the label to 12 columns so the colons line up: "Class name" has 10 characters and gets two
// spaces before " : ". The value is appended outside the fixed buffer and can have any length,
// while a label beyond 28 characters would be cut.
void append_label(std::string& text, const char* label, const char* value) {
  char line[32];
  std::snprintf(line, sizeof(line), "%-12s : ", label);
  text += line;
  text += value;
  text += '\n';
}

}  // namespace

// Calls only the non-virtual add_location(), so it does not depend on the subclass part, which is
// not yet constructed at this point.
Exception::Exception(const char* class_name, const char* method_name, int source_line) {
  add_location(class_name, method_name, source_line);
}

// Also serves the subclass constructors that take any Exception, which is how a failure changes
// class without losing its trail. The cached what() text is not copied; the new object builds its
// own when asked. Class and method names are copied as pointers, so they must be literals that
// outlive every copy.
Exception::Exception(const Exception& other) : std::exception(other) {
  messages.reserve(other.messages.size());
  for (const ExceptionMessage& record : other.messages) {
    ExceptionMessage copy = record;
    // an empty message becomes absent
    copy.has_message = record.has_message && !record.message.empty();
    // Keeps an absent message empty, because add_reason() appends straight to the string when
    // has_message is false and would otherwise run the two texts together.
    if (!copy.has_message) copy.message.clear();
    messages.push_back(copy);
  }
}

// Replaces the whole trail instead of extending it. The cached text described the old records and
// is dropped, so a pointer obtained earlier from what() must not be used afterwards.
Exception& Exception::operator=(const Exception& other) {
  if (this != &other) {
    messages = other.messages;
    text.clear();
  }
  return *this;
}

Exception::~Exception() = default;

// The base class has no catalogue, so add_message() on a plain Exception stores the location and
// ignores the code and its arguments.
const char* Exception::get_message_format(unsigned int) const { return nullptr; }

// Stores a record even when there is no format or formatting fails, so the location is kept in
// either case. The caller owns the argument list: it is consumed here at most once, and the caller
// must still end it.
void Exception::append_record(const char* class_name, const char* method_name,
                              int source_line, const char* format, va_list arguments) {
  ExceptionMessage record;
  record.class_name = class_name;
  record.method_name = method_name;
  record.source_line = source_line;
  if (format != nullptr) {
    char buffer[MESSAGE_BUFFER_SIZE];
    // The return value is the length the full text would have had, not what fitted: a 9000
    // character message returns 9000 with only 7999 stored. The cut below is therefore bounded by
    // the buffer size as well as by this value.
    int written = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    // A negative result is a formatting error, after which the buffer contents cannot be relied
    // on.
    if (written >= 0) {
      // a long message (a file name in it) is cut between characters
      size_t length = utf8_cut_length(buffer, (size_t)written, sizeof(buffer) - 1);
      record.has_message = true;
      record.message.assign(buffer, length);
    }
  }
  messages.push_back(record);
}

// Takes the error number as a parameter because errno may change between the failed call and this
// point; callers save it first. Only the last record is changed, so context added later by outer
// layers stays separate.
void Exception::add_reason(int error_number) {
  if (error_number == 0 || messages.empty()) return;
  ExceptionMessage& last = messages.back();
  // The catalogue sentence ends in a full stop, which has to give way to the colon: "Error while
  // opening 'x' file." becomes "Error while opening 'x' file: No such file or directory".
  if (last.has_message && !last.message.empty() && last.message.back() == '.')
    last.message.pop_back();
  // A record without a message gets no separator, so the reason stands alone as its text.
  if (last.has_message && !last.message.empty()) last.message += ": ";
  last.message += std::strerror(error_number);
  // Needed for records that held only a location; without it what() would print "Exception." in
  // place of the reason.
  last.has_message = true;
}

// The virtual lookup uses the class of the object itself, so a handler that caught a base
// reference still gets the thrown class's texts. To use another class's codes, convert the
// exception to that class first.
void Exception::add_message(const char* class_name, const char* method_name, int source_line,
                            unsigned int code, ...) {
  va_list arguments;
  va_start(arguments, code);
  append_record(class_name, method_name, source_line, get_message_format(code), arguments);
  va_end(arguments);
}

// Leaves has_message false, so what() prints "Exception." above this location.
void Exception::add_location(const char* class_name, const char* method_name,
                             int source_line) {
  ExceptionMessage record;
  record.class_name = class_name;
  record.method_name = method_name;
  record.source_line = source_line;
  messages.push_back(record);
}

// Rebuilds the text on each call, so records added since the last one are included. The returned
// pointer belongs to this object and lasts only until the next what(), an assignment or its
// destruction. Records appear in the order they were added, the original failure first.
const char* Exception::what() const noexcept {
  // Building the string can run out of memory, and an exception leaving a noexcept function would
  // end the program; the handler returns a literal that needs no allocation.
  try {
    text.clear();
    for (const ExceptionMessage& record : messages) {
      if (record.has_message && !record.message.empty()) {
        text += record.message;
      } else {
        text += "Exception.";
      }
      text += '\n';
      if (record.class_name != nullptr && record.class_name[0] != '\0')
        append_label(text, "Class name", record.class_name);
      if (record.method_name != nullptr && record.method_name[0] != '\0')
        append_label(text, "Method name", record.method_name);
      // Skips EXCEPTION_NO_LINE, which is INT_MIN, as well as zero. A positive 32-bit int has at
      // most 10 digits, so 16 characters leave room for the terminator.
      if (record.source_line > 0) {
        char number[16];
        std::snprintf(number, sizeof(number), "%d", record.source_line);
        append_label(text, "Source line", number);
      }
    }
    return text.c_str();
  } catch (...) {
    return "Exception.\n";
  }
}

// The full constructor must format in the subclass's own body, where the
// catalogue lookup already dispatches to that subclass.
#define TALVENOR_DEFINE_EXCEPTION(Name, catalogue)                                      \
  Name::Name(const char* class_name, const char* method_name, int source_line,         \
             unsigned int code, ...) {                                                 \
    va_list arguments;                                                                 \
    va_start(arguments, code);                                                         \
    append_record(class_name, method_name, source_line, get_message_format(code),      \
                  arguments);                                                          \
    va_end(arguments);                                                                 \
  }                                                                                    \
  const char* Name::get_message_format(unsigned int code) const {                      \
    return catalogue_entry(catalogue, code);                                           \
  }

// Each line below defines the formatting constructor and the lookup for a class declared in the
// header, and ties it to its catalogue. A new class needs a line in both places. Pairing a class
// with the wrong table still compiles, but its codes then select other texts, whose conversions
// may not fit the arguments passed.
TALVENOR_DEFINE_EXCEPTION(BitArrayException, BIT_ARRAY_CATALOGUE)
TALVENOR_DEFINE_EXCEPTION(ReaderException, READER_CATALOGUE)
TALVENOR_DEFINE_EXCEPTION(WriterException, WRITER_CATALOGUE)
TALVENOR_DEFINE_EXCEPTION(DescriptorException, DESCRIPTOR_CATALOGUE)
TALVENOR_DEFINE_EXCEPTION(GwaFileException, GWAFILE_CATALOGUE)
TALVENOR_DEFINE_EXCEPTION(ColumnException, COLUMN_CATALOGUE)
TALVENOR_DEFINE_EXCEPTION(FormatterException, FORMATTER_CATALOGUE)
TALVENOR_DEFINE_EXCEPTION(MetaException, META_CATALOGUE)
TALVENOR_DEFINE_EXCEPTION(PlotException, PLOT_CATALOGUE)
TALVENOR_DEFINE_EXCEPTION(AnalyzerException, ANALYZER_CATALOGUE)
TALVENOR_DEFINE_EXCEPTION(AnnotatorException, ANNOTATOR_CATALOGUE)
TALVENOR_DEFINE_EXCEPTION(HarmonizerException, HARMONIZER_CATALOGUE)
TALVENOR_DEFINE_EXCEPTION(Harmonizer2Exception, HARMONIZER2_CATALOGUE)
TALVENOR_DEFINE_EXCEPTION(SelectorException, SELECTOR_CATALOGUE)
TALVENOR_DEFINE_EXCEPTION(SamplerException, SAMPLER_CATALOGUE)
TALVENOR_DEFINE_EXCEPTION(AlleleReferenceException, ALLELE_REFERENCE_CATALOGUE)
TALVENOR_DEFINE_EXCEPTION(AlleleAlignerException, ALLELE_ALIGNER_CATALOGUE)
