/*
 * Brings a delimited table of genetic markers into line with a VCF. index_vcf loads the VCF
 * records into lists per chromosome, sorted by position, and harmonize then streams the table,
 * looks up each marker there and writes the adjusted line plus a log of warnings and changes.
 * Before harmonize can run, the input must be open, process_header must have resolved the five
 * named columns, and the output and log must be open; otherwise it returns without doing anything.
 * Errors travel upwards as Harmonizer2Exception, gaining a message at each level they pass.
 */
#include "harmonizer2.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "../base/platform.h"
#include "../base/text.h"
#include "driver_support.h"
#include "line_output.h"
#include "vcf_reading.h"

using namespace harmonization;

namespace {

const char* const CLASS_NAME = "Harmonizer2";
// Capacity of the single heap buffer that harmonize reuses for each line's rebuilt identifier.
const size_t ID_BUFFER_SIZE = 16777216;
// Size of each of the two blocks, one for the table and one for the log, that harmonize collects
// text in.
const size_t OUTPUT_BUFFER_SIZE = 1 << 20;

// Replacement allele texts; fields point at them until the line is written.
char CODE_R[] = "R", CODE_D[] = "D", CODE_I[] = "I";
// Arrays rather than literals, because fields holds char* and a string literal does not convert to
// that type.
char BASE_A[] = "A", BASE_C[] = "C", BASE_G[] = "G", BASE_T[] = "T";

// Expects upper case. harmonize computes complements for each marker it looks up but reads them
// only when both alleles passed is_base_char, so the 'A' returned for input such as '-' has no
// effect there.
char complement(char base) {
  switch (base) {
    case 'A': return 'T';
    case 'T': return 'A';
    case 'C': return 'G';
    case 'G': return 'C';
    default: return 'A';
  }
}

// Maps a base to static text, so that a field can point at it without allocating and without
// depending on a local variable. Anything other than C, G or T yields "A".
char* base_text(char base) {
  switch (base) {
    case 'C': return BASE_C;
    case 'G': return BASE_G;
    case 'T': return BASE_T;
    default: return BASE_A;
  }
}

// Compares the whole field without regard to case, so "na" and "<del>" count too. classify_alleles
// uses it once at least one allele is not a single character; for two single characters it tests
// '-' and '.' itself.
bool is_deletion_marker(const char* text) {
  return compare_ignore_case(text, ".") == 0 || compare_ignore_case(text, "-") == 0 ||
         compare_ignore_case(text, "NA") == 0 || compare_ignore_case(text, "<DEL>") == 0;
}

bool same(const char* a, const char* b) { return compare_ignore_case(a, b) == 0; }

// What the two allele fields of a line say about the marker.
struct AlleleClass {
  // Check this before the other members: for an unrecognized pair such as AC/GT the type has
  // already been set to 'I'.
  bool recognized = false;
  char type = 0;      // 'S' or 'I'
  // For SNPs this is 'S'. It stays 0 for indels written as sequences or markers, whose direction
  // harmonize takes from the VCF record instead.
  char subtype = 0;   // for coded alleles
  bool coded = false; // R/D/I letters rather than bases
  // Tell which allele is the deletion marker; harmonize needs this to decide which side becomes D
  // when the record's ALT is <DEL>.
  bool m1 = false, m2 = false;
};

// Judges the pair by its spelling alone, without the VCF. Two single characters go through the
// first block, which decides completely; all other pairs are treated as possible indels. The
// lengths must match the texts, since the first characters are read on the strength of them.
AlleleClass classify_alleles(const char* a1, size_t l1, const char* a2, size_t l2) {
  AlleleClass c;
  if (l1 == 1 && l2 == 1) {
    char c1 = upper_char(a1[0]), c2 = upper_char(a2[0]);
    if (is_base_char(c1) && is_base_char(c2)) {
      c.type = 'S';
      c.subtype = 'S';
    } else if ((c1 == 'D' && c2 == 'R') || (c1 == 'R' && c2 == 'D')) {
      c.type = 'I';
      c.subtype = 'D';
      c.coded = true;
    } else if ((c1 == 'I' && c2 == 'R') || (c1 == 'R' && c2 == 'I')) {
      c.type = 'I';
      c.subtype = 'I';
      c.coded = true;
    } else if ((c1 == '-' || c1 == '.') && is_base_char(c2)) {
      // A marker facing one base, such as -/A, is an indel although both fields are one character
      // long.
      c.type = 'I';
      c.m1 = true;
    } else if ((c2 == '-' || c2 == '.') && is_base_char(c1)) {
      c.type = 'I';
      c.m2 = true;
    } else {
      // Reached by pairs such as R/R, D/I or -/-, which leave recognized false.
      return c;
    }
    c.recognized = true;
    return c;
  }
  // At least one allele is not exactly one character long here, so a SNP is ruled out.
  c.type = 'I';
  c.m1 = is_deletion_marker(a1);
  c.m2 = is_deletion_marker(a2);
  bool s1 = !c.m1 && is_acgt_sequence(a1, nullptr);
  bool s2 = !c.m2 && is_acgt_sequence(a2, nullptr);
  // An indel needs a sequence on one side and either a marker or a sequence of another length on
  // the other. A/ACG passes (1 against 3) and NA/A passes, while AC/GT fails for equal lengths and
  // ./<DEL> fails because neither side is a sequence.
  if ((c.m1 && s2) || (s1 && c.m2) || (s1 && s2 && l1 != l2)) c.recognized = true;
  return c;
}

}  // namespace

// The index is the code harmonize passes to add_warning, for example 5 for a position that cannot
// be parsed. Reordering the texts means changing those calls and the order in print_summary.
const char* const Harmonizer2Log::WARNING_NAMES[WARNING_COUNT] = {
    "Chromosome name is not in VCF",
    "Position is not in VCF",
    "Variation type mismatch in input file and VCF",
    "Alleles mismatch in input file and VCF",
    "Strand mismatch in input file and VCF",
    "Position is not numeric in input file",
    "Unrecognized alleles in input file"};

// Indexed by the code given to add_change: 0 for a flip, 1 for recoded alleles, 2 for a new
// identifier.
const char* const Harmonizer2Log::CHANGE_NAMES[CHANGE_COUNT] = {
    "Strand flipped", "Alleles changed", "ID changed"};

Harmonizer2Log::Harmonizer2Log() {
  // calloc matters here: the counters have to start at zero, and nothing else initializes them.
  warnings = (int32_t*)std::calloc(WARNING_COUNT, sizeof(int32_t));
  if (warnings == nullptr)
    throw Harmonizer2Exception("Harmonizer2Log", "Harmonizer2Log()", __LINE__, 2,
                               (int)(WARNING_COUNT * sizeof(int32_t)));
  changes = (int32_t*)std::calloc(CHANGE_COUNT, sizeof(int32_t));
  if (changes == nullptr) {
    // The destructor does not run for an object whose constructor throws, so the first array has
    // to be freed by hand.
    std::free(warnings);
    warnings = nullptr;
    throw Harmonizer2Exception("Harmonizer2Log", "Harmonizer2Log()", __LINE__, 2,
                               (int)(CHANGE_COUNT * sizeof(int32_t)));
  }
}

Harmonizer2Log::~Harmonizer2Log() {
  std::free(warnings);
  std::free(changes);
}

void Harmonizer2Log::print_summary() const {
  // Prints unrecognized alleles (6) ahead of non-numeric positions (5). The list must name each
  // index once: if WARNING_COUNT grew without a new entry here, the missing element would be 0 and
  // the first warning would be printed twice.
  static const int WARNING_ORDER[WARNING_COUNT] = {0, 1, 2, 3, 4, 6, 5};
  platform_printf("WARNINGS:\n");
  for (int i : WARNING_ORDER) platform_printf(" %s: %d\n", WARNING_NAMES[i], warnings[i]);
  platform_printf("CHANGES:\n");
  for (int i = 0; i < CHANGE_COUNT; ++i) platform_printf(" %s: %d\n", CHANGE_NAMES[i], changes[i]);
}

Harmonizer2::~Harmonizer2() {
  // Failure path: flush what was written, release everything, say nothing.
  try { close_log_file(); } catch (...) {}
  // Each close has its own try block, so a failure in one does not keep the others from running,
  // and no exception leaves the destructor, which would terminate the program.
  try { close_output_file(); } catch (...) {}
  try { close_input_file(); } catch (...) {}
  try { close_vcf_file(); } catch (...) {}
  // Closing a reader normally nulls its member first, and both delete and free accept null, so
  // whatever was already released is passed over here.
  delete log_writer;
  delete output_writer;
  delete input_reader;
  delete vcf_reader;
  release_input_names();
  std::free(log_file_name);
  std::free(output_file_name);
  std::free(vcf_file_name);
  std::free(fields);
  std::free(vcf_fields);
  release_index();
}

// The variants in chromosomes point at texts held by alleles and identifiers, so the three are
// dropped together; keeping the first alone would leave dangling pointers.
void Harmonizer2::release_index() {
  chromosomes.release();
  alleles.release();
  identifiers.release();
}

// Frees the header line along with the names. Nulling each pointer makes a second call harmless
// and causes process_header to return early until an input is opened again.
void Harmonizer2::release_input_names() {
  char** names[] = {&input_file_name, &id_column_name, &chr_column_name, &pos_column_name,
                    &first_allele_column_name, &second_allele_column_name, &header};
  for (char** name : names) {
    std::free(*name);
    *name = nullptr;
  }
}

// Stores the column names and opens the reader, but does not look at the header. The column
// indexes become usable only after process_header.
void Harmonizer2::open_input_file(const char* file_name, const char* id_column_name_,
                                  const char* chr_column_name_, const char* pos_column_name_,
                                  const char* first_allele_column_name_,
                                  const char* second_allele_column_name_, char separator_) {
  static const char* METHOD =
      "open_input_file( const char*, const char*, const char*, const char*, const char*, "
      "const char*, char )";
  try {
    // Has to come before the names are stored, because closing the previous input releases those
    // same members.
    if (input_reader != nullptr) close_input_file();
    using E = Harmonizer2Exception;
    take_text<E>(&input_file_name, file_name, "file_name", CLASS_NAME, METHOD);
    take_text<E>(&id_column_name, id_column_name_, "id_column_name", CLASS_NAME, METHOD);
    take_text<E>(&chr_column_name, chr_column_name_, "chr_column_name", CLASS_NAME, METHOD);
    take_text<E>(&pos_column_name, pos_column_name_, "pos_column_name", CLASS_NAME, METHOD);
    take_text<E>(&first_allele_column_name, first_allele_column_name_,
                 "first_allele_column_name", CLASS_NAME, METHOD);
    take_text<E>(&second_allele_column_name, second_allele_column_name_,
                 "second_allele_column_name", CLASS_NAME, METHOD);
    separator = separator_;
    keep_intact(input_file_name);
    input_reader = ReaderFactory::create_for_records(input_file_name);
    input_reader->open();
  } catch (Harmonizer2Exception& e) {
    // A Harmonizer2Exception is extended in place and rethrown as the same object. The handler
    // below copies other exceptions into a new Harmonizer2Exception, so callers can rely on that
    // one type. The same pair of handlers recurs in the methods below.
    e.add_message(CLASS_NAME, METHOD, __LINE__, 3, name_or_null(file_name));
    throw;
  } catch (Exception& e) {
    Harmonizer2Exception wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 3, name_or_null(file_name));
    throw wrapped;
  }
}

void Harmonizer2::close_input_file() {
  static const char* METHOD = "close_input_file()";
  // Copied up front because release_input_names frees the member before close() gets a chance to
  // fail, and the error message still needs the name.
  std::unique_ptr<char, FreeDeleter> name(input_file_name != nullptr ? copy_text(input_file_name)
                                                                     : nullptr);
  try {
    // Ownership moves to a local and the member is nulled before close() runs. If close() throws,
    // the reader is still deleted and no stale pointer remains for the destructor.
    std::unique_ptr<Reader> reader(input_reader);
    input_reader = nullptr;
    release_input_names();
    separator = '\0';
    column_count = 0;
    // Negative means unresolved, which is the state harmonize tests for before it does any work.
    id_column = chr_column = pos_column = first_allele_column = second_allele_column = INT32_MIN;
    // Left until last, so that the object is already in its closed state if this throws.
    if (reader) reader->close();
  } catch (Exception& e) {
    Harmonizer2Exception wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 4, name_or_null(name.get()));
    throw wrapped;
  }
}

void Harmonizer2::open_output_file(const char* file_name, bool gzip) {
  static const char* METHOD = "open_output_file( const char*, bool )";
  try {
    // Reopening closes the earlier writer first, while output_file_name still holds the name its
    // error message would use.
    if (output_writer != nullptr) close_output_file();
    take_text<Harmonizer2Exception>(&output_file_name, file_name, "file_name", CLASS_NAME, METHOD);
    output_writer = open_writer(output_file_name, gzip, intact_files);
  } catch (Exception& e) {
    Harmonizer2Exception wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 3, name_or_null(file_name));
    throw wrapped;
  }
}

// Releases the name on both the normal and the failing path. In the handler it is freed only after
// the message has been built from it.
void Harmonizer2::close_output_file() {
  static const char* METHOD = "close_output_file()";
  try {
    close_writer(&output_writer);
  } catch (Exception& e) {
    Harmonizer2Exception wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 4, name_or_null(output_file_name));
    std::free(output_file_name);
    output_file_name = nullptr;
    throw wrapped;
  }
  std::free(output_file_name);
  output_file_name = nullptr;
}

// Treats file_name as a base: make_file_name is asked for a name with the extension .log, or
// .log.gz when gzip is set, and the result is kept in log_file_name.
void Harmonizer2::open_log_file(const char* file_name, bool gzip) {
  static const char* METHOD = "open_log_file( const char*, bool )";
  try {
    if (log_writer != nullptr) close_log_file();
    if (file_name == nullptr)
      throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 0, "file_name");
    if (*file_name == '\0')
      throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 1, "file_name");
    std::free(log_file_name);
    log_file_name = nullptr;
    if (make_file_name(&log_file_name, nullptr, file_name, gzip ? ".log.gz" : ".log", true) ==
        nullptr)
      throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 18);
    log_writer = open_writer(log_file_name, gzip, intact_files);
  } catch (Exception& e) {
    Harmonizer2Exception wrapped(e);
    // Reports the derived name once it exists; if the failure came earlier, only the name as given
    // is available.
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 3,
                        name_or_null(log_file_name != nullptr ? log_file_name : file_name));
    throw wrapped;
  }
}

void Harmonizer2::close_log_file() {
  static const char* METHOD = "close_log_file()";
  try {
    close_writer(&log_writer);
  } catch (Exception& e) {
    Harmonizer2Exception wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 4, name_or_null(log_file_name));
    std::free(log_file_name);
    log_file_name = nullptr;
    throw wrapped;
  }
  std::free(log_file_name);
  log_file_name = nullptr;
}

// Consumes the first input line and maps the five column names, ignoring case, to zero-based
// indexes. It has to run once after open_input_file, since harmonize takes the next line to be
// data.
void Harmonizer2::process_header() {
  static const char* METHOD = "process_header()";
  input_line_count = 0;
  column_count = 0;
  id_column = chr_column = pos_column = first_allele_column = second_allele_column = INT32_MIN;
  if (input_reader == nullptr || id_column_name == nullptr || chr_column_name == nullptr ||
      pos_column_name == nullptr || first_allele_column_name == nullptr ||
      second_allele_column_name == nullptr)
    return;
  try {
    int length = input_reader->read_line();
    // Covers both an empty first line (0) and an input with no line at all (negative).
    if (length < 1)
      throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 16, 1, input_file_name);
    std::free(header);
    // Taken before tokenize_next works through the line in place, because harmonize later writes
    // this text as the first line of the output.
    header = copy_text(input_reader->line);
    if (header == nullptr) throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 2, length + 1);
    const char* names[] = {id_column_name, chr_column_name, pos_column_name,
                           first_allele_column_name, second_allele_column_name};
    int* columns[] = {&id_column, &chr_column, &pos_column, &first_allele_column,
                      &second_allele_column};
    char* cursor = input_reader->line;
    char* field = nullptr;
    int k = 0;
    // With the header "CHR POS ID A1 A2" split at spaces and those names requested, this gives
    // chromosome 0, position 1, identifier 2, alleles 3 and 4, and a column count of 5.
    while ((field = tokenize_next(&cursor, separator)) != nullptr) {
      for (int i = 0; i < 5; ++i) {
        if (compare_ignore_case(field, names[i]) == 0) {
          *columns[i] = k;
          // One header field fills one role. If the same name is requested for two roles, the
          // second stays negative and is reported below. If a header name occurs twice, the later
          // column wins.
          break;
        }
      }
      ++k;
    }
    // Later also serves as the exact number of fields that harmonize demands of each data line.
    column_count = k;
    for (int i = 0; i < 5; ++i) {
      // The indexes were reset to INT32_MIN above, so a negative value means that no header field
      // carried this name.
      if (*columns[i] < 0)
        throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 17, names[i], input_file_name);
    }
    input_line_count = 1;
  } catch (Harmonizer2Exception& e) {
    e.add_message(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(input_file_name));
    throw;
  } catch (Exception& e) {
    Harmonizer2Exception wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(input_file_name));
    throw wrapped;
  }
}

void Harmonizer2::open_vcf_file(const char* file_name) {
  static const char* METHOD = "open_vcf_file( const char* )";
  try {
    if (file_name == nullptr)
      throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 0, "file_name");
    if (*file_name == '\0')
      throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 1, "file_name");
    // Done after the checks on the argument, so a null or empty name leaves the VCF that is
    // currently open untouched.
    if (vcf_reader != nullptr) close_vcf_file();
    take_text<Harmonizer2Exception>(&vcf_file_name, file_name, "file_name", CLASS_NAME, METHOD);
    vcf_reader = ReaderFactory::create_for_records(vcf_file_name);
    vcf_reader->open();
  } catch (Harmonizer2Exception& e) {
    e.add_message(CLASS_NAME, METHOD, __LINE__, 3, name_or_null(file_name));
    throw;
  } catch (Exception& e) {
    Harmonizer2Exception wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 3, name_or_null(file_name));
    throw wrapped;
  }
}

void Harmonizer2::close_vcf_file() {
  static const char* METHOD = "close_vcf_file()";
  // Takes over the name rather than copying it: the member can be cleared at once while the text
  // survives for a possible error message.
  std::unique_ptr<char, FreeDeleter> name(vcf_file_name);
  vcf_file_name = nullptr;
  vcf_line_count = 0;
  vcf_column_count = 0;
  try {
    std::unique_ptr<Reader> reader(vcf_reader);
    vcf_reader = nullptr;
    if (reader) reader->close();
  } catch (Exception& e) {
    Harmonizer2Exception wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 4, name_or_null(name.get()));
    throw wrapped;
  }
}

// Sets vcf_line_count and vcf_column_count through the pointers. process_vcf_file_data goes on
// counting from the first and checks each record against the second, so this step has to precede
// it.
void Harmonizer2::process_vcf_file_header() {
  static const char* METHOD = "process_vcf_file_header()";
  if (vcf_reader == nullptr) return;
  try {
    validate_vcf_header<Harmonizer2Exception>(vcf_reader, &vcf_line_count, &vcf_column_count,
                                              CLASS_NAME, METHOD);
  } catch (Harmonizer2Exception& e) {
    e.add_message(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(vcf_file_name));
    throw;
  } catch (Exception& e) {
    Harmonizer2Exception wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(vcf_file_name));
    throw wrapped;
  }
}

// Turns the remaining VCF lines into ReferenceVariant entries under their chromosome. Any
// malformed line aborts the load with an exception, whereas records that are merely unsuitable are
// skipped.
void Harmonizer2::process_vcf_file_data() {
  static const char* METHOD = "process_vcf_file_data()";
  if (vcf_reader == nullptr) return;
  try {
    std::free(vcf_fields);
    vcf_fields = (char**)std::malloc(VCF_COLUMN_COUNT * sizeof(char*));
    if (vcf_fields == nullptr)
      throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 2,
                                 (int)(VCF_COLUMN_COUNT * sizeof(char*)));
    int length = 0;
    while ((length = vcf_reader->read_line()) >= 0) {
      // A negative length ends the loop, so zero can only be an empty line. It has not been
      // counted yet, hence the + 1 in the message.
      if (length == 0)
        throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 13, vcf_line_count + 1);
      ++vcf_line_count;
      // The mask is zero once in 65536 lines, which keeps the interrupt check from costing time on
      // each line.
      if ((vcf_line_count & 0xFFFF) == 0) check_user_interrupt();
      int field_count = split_vcf_record(vcf_reader->line, vcf_fields);
      if (field_count < vcf_column_count)
        throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 14, vcf_line_count,
                                   vcf_file_name, field_count, vcf_column_count);
      if (field_count > vcf_column_count)
        throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 15, vcf_line_count,
                                   vcf_file_name, field_count, vcf_column_count);
      size_t ref_length = 0, alt_length = 0;
      bool symbolic_del = false;
      if (!vcf_record_accepted(vcf_fields, false, &ref_length, &alt_length, &symbolic_del))
        continue;
      const char* chrom = vcf_fields[VCF_CHROM];
      ChromosomeVariants* variants = chromosomes.find(chrom);
      if (variants == nullptr) {
        size_t requested = 0;
        // The chromosome is entered before the record's type is known. One whose records are all
        // skipped below still exists with no variants, so its markers get the position warning and
        // not the chromosome warning.
        variants = chromosomes.insert(chrom, &requested);
        if (variants == nullptr)
          throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 2, (int)requested);
      }
      ReferenceVariant variant;
      if (!parse_vcf_position(vcf_fields[VCF_POS], &variant.position))
        throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 20, vcf_fields[VCF_POS],
                                   vcf_line_count, vcf_file_name);
      size_t id_length = std::strlen(vcf_fields[VCF_ID]);
      // Classifies by length: A/G is a SNP, ACG/A a deletion and A/ACG an insertion. symbolic_del
      // is tested ahead of the insertion branch, because the length of the text <DEL> says nothing
      // about the size of the event.
      if (ref_length == 1 && alt_length == 1) {
        variant.type = 'S';
        variant.subtype = 'S';
      } else if (symbolic_del || ref_length > alt_length) {
        variant.type = 'I';
        variant.subtype = 'D';
      } else if (alt_length > ref_length) {
        variant.type = 'I';
        variant.subtype = 'I';
      } else {
        continue;  // equal lengths above one: neither SNP nor indel
      }
      // The fields point into the reader's line, which the next read replaces. The texts therefore
      // move into identifiers and alleles, and the variant keeps only pointers to them.
      variant.id = identifiers.copy(vcf_fields[VCF_ID], id_length);
      if (variant.id == nullptr)
        throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 2, (int)(id_length + 1));
      variant.ref = alleles.intern(vcf_fields[VCF_REF], ref_length);
      if (variant.ref == nullptr)
        throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 2, (int)(ref_length + 1));
      variant.alt = alleles.intern(vcf_fields[VCF_ALT], alt_length);
      if (variant.alt == nullptr)
        throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 2, (int)(alt_length + 1));
      size_t requested = 0;
      if (!variants->append(variant, &requested))
        throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 19, (int)requested);
    }
    // If an exception skips this, the array stays in the member and is freed by the next call or
    // by the destructor.
    std::free(vcf_fields);
    vcf_fields = nullptr;
    // Sorting waits until the whole file is loaded, so the VCF itself need not be in order.
    // harmonize depends on it: it looks up the first record at a position and walks on through its
    // neighbours.
    for (auto& entry : chromosomes.chromosomes) entry.second->sort_by_position();
  } catch (Harmonizer2Exception& e) {
    e.add_message(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(vcf_file_name));
    throw;
  } catch (Exception& e) {
    Harmonizer2Exception wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(vcf_file_name));
    throw wrapped;
  }
}

void Harmonizer2::index_vcf(const char* file_name) {
  static const char* METHOD = "index_vcf( const char* )";
  try {
    if (file_name == nullptr)
      throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 0, "file_name");
    if (*file_name == '\0')
      throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 1, "file_name");
    // Replaces the earlier index rather than adding to it. The argument checks come first so that
    // a bad name keeps the old index; a failure after this point leaves an empty or partly filled
    // one.
    release_index();
    open_vcf_file(file_name);
    process_vcf_file_header();
    process_vcf_file_data();
    // The index holds its own copies of the texts, so the reader is no longer needed once loading
    // is done.
    close_vcf_file();
  } catch (Harmonizer2Exception& e) {
    e.add_message(CLASS_NAME, METHOD, __LINE__, 7);
    throw;
  } catch (Exception& e) {
    Harmonizer2Exception wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 7);
    throw wrapped;
  }
}

// Handles one input line at a time: find the chromosome, parse the position, classify the alleles,
// pick a VCF record, then adjust the alleles and identifier. With flip, SNPs on the opposite
// strand are converted instead of being warned about; with drop, lines without a matching record
// are left out of the output.
void Harmonizer2::harmonize(bool flip, bool drop, Harmonizer2Log* log) {
  static const char* METHOD = "harmonize( bool )";
  if (input_reader == nullptr || output_writer == nullptr || log_writer == nullptr ||
      log == nullptr)
    return;
  if (id_column < 0 || chr_column < 0 || pos_column < 0 || first_allele_column < 0 ||
      second_allele_column < 0)
    return;
  try {
    std::free(fields);
    // The size cannot be zero: the five roles each took a column of their own in process_header,
    // so column_count is at least 5.
    fields = (char**)std::malloc((size_t)column_count * sizeof(char*));
    if (fields == nullptr)
      throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 2,
                                 (int)((size_t)column_count * sizeof(char*)));
    std::unique_ptr<size_t[], FreeDeleter> lengths(
        (size_t*)std::malloc((size_t)column_count * sizeof(size_t)));
    if (!lengths)
      throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 2,
                                 (int)((size_t)column_count * sizeof(size_t)));
    std::unique_ptr<char, FreeDeleter> id_buffer((char*)std::malloc(ID_BUFFER_SIZE));
    if (!id_buffer) throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 2, (int)ID_BUFFER_SIZE);
    std::unique_ptr<char, FreeDeleter> out_space((char*)std::malloc(OUTPUT_BUFFER_SIZE));
    std::unique_ptr<char, FreeDeleter> log_space((char*)std::malloc(OUTPUT_BUFFER_SIZE));
    if (!out_space || !log_space)
      throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 2, (int)OUTPUT_BUFFER_SIZE);
    OutputBuffer out(output_writer, out_space.get(), OUTPUT_BUFFER_SIZE);
    OutputBuffer log_out(log_writer, log_space.get(), OUTPUT_BUFFER_SIZE);
    out.text(header).text("\n");

    int length = 0;
    while ((length = input_reader->read_line()) >= 0) {
      if (length == 0)
        throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 21, input_line_count + 1,
                                   input_file_name);
      ++input_line_count;
      if ((input_line_count & 0xFFFF) == 0) check_user_interrupt();
      // The fields point into the reader's line and lengths runs parallel to them. write_fields
      // receives both, so any code that replaces a field must update its length as well.
      int field_count = split_fields(input_reader->line, (size_t)length, separator, fields,
                                     lengths.get(), column_count);
      if (field_count < column_count)
        throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 14, input_line_count,
                                   input_file_name, field_count, column_count);
      if (field_count > column_count)
        throw Harmonizer2Exception(CLASS_NAME, METHOD, __LINE__, 15, input_line_count,
                                   input_file_name, field_count, column_count);

      const unsigned line = (unsigned)input_line_count;
      const char* id = fields[id_column];
      // The trimmed text is stored back, so the output carries it even if the marker finds no
      // match.
      char* chr = fields[chr_column] = trim_field(fields[chr_column], &lengths[chr_column]);
      const char* pos_text = fields[pos_column];
      const ReferenceVariant* matched = nullptr;
      // Starts a warning line in the log and returns the buffer, so that each check only has to
      // append its own details.
      auto warning = [&]() -> OutputBuffer& {
        return log_out.text("Line ").number(line).text(": (WARNING) ");
      };
      // Runs once; the loop form lets a failed check leave with break while matched is still null.
      // Each warning is followed by such a break, so a line is counted under one warning at most:
      // an unknown chromosome hides a bad position on the same line.
      do {
        const char* panel_name = nullptr;
        ChromosomeVariants* variants = chromosomes.find_spelled(chr, &panel_name);
        // Only noted: the log and the new identifier go on using chr as the input spells it.
        if (panel_name != nullptr) spellings.note(chr, panel_name);
        if (variants == nullptr) {
          warning().text("Chromosome of ").text(id).text(" at ").text(chr).text(":")
              .text(pos_text).text(" is not in VCF.\n");
          log->add_warning(0);
          break;
        }
        uint64_t position = 0;
        if (!parse_leading_unsigned(pos_text, &position)) {
          warning().text("Position ").text(pos_text).text(" of ").text(id)
              .text(" can't be parsed to integer.\n");
          log->add_warning(5);
          break;
        }
        char* a1 = fields[first_allele_column] =
            trim_field(fields[first_allele_column], &lengths[first_allele_column]);
        char* a2 = fields[second_allele_column] =
            trim_field(fields[second_allele_column], &lengths[second_allele_column]);
        AlleleClass alleles_class =
            classify_alleles(a1, lengths[first_allele_column], a2, lengths[second_allele_column]);
        if (!alleles_class.recognized) {
          warning().text("Alleles ").text(a1).text("/").text(a2).text(" of ").text(id)
              .text(" at ").text(chr).text(":").text(pos_text)
              .text(" don't match any variation type.\n");
          log->add_warning(6);
          break;
        }
        // Yields the index of the first record at this position, or count if there is none. The
        // hint is stored with the chromosome, so it carries over from one input line to the next.
        uint32_t first = variants->find_position(position, &variants->hint);
        if (first == variants->count) {
          warning().text("Position ").text(chr).text(":").text(pos_text).text(" of ").text(id)
              .text(" is not in VCF.\n");
          log->add_warning(1);
          break;
        }
        const char type = alleles_class.type;
        const char c1 = upper_char(a1[0]), c2 = upper_char(a2[0]);
        const char k1 = complement(c1), k2 = complement(c2);
        // Remembers the first record that would fit after a strand flip, in case no direct match
        // turns up.
        const ReferenceVariant* other_strand = nullptr;
        char* new_a1 = nullptr;
        char* new_a2 = nullptr;
        // Separates two outcomes when nothing matches: no record of this type at the position
        // (warning 2), or one of the right type with other alleles (warning 3).
        bool right_type_seen = false;
        // Several records may share a position. Sorting has made them adjacent, so the scan stops
        // at the first different position.
        for (uint32_t i = first; i < variants->count && variants->variants[i].position ==
                                                            variants->variants[first].position;
             ++i) {
          const ReferenceVariant& v = variants->variants[i];
          if (v.type != type) continue;
          right_type_seen = true;
          if (type == 'S') {
            char r = v.ref[0], a = v.alt[0];
            // Either order counts as a match and the input order is kept: G/A matches a record
            // with REF A and ALT G without any change. A pair such as A/T is its own complement in
            // reverse, so it always matches here and never needs a flip.
            if ((r == c1 && a == c2) || (r == c2 && a == c1)) {
              matched = &v;
              break;
            }
            // An exact record later at this position wins over a strand flip.
            if (other_strand == nullptr && ((r == k1 && a == k2) || (r == k2 && a == k1)))
              other_strand = &v;
            continue;
          }
          // R/D and R/I carry no sequence to compare, so the first record of the same direction is
          // taken and the letters stay as they are.
          if (alleles_class.coded) {
            if (v.subtype == alleles_class.subtype) {
              matched = &v;
              break;
            }
            continue;
          }
          // The record has no ALT sequence, so the input must show a marker on one side and the
          // REF text on the other. For ACG/<DEL>, the input ACG/- becomes R/D and -/ACG becomes
          // D/R.
          if (same(v.alt, "<DEL>")) {
            if (alleles_class.m2 && same(v.ref, a1)) {
              new_a1 = CODE_R;
              new_a2 = CODE_D;
            } else if (alleles_class.m1 && same(v.ref, a2)) {
              new_a1 = CODE_D;
              new_a2 = CODE_R;
            } else {
              continue;
            }
          } else if (same(v.ref, a1) && same(v.alt, a2)) {
            // The letters follow the input's order, not that of the VCF. With REF A and ALT ACG,
            // the input A/ACG becomes R/I and ACG/A becomes I/R.
            new_a1 = CODE_R;
            new_a2 = v.subtype == 'D' ? CODE_D : CODE_I;
          } else if (same(v.ref, a2) && same(v.alt, a1)) {
            new_a1 = v.subtype == 'D' ? CODE_D : CODE_I;
            new_a2 = CODE_R;
          } else {
            continue;
          }
          matched = &v;
          break;
        }
        if (matched == nullptr && other_strand != nullptr) {
          // matched stays null in this case, so the line counts as unmatched and drop removes it.
          if (!flip) {
            warning().text("Strand of ").text(id).text(" at ").text(chr).text(":")
                .text(pos_text).text(" doesn't match strand in VCF.\n");
            log->add_warning(4);
            break;
          }
          log_out.text("Line ").number(line).text(": Strand of ").text(id).text(" at ").text(chr)
              .text(":").text(pos_text).text(" flipped.\n");
          log->add_change(0);
          // Each allele is complemented where it stands: T/C against a record A/G becomes A/G, and
          // C/T becomes G/A.
          fields[first_allele_column] = base_text(k1);
          fields[second_allele_column] = base_text(k2);
          lengths[first_allele_column] = lengths[second_allele_column] = 1;
          matched = other_strand;
        }
        if (matched == nullptr) {
          if (right_type_seen) {
            warning().text("Alleles ").text(a1).text("/").text(a2).text(" of ").text(id)
                .text(" at ").text(chr).text(":").text(pos_text)
                .text(" don't match alleles in VCF.\n");
            log->add_warning(3);
          } else {
            warning().text("Type of ").text(id).text(" at ").text(chr).text(":").text(pos_text)
                .text(" doesn't match type in VCF.\n");
            log->add_warning(2);
          }
          break;
        }
        if (new_a1 != nullptr) {
          log_out
              .text("Line ").number(line).text(": Alleles ").text(a1).text("/").text(a2)
              .text(" of ").text(id).text(" at ").text(chr).text(":").text(pos_text)
              .text(" changed to ").text(new_a1).text("/").text(new_a2).text(".\n");
          log->add_change(1);
          fields[first_allele_column] = new_a1;
          fields[second_allele_column] = new_a2;
          lengths[first_allele_column] = lengths[second_allele_column] = 1;
        }
        const char* type_text = matched->type == 'S' ? "SNP" : "INDEL";
        size_t id_length = format_identifier(id_buffer.get(), ID_BUFFER_SIZE, chr,
                                             lengths[chr_column], matched->position, type_text);
        // Zero means no identifier was produced, so snprintf builds one of the form 1:12345:SNP.
        // It cuts the text at the buffer size, which is why the length is measured afterwards and
        // not taken from its return value.
        if (id_length == 0) {
          std::snprintf(id_buffer.get(), ID_BUFFER_SIZE, "%s:%lu:%s", chr,
                        (unsigned long)matched->position, type_text);
          id_length = std::strlen(id_buffer.get());
        }
        // The comparison is exact, including case and surrounding spaces, so an identifier that
        // already agrees is neither logged nor counted.
        if (std::strcmp(id_buffer.get(), id) != 0) {
          log_out
              .text("Line ").number(line).text(": ").text(id).text(" changed to ")
              .text(id_buffer.get()).text(".\n");
          log->add_change(2);
          // The buffer is reused for the next marker, so the line has to be written before the
          // loop continues.
          fields[id_column] = id_buffer.get();
          lengths[id_column] = id_length;
        }
      } while (false);
      // Without drop, an unmatched line is still written, with its own identifier and with its
      // alleles unchanged apart from trimming.
      if (matched != nullptr || !drop)
        write_fields(&out, fields, lengths.get(), column_count, separator);
    }
    // Pushes out the remaining text while out_space and log_space, which the two buffers write
    // from, are still allocated.
    out.flush();
    log_out.flush();
    std::free(fields);
    fields = nullptr;
  } catch (Harmonizer2Exception& e) {
    e.add_message(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(input_file_name));
    throw;
  } catch (Exception& e) {
    Harmonizer2Exception wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(input_file_name));
    throw wrapped;
  }
}
