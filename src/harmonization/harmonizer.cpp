/*
 * Matches the lines of a delimited result file to the variants of a VCF panel, rewriting
 * identifiers and indel alleles and logging changes and mismatches. index_map reads the panel into
 * per-chromosome variants whose texts live in `texts`, so the panel file can be closed before the
 * pass. run then splits one line at a time into `fields`, lets resolve_line pick a variant and
 * recode alleles in place, and writes the line with a CHR:POS:TYPE identifier. Input, output and
 * log must be open and process_header done before the pass, or run returns without doing anything.
 */
#include "harmonizer.h"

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

const char* const CLASS_NAME = "Harmonizer";
// One scratch buffer of 16 MiB serves a line twice: resolve_line splits a copy of the old
// identifier in it, then run formats the new identifier over it. The pieces of the first use are
// dead by then.
const size_t ID_BUFFER_SIZE = 16777216;
const size_t OUTPUT_BUFFER_SIZE = 1 << 20;

// Arrays rather than literals because `fields` holds char*. They have static storage, so a field
// may point at them until the line is written.
char CODE_R[] = "R", CODE_D[] = "D", CODE_I[] = "I";

bool same(const char* a, const char* b) { return compare_ignore_case(a, b) == 0; }

bool is_base(const char* text) {
  return same(text, "A") || same(text, "C") || same(text, "G") || same(text, "T");
}

bool is_sequence(const char* text) { return is_acgt_sequence(text, nullptr); }

// Spellings of an absent allele, accepted for merged_del identifiers only.
bool is_deletion_marker(const char* text) {
  return std::strcmp(text, "-") == 0 || std::strcmp(text, ".") == 0 || same(text, "NA");
}

bool is_pair(const char* a1, const char* a2, const char* x, const char* y) {
  return (same(a1, x) && same(a2, y)) || (same(a1, y) && same(a2, x));
}

// One side must be the reference code: D/R and R/I pass in either order, D/I does not.
bool is_coded_pair(const char* a1, const char* a2) {
  return is_pair(a1, a2, "D", "R") || is_pair(a1, a2, "I", "R");
}

// Candidates are a run of equal keys around a found element; `at(j)` gives
// the variant of element j, or nullptr when j is outside the run.
template <class At>
const ReferenceVariant* first_of_type(uint32_t found, char type, At at) {
  // The search may land anywhere inside a run of equal keys, so the scan goes down from there
  // first and then up. The signed 64-bit counter can pass below 0 and end the loop; a uint32_t
  // would wrap round.
  for (int64_t j = found; j >= 0; --j) {
    const ReferenceVariant* v = at((uint32_t)j);
    if (v == nullptr) break;
    if (v->type == type) return v;
  }
  // 64 bits again, so that the counter can exceed UINT32_MAX and the loop ends even if the run
  // reaches the last index.
  for (uint64_t j = (uint64_t)found + 1; j <= UINT32_MAX; ++j) {
    const ReferenceVariant* v = at((uint32_t)j);
    if (v == nullptr) break;
    if (v->type == type) return v;
  }
  return nullptr;
}

// Allele matching of an indel sequence pair. Every candidate is examined
// before a mismatch is reported, whichever equal element the search reached.
template <class At>
const ReferenceVariant* match_alleles(uint32_t found, const char* a1, const char* a2, At at,
                                      bool* swapped, bool* right_type_seen) {
  *right_type_seen = false;
  // The type is tested first because 'S' variants carry null ref and alt texts, which must not
  // reach same(). `swapped` is set only on a match; right_type_seen records an indel whose alleles
  // differ, which lets the caller choose between its two warnings.
  auto test = [&](const ReferenceVariant* v) {
    if (v->type != 'I') return false;
    if (same(v->ref, a1) && same(v->alt, a2)) {
      *swapped = false;
      return true;
    }
    // Here a1 is the panel's ALT: for a line AT/A and a panel record A>AT, this branch matches and
    // swapped becomes true.
    if (same(v->ref, a2) && same(v->alt, a1)) {
      *swapped = true;
      return true;
    }
    *right_type_seen = true;
    return false;
  };
  for (int64_t j = found; j >= 0; --j) {
    const ReferenceVariant* v = at((uint32_t)j);
    if (v == nullptr) break;
    if (test(v)) return v;
  }
  for (uint64_t j = (uint64_t)found + 1; j <= UINT32_MAX; ++j) {
    const ReferenceVariant* v = at((uint32_t)j);
    if (v == nullptr) break;
    if (test(v)) return v;
  }
  return nullptr;
}

}  // namespace

// A destructor must not let an exception out, so each close has its own try and a failure in one
// still lets the next run.
Harmonizer::~Harmonizer() {
  try { close_log_file(); } catch (...) {}
  try { close_output_file(); } catch (...) {}
  try { close_input_file(); } catch (...) {}
  try { close_map_file(); } catch (...) {}
  // The close methods clear these pointers before anything can throw, so the deletes normally meet
  // null.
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
  // The variants point into `texts`, so they go first and the texts after them.
  chromosomes.release();
  texts.release();
}

// Also frees the saved header line. Resetting each pointer to null makes a second call harmless,
// which the destructor relies on after close_input_file.
void Harmonizer::release_input_names() {
  char** names[] = {&input_file_name, &chr_column_name, &id_column_name,
                    &ref_allele_column_name, &nonref_allele_column_name, &header};
  for (char** name : names) {
    std::free(*name);
    *name = nullptr;
  }
}

void Harmonizer::open_input_file(const char* file_name, const char* chr_column_name_,
                                 const char* id_column_name_, const char* ref_allele_column_name_,
                                 const char* nonref_allele_column_name_, char separator_) {
  static const char* METHOD =
      "open_input_file( const char*, const char*, const char*, const char*, const char*, char )";
  try {
    // The previous input is closed before the new arguments are checked, so a bad argument leaves
    // no input open.
    if (input_reader != nullptr) close_input_file();
    using E = HarmonizerException;
    take_text<E>(&input_file_name, file_name, "file_name", CLASS_NAME, METHOD);
    take_text<E>(&chr_column_name, chr_column_name_, "chr_column_name", CLASS_NAME, METHOD);
    take_text<E>(&id_column_name, id_column_name_, "id_column_name", CLASS_NAME, METHOD);
    take_text<E>(&ref_allele_column_name, ref_allele_column_name_, "ref_allele_column_name",
                 CLASS_NAME, METHOD);
    take_text<E>(&nonref_allele_column_name, nonref_allele_column_name_,
                 "nonref_allele_column_name", CLASS_NAME, METHOD);
    separator = separator_;
    // open_writer compares names against this list, so the input has to be opened before the
    // output and the log for the comparison to cover it.
    keep_intact(input_file_name);
    input_reader = ReaderFactory::create_for_records(input_file_name);
    input_reader->open();
  } catch (HarmonizerException& e) {
    // An exception of this class gets one more record and is rethrown as it is; other kinds are
    // first converted, so callers see a HarmonizerException either way.
    e.add_message(CLASS_NAME, METHOD, __LINE__, 3, name_or_null(file_name));
    throw;
  } catch (Exception& e) {
    HarmonizerException wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 3, name_or_null(file_name));
    throw wrapped;
  }
}

void Harmonizer::close_input_file() {
  static const char* METHOD = "close_input_file()";
  // A copy is taken because release_input_names frees the original before close() can fail and
  // need the name for its message.
  std::unique_ptr<char, FreeDeleter> name(input_file_name != nullptr ? copy_text(input_file_name)
                                                                     : nullptr);
  try {
    // The local owner deletes the reader even when close() throws. The member is cleared at once,
    // so the object counts as closed whatever happens next.
    std::unique_ptr<Reader> reader(input_reader);
    input_reader = nullptr;
    release_input_names();
    separator = '\0';
    column_count = 0;
    // Negative columns make run return early until process_header has found them again.
    chr_column = id_column = ref_allele_column = nonref_allele_column = INT32_MIN;
    if (reader) reader->close();
  } catch (Exception& e) {
    HarmonizerException wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 4, name_or_null(name.get()));
    throw wrapped;
  }
}

void Harmonizer::open_output_file(const char* file_name, bool gzip) {
  static const char* METHOD = "open_output_file( const char*, bool )";
  try {
    if (output_writer != nullptr) close_output_file();
    take_text<HarmonizerException>(&output_file_name, file_name, "file_name", CLASS_NAME, METHOD);
    // Runs after take_text, so the intact-file check sees the stored name; a refused name arrives
    // in the catch below like a failed open.
    output_writer = open_writer(output_file_name, gzip, intact_files);
  } catch (Exception& e) {
    HarmonizerException wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 3, name_or_null(file_name));
    throw wrapped;
  }
}

void Harmonizer::close_output_file() {
  static const char* METHOD = "close_output_file()";
  // Ownership moves to the local, which keeps the name alive for the error message and frees it on
  // both ways out.
  std::unique_ptr<char, FreeDeleter> name(output_file_name);
  output_file_name = nullptr;
  try {
    close_writer(&output_writer);
  } catch (Exception& e) {
    HarmonizerException wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 4, name_or_null(name.get()));
    throw wrapped;
  }
}

void Harmonizer::open_log_file(const char* file_name, bool gzip) {
  static const char* METHOD = "open_log_file( const char*, bool )";
  try {
    if (log_writer != nullptr) close_log_file();
    if (file_name == nullptr) throw HarmonizerException(CLASS_NAME, METHOD, __LINE__, 0, "file_name");
    if (*file_name == '\0') throw HarmonizerException(CLASS_NAME, METHOD, __LINE__, 1, "file_name");
    std::free(log_file_name);
    // Cleared before the name is built, so that a failure does not leave a freed pointer behind
    // and the catch below can fall back to file_name.
    log_file_name = nullptr;
    if (make_file_name(&log_file_name, nullptr, file_name, gzip ? ".log.gz" : ".log", true) ==
        nullptr)
      throw HarmonizerException(CLASS_NAME, METHOD, __LINE__, 18);
    log_writer = open_writer(log_file_name, gzip, intact_files);
  } catch (Exception& e) {
    HarmonizerException wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 3,
                        name_or_null(log_file_name != nullptr ? log_file_name : file_name));
    throw wrapped;
  }
}

void Harmonizer::close_log_file() {
  static const char* METHOD = "close_log_file()";
  std::unique_ptr<char, FreeDeleter> name(log_file_name);
  log_file_name = nullptr;
  try {
    close_writer(&log_writer);
  } catch (Exception& e) {
    HarmonizerException wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 4, name_or_null(name.get()));
    throw wrapped;
  }
}

// Reads the first line of the input, so it must run once after open_input_file and before run. A
// header such as CHR, SNP, A1, A2 with those four names requested gives columns 0, 1, 2, 3 and a
// column_count of 4.
void Harmonizer::process_header() {
  static const char* METHOD = "process_header()";
  if (input_reader == nullptr || chr_column_name == nullptr || id_column_name == nullptr) return;
  try {
    column_count = 0;
    // Reset first, so that a name not found in this header stays negative instead of keeping an
    // index from an earlier one.
    chr_column = id_column = ref_allele_column = nonref_allele_column = INT32_MIN;
    int length = input_reader->read_line();
    if (length < 1) throw HarmonizerException(CLASS_NAME, METHOD, __LINE__, 16, 1, input_file_name);
    std::free(header);
    // The line is saved whole before the loop below cuts it into fields; run writes this copy as
    // the output's header.
    header = copy_text(input_reader->line);
    if (header == nullptr) throw HarmonizerException(CLASS_NAME, METHOD, __LINE__, 2, length + 1);
    const char* names[] = {chr_column_name, id_column_name, ref_allele_column_name,
                           nonref_allele_column_name};
    int* columns[] = {&chr_column, &id_column, &ref_allele_column, &nonref_allele_column};
    char* cursor = input_reader->line;
    char* field = nullptr;
    int k = 0;
    while ((field = tokenize_next(&cursor, separator)) != nullptr) {
      for (int i = 0; i < 4; ++i) {
        // Names match without regard to case. A field is given to the first requested name it
        // equals, so two requests for the same column leave the second one missing; if a heading
        // occurs twice, the later column wins.
        if (names[i] != nullptr && compare_ignore_case(field, names[i]) == 0) {
          *columns[i] = k;
          break;
        }
      }
      ++k;
    }
    column_count = k;
    // When several columns are missing, the one reported is the first in this order: the two
    // alleles, then chromosome, then identifier.
    const int check_order[] = {2, 3, 0, 1};
    for (int i : check_order) {
      if (*columns[i] < 0)
        throw HarmonizerException(CLASS_NAME, METHOD, __LINE__, 17, name_or_null(names[i]),
                                  input_file_name);
    }
  } catch (HarmonizerException& e) {
    e.add_message(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(input_file_name));
    throw;
  } catch (Exception& e) {
    HarmonizerException wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(input_file_name));
    throw wrapped;
  }
}

void Harmonizer::open_map_file(const char* file_name) {
  static const char* METHOD = "open_map_file( const char* )";
  try {
    // Checked before the open panel is closed, so a null or empty name leaves the current panel as
    // it was.
    if (file_name == nullptr) throw HarmonizerException(CLASS_NAME, METHOD, __LINE__, 0, "file_name");
    if (*file_name == '\0') throw HarmonizerException(CLASS_NAME, METHOD, __LINE__, 1, "file_name");
    if (vcf_reader != nullptr) close_map_file();
    take_text<HarmonizerException>(&vcf_file_name, file_name, "file_name", CLASS_NAME, METHOD);
    vcf_reader = ReaderFactory::create_for_records(vcf_file_name);
    vcf_reader->open();
  } catch (HarmonizerException& e) {
    e.add_message(CLASS_NAME, METHOD, __LINE__, 3, name_or_null(file_name));
    throw;
  } catch (Exception& e) {
    HarmonizerException wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 3, name_or_null(file_name));
    throw wrapped;
  }
}

// Closes the file and resets its counters but leaves `chromosomes` and `texts` alone; the index
// has to outlive the panel file.
void Harmonizer::close_map_file() {
  static const char* METHOD = "close_map_file()";
  std::unique_ptr<char, FreeDeleter> name(vcf_file_name);
  vcf_file_name = nullptr;
  vcf_line_count = 0;
  vcf_column_count = 0;
  try {
    std::unique_ptr<Reader> reader(vcf_reader);
    vcf_reader = nullptr;
    if (reader) reader->close();
  } catch (Exception& e) {
    HarmonizerException wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 4, name_or_null(name.get()));
    throw wrapped;
  }
}

// Leaves the reader at the first data record and sets the two counts that process_map_file_data
// continues from: lines read so far and columns expected.
void Harmonizer::process_map_file_header() {
  static const char* METHOD = "process_map_file_header()";
  if (vcf_reader == nullptr) return;
  try {
    validate_vcf_header<HarmonizerException>(vcf_reader, &vcf_line_count, &vcf_column_count,
                                             CLASS_NAME, METHOD);
  } catch (HarmonizerException& e) {
    e.add_message(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(vcf_file_name));
    throw;
  } catch (Exception& e) {
    HarmonizerException wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(vcf_file_name));
    throw wrapped;
  }
}

// The INFO element VT decides the type; without one, the allele lengths do.
static char map_variant_type(char* info, size_t ref_length, size_t alt_length) {
  // Splitting cuts `info` in place, so the caller must be done with that field. The first element
  // beginning with VT, in either case, settles the type: "AC=2; VT=snp" gives 'S', while VT=INDEL
  // gives 'I' even for A and G.
  char* cursor = info;
  char* element = nullptr;
  while (info != nullptr && (element = tokenize_next(&cursor, ';')) != nullptr) {
    while (is_blank_char(*element)) ++element;
    if (compare_ignore_case_n(element, "VT", 2) != 0) continue;
    char* equals = std::strchr(element, '=');
    // A VT element without a value counts as an indel.
    if (equals == nullptr) return 'I';
    size_t length = std::strlen(equals + 1);
    return same(trim_field(equals + 1, &length), "SNP") ? 'S' : 'I';
  }
  // Without VT, A>G is 'S' and both A>AT and AT>GC are 'I', since equal lengths above 1 are not
  // single bases.
  return ref_length == 1 && alt_length == 1 ? 'S' : 'I';
}

// Adds each accepted record to its chromosome, then sorts and indexes. The lookups of resolve_line
// depend on that last step, so the index is unusable if this method throws part-way.
void Harmonizer::process_map_file_data() {
  static const char* METHOD = "process_map_file_data()";
  using E = HarmonizerException;
  if (vcf_reader == nullptr) return;
  try {
    std::free(vcf_fields);
    vcf_fields = (char**)std::malloc(VCF_COLUMN_COUNT * sizeof(char*));
    if (vcf_fields == nullptr)
      throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)(VCF_COLUMN_COUNT * sizeof(char*)));
    int length = 0;
    while ((length = vcf_reader->read_line()) >= 0) {
      // A negative length ends the file; zero is an empty line and is refused, even as the last
      // one. The count has not been raised yet, hence the + 1.
      if (length == 0) throw E(CLASS_NAME, METHOD, __LINE__, 13, vcf_line_count + 1);
      ++vcf_line_count;
      if ((vcf_line_count & 0xFFFF) == 0) check_user_interrupt();
      int field_count = split_vcf_record(vcf_reader->line, vcf_fields);
      if (field_count < vcf_column_count)
        throw E(CLASS_NAME, METHOD, __LINE__, 14, vcf_line_count, vcf_file_name, field_count,
                vcf_column_count);
      if (field_count > vcf_column_count)
        throw E(CLASS_NAME, METHOD, __LINE__, 15, vcf_line_count, vcf_file_name, field_count,
                vcf_column_count);
      size_t ref_length = 0, alt_length = 0;
      bool symbolic_del = false;
      // Rejected records are skipped here, after the column checks, so a malformed record fails
      // the load even if the filters would have dropped it.
      if (!vcf_record_accepted(vcf_fields, true, &ref_length, &alt_length, &symbolic_del))
        continue;
      const char* chrom = vcf_fields[VCF_CHROM];
      ChromosomeVariants* variants = chromosomes.find(chrom);
      if (variants == nullptr) {
        size_t requested = 0;
        variants = chromosomes.insert(chrom, &requested);
        if (variants == nullptr) throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)requested);
      }
      ReferenceVariant variant;
      if (!parse_vcf_position(vcf_fields[VCF_POS], &variant.position))
        throw E(CLASS_NAME, METHOD, __LINE__, 20, vcf_fields[VCF_POS], vcf_line_count,
                vcf_file_name);
      // The fields point into the reader's line, which the next read replaces, so texts that must
      // last are copied into `texts`.
      size_t id_length = std::strlen(vcf_fields[VCF_ID]);
      variant.id = texts.copy(vcf_fields[VCF_ID], id_length);
      if (variant.id == nullptr) throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)(id_length + 1));
      variant.type = map_variant_type(vcf_fields[VCF_INFO], ref_length, alt_length);
      variant.subtype = variant.type;
      variant.ref = nullptr;
      variant.alt = nullptr;
      // Alleles are kept for indels only, because match_alleles compares no others; this saves
      // memory for single-base variants.
      if (variant.type == 'I') {
        variant.ref = texts.copy(vcf_fields[VCF_REF], ref_length);
        if (variant.ref == nullptr) throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)(ref_length + 1));
        variant.alt = texts.copy(vcf_fields[VCF_ALT], alt_length);
        if (variant.alt == nullptr) throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)(alt_length + 1));
      }
      size_t requested = 0;
      if (!variants->append(variant, &requested))
        throw E(CLASS_NAME, METHOD, __LINE__, 19, (int)requested);
    }
    std::free(vcf_fields);
    vcf_fields = nullptr;
    // Sorting has to come first: the identifier index refers to variants by their place in the
    // array, and a later sort would make those places wrong.
    for (auto& entry : chromosomes.chromosomes) {
      entry.second->sort_by_position();
      size_t requested = 0;
      if (!entry.second->build_id_index(&requested))
        throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)requested);
    }
  } catch (HarmonizerException& e) {
    e.add_message(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(vcf_file_name));
    throw;
  } catch (Exception& e) {
    HarmonizerException wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(vcf_file_name));
    throw wrapped;
  }
}

// Replaces the whole index. The name is checked before the old index is released, so a null or
// empty name keeps it; a failure after that leaves the index empty or partial.
void Harmonizer::index_map(const char* file_name) {
  static const char* METHOD = "index_map( const char* )";
  try {
    if (file_name == nullptr) throw HarmonizerException(CLASS_NAME, METHOD, __LINE__, 0, "file_name");
    if (*file_name == '\0') throw HarmonizerException(CLASS_NAME, METHOD, __LINE__, 1, "file_name");
    chromosomes.release();
    texts.release();
    open_map_file(file_name);
    process_map_file_header();
    process_map_file_data();
    close_map_file();
  } catch (HarmonizerException& e) {
    e.add_message(CLASS_NAME, METHOD, __LINE__, 7);
    throw;
  } catch (Exception& e) {
    HarmonizerException wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 7);
    throw wrapped;
  }
}

void Harmonizer::harmonize(bool drop) { run(drop, false); }

// Differs from harmonize in that indels given as sequences must equal the panel's REF and ALT in
// one of the two orders, and are then recoded.
void Harmonizer::harmonize_by_vcf_alleles(bool drop) { run(drop, true); }

void Harmonizer::change_alleles(unsigned line, char* new_a1, char* new_a2) {
  // The old alleles are logged before they are replaced. The new texts are stored as pointers, not
  // copied, and must be one character long, because both lengths become 1.
  log_buffer->text("Line ").number(line).text(": Alleles ").text(fields[ref_allele_column]).text("/")
      .text(fields[nonref_allele_column]).text(" of ").text(fields[id_column])
      .text(" changed to ").text(new_a1).text("/").text(new_a2).text(".\n");
  fields[ref_allele_column] = new_a1;
  fields[nonref_allele_column] = new_a2;
  field_lengths[ref_allele_column] = field_lengths[nonref_allele_column] = 1;
}

// Returns the panel variant for the current line, or nullptr after logging one warning. Fields
// must be trimmed and log_buffer set. An identifier starting with rs or merged_del is looked up by
// name, others by position; by_position tells run which way was taken. Alleles may be recoded in
// `fields` on the way, while a1, a2, l1 and l2 keep the original values for later decisions.
const ReferenceVariant* Harmonizer::resolve_line(ChromosomeVariants* variants, unsigned line,
                                                 bool vcf_alleles, char* id_buffer,
                                                 bool* by_position) {
  const char* a1 = fields[ref_allele_column];
  const char* a2 = fields[nonref_allele_column];
  const char* id = fields[id_column];
  const size_t l1 = field_lengths[ref_allele_column], l2 = field_lengths[nonref_allele_column];
  OutputBuffer* log = log_buffer;
  *by_position = false;

  auto type_warning = [&]() {
    log->format("Line %u: (WARNING) Alleles of %s don't match the specified variation type.\n",
               line, id);
    return (const ReferenceVariant*)nullptr;
  };
  // The standard type rule: 'S', 'I' or 0 (warning logged).
  bool sequence_pair = false;
  // A/G gives 'S', D/R or I/R gives 'I', and A/AT gives 'I' with sequence_pair set. AT/GC has
  // equal lengths and is refused, as it can be neither.
  auto standard_type = [&]() -> char {
    if (is_base(a1) && is_base(a2)) return 'S';
    if (is_coded_pair(a1, a2)) return 'I';
    if (!same(a1, a2) && l1 != l2 && is_sequence(a1) && is_sequence(a2)) {
      sequence_pair = true;
      return 'I';
    }
    type_warning();
    return 0;
  };
  auto recode_matched = [&](const ReferenceVariant* v, bool swapped) {
    if (!swapped) change_alleles(line, CODE_R, l1 < l2 ? CODE_I : CODE_D);
    else change_alleles(line, l1 > l2 ? CODE_I : CODE_D, CODE_R);
    return v;
  };

  const bool merged = compare_ignore_case_n(id, "merged_del", 10) == 0;
  if (compare_ignore_case_n(id, "rs", 2) == 0 || merged) {
    uint32_t found = variants->find_id(id);
    if (found == variants->count) {
      log->format("Line %u: (WARNING) %s is not in the map.\n", line, id);
      return nullptr;
    }
    // `found` and j count in the identifier index, not in the variant array, so the variant is
    // reached through the index entry. The run ends where the identifier changes.
    auto at = [&](uint32_t j) -> const ReferenceVariant* {
      if (j >= variants->count || compare_ignore_case(variants->id_index[j].id, id) != 0)
        return nullptr;
      return &variants->variants[variants->id_index[j].variant];
    };
    char type = 'I';
    if (!merged) {
      type = standard_type();
      if (type == 0) return nullptr;
      // Without vcf_alleles a sequence pair falls through to the type search below and keeps its
      // sequences in the output.
      if (vcf_alleles && sequence_pair) {
        bool swapped = false, seen = false;
        const ReferenceVariant* v = match_alleles(found, a1, a2, at, &swapped, &seen);
        if (v != nullptr) return recode_matched(v, swapped);
        if (seen) log->format("Line %u: (WARNING) Alleles of %s don't match alleles in the map.\n", line, id);
        else log->format("Line %u: (WARNING) Type of %s doesn't match type in the map.\n", line, id);
        return nullptr;
      }
    } else if (!is_pair(a1, a2, "D", "R")) {
      // A merged deletion is an indel by name, so its alleles are put into D/R form: AT/- becomes
      // R/D, -/AT becomes D/R, and of two sequences the longer is R. Two sequences of equal length
      // get the warning.
      bool m1 = is_deletion_marker(a1), s1 = is_sequence(a1);
      bool m2 = is_deletion_marker(a2), s2 = is_sequence(a2);
      if (s1 && m2) change_alleles(line, CODE_R, CODE_D);
      else if (m1 && s2) change_alleles(line, CODE_D, CODE_R);
      else if (s1 && s2 && l1 > l2) change_alleles(line, CODE_R, CODE_D);
      else if (s1 && s2 && l1 < l2) change_alleles(line, CODE_D, CODE_R);
      else return type_warning();
    }
    const ReferenceVariant* v = first_of_type(found, type, at);
    if (v == nullptr)
      log->format("Line %u: (WARNING) Type of %s doesn't match type in the map.\n", line, id);
    return v;
  }

  // Position path: CHR:POS or CHR:POS:TYPE.
  *by_position = true;
  size_t id_length = field_lengths[id_column];
  if (id_length >= ID_BUFFER_SIZE) id_length = ID_BUFFER_SIZE - 1;  // only a line-long one
  // The identifier is split in a copy, so `id` stays whole for the warnings and for the comparison
  // in run.
  std::memcpy(id_buffer, id, id_length);
  id_buffer[id_length] = '\0';
  char* cursor = id_buffer;
  char* parts[3] = {nullptr, nullptr, nullptr};
  int part_count = 0;
  // Text after a third colon is ignored. The first part is not compared with anything: the
  // variants searched are those of the chromosome column.
  while (part_count < 3 && (parts[part_count] = tokenize_next(&cursor, ':')) != nullptr)
    ++part_count;
  if (part_count < 2) {
    log->format("Line %u: (WARNING) %s identifier doesn't follow CHR:POS, CHR:POS:TYPE, or rsID "
               "formats.\n", line, id);
    return nullptr;
  }
  uint64_t position = 0;
  if (!parse_leading_unsigned(parts[1], &position)) {
    log->format("Line %u: (WARNING) Position of %s can't be parsed to integer.\n", line, id);
    return nullptr;
  }
  // `hint` remembers where the last search on this chromosome ended, so neighbouring positions are
  // found quickly when the input is sorted.
  uint32_t found = variants->find_position(position, &variants->hint);
  if (found == variants->count) {
    log->format("Line %u: (WARNING) %s is not in the map.\n", line, id);
    return nullptr;
  }
  const uint32_t key = variants->variants[found].position;
  auto at = [&](uint32_t j) -> const ReferenceVariant* {
    if (j >= variants->count || variants->variants[j].position != key) return nullptr;
    return &variants->variants[j];
  };
  const char* type_part = part_count > 2 ? parts[2] : nullptr;
  char type = 0;
  if (type_part != nullptr && same(type_part, "SNP")) {
    if (!(is_base(a1) && is_base(a2))) return type_warning();
    type = 'S';
  } else if (type_part != nullptr && (same(type_part, "D") || same(type_part, "I"))) {
    const bool deletion = same(type_part, "D");
    type = 'I';
    if (is_sequence(a1) && is_sequence(a2)) {
      // The stated type decides which sequence is the reference: AT/A becomes R/D under D, but I/R
      // under I. Equal lengths cannot tell the two apart.
      if (l1 == l2) return type_warning();
      if (deletion) change_alleles(line, l1 > l2 ? CODE_R : CODE_D, l1 > l2 ? CODE_D : CODE_R);
      else change_alleles(line, l1 > l2 ? CODE_I : CODE_R, l1 > l2 ? CODE_R : CODE_I);
    } else if (!is_pair(a1, a2, deletion ? "D" : "I", "R")) {
      return type_warning();
    }
  } else {
    type = standard_type();
    if (type == 0) return nullptr;
    if (vcf_alleles && sequence_pair) {
      bool swapped = false, seen = false;
      const ReferenceVariant* v = match_alleles(found, a1, a2, at, &swapped, &seen);
      if (v != nullptr) return recode_matched(v, swapped);
      if (seen) log->format("Line %u: (WARNING) Alleles of %s don't match alleles in the map.\n", line, id);
      else log->format("Line %u: (WARNING) Type of %s doesn't match type in the map.\n", line, id);
      return nullptr;
    }
  }
  // Alleles recoded above stay recoded even if no variant of the type is found here.
  const ReferenceVariant* v = first_of_type(found, type, at);
  if (v == nullptr)
    log->format("Line %u (WARNING): Type of %s doesn't match type in the map.\n", line, id);
  return v;
}

// Makes one pass over the data lines. METHOD is the same for both public methods, so failures of
// either are recorded under this name.
void Harmonizer::run(bool drop, bool vcf_alleles) {
  static const char* METHOD = "harmonize( bool )";
  using E = HarmonizerException;
  if (input_reader == nullptr || output_writer == nullptr || log_writer == nullptr) return;
  if (chr_column_name == nullptr || id_column_name == nullptr ||
      ref_allele_column_name == nullptr || nonref_allele_column_name == nullptr)
    return;
  // Besides requiring process_header, this guarantees column_count is at least 1, so the
  // allocations below are not of size zero.
  if (chr_column < 0 || id_column < 0 || ref_allele_column < 0 || nonref_allele_column < 0)
    return;
  try {
    std::free(fields);
    fields = (char**)std::malloc((size_t)column_count * sizeof(char*));
    if (fields == nullptr)
      throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)((size_t)column_count * sizeof(char*)));
    std::unique_ptr<size_t[], FreeDeleter> lengths(
        (size_t*)std::malloc((size_t)column_count * sizeof(size_t)));
    if (!lengths) throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)((size_t)column_count * sizeof(size_t)));
    // The member points at memory owned by this call, as log_buffer does further down; both must
    // be null again on every way out.
    field_lengths = lengths.get();
    std::unique_ptr<char, FreeDeleter> id_buffer((char*)std::malloc(ID_BUFFER_SIZE));
    if (!id_buffer) throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)ID_BUFFER_SIZE);
    std::unique_ptr<char, FreeDeleter> out_space((char*)std::malloc(OUTPUT_BUFFER_SIZE));
    std::unique_ptr<char, FreeDeleter> log_space((char*)std::malloc(OUTPUT_BUFFER_SIZE));
    if (!out_space || !log_space) throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)OUTPUT_BUFFER_SIZE);
    OutputBuffer out(output_writer, out_space.get(), OUTPUT_BUFFER_SIZE);
    OutputBuffer log_out(log_writer, log_space.get(), OUTPUT_BUFFER_SIZE);
    log_buffer = &log_out;
    out.text(header).text("\n");

    int line_number = 1;
    int length = 0;
    while ((length = input_reader->read_line()) >= 0) {
      ++line_number;
      if (length == 0) throw E(CLASS_NAME, METHOD, __LINE__, 21, line_number, input_file_name);
      // Looks for an interrupt once in 65536 lines, which keeps the cost out of the ordinary line.
      if ((line_number & 0xFFFF) == 0) check_user_interrupt();
      int field_count = split_fields(input_reader->line, (size_t)length, separator, fields,
                                     field_lengths, column_count);
      if (field_count < column_count)
        throw E(CLASS_NAME, METHOD, __LINE__, 14, line_number, input_file_name, field_count,
                column_count);
      if (field_count > column_count)
        throw E(CLASS_NAME, METHOD, __LINE__, 15, line_number, input_file_name, field_count,
                column_count);

      const unsigned line = (unsigned)line_number;
      // The trimmed field is stored back, so the output loses the surrounding blanks even when the
      // chromosome is not in the map.
      char* chr = fields[chr_column] = trim_field(fields[chr_column], &field_lengths[chr_column]);
      const ReferenceVariant* selected = nullptr;
      bool by_position = false;
      const char* panel_name = nullptr;
      ChromosomeVariants* variants = chromosomes.find_spelled(chr, &panel_name);
      // panel_name is set when the panel spells the chromosome otherwise. The pair is noted, but
      // the new identifier keeps the input's spelling in chr.
      if (panel_name != nullptr) spellings.note(chr, panel_name);
      if (variants == nullptr) {
        log_buffer->format("Line %u: (WARNING) Chromosome %s of %s is not in the map.\n", line, chr,
                          fields[id_column]);
      } else {
        // Trimmed only once the chromosome is known; lines of an unknown chromosome keep these
        // fields as read.
        fields[ref_allele_column] =
            trim_field(fields[ref_allele_column], &field_lengths[ref_allele_column]);
        fields[nonref_allele_column] =
            trim_field(fields[nonref_allele_column], &field_lengths[nonref_allele_column]);
        fields[id_column] = trim_field(fields[id_column], &field_lengths[id_column]);
        selected = resolve_line(variants, line, vcf_alleles, id_buffer.get(), &by_position);
      }
      if (selected != nullptr) {
        // Still points into the input line, not into id_buffer, so it survives the formatting
        // below and can be compared and logged.
        const char* old_id = fields[id_column];
        const char* type_text = selected->type == 'S' ? "SNP" : "INDEL";
        size_t id_length = format_identifier(id_buffer.get(), ID_BUFFER_SIZE, chr,
                                             field_lengths[chr_column], selected->position,
                                             type_text);
        if (id_length == 0) {
          std::snprintf(id_buffer.get(), ID_BUFFER_SIZE, "%s:%lu:%s", chr,
                        (unsigned long)selected->position, type_text);
          // snprintf cuts at the buffer size but returns the uncut length, so the length is
          // measured from the text that was actually stored.
          id_length = std::strlen(id_buffer.get());
        }
        // A name such as an rs identifier is replaced in any case. A position identifier changes
        // only if the text differs: 1:1000 becomes 1:1000:SNP, while 1:1000:SNP is left alone and
        // not logged.
        if (!by_position || std::strcmp(id_buffer.get(), old_id) != 0) {
          log_buffer->text("Line ").number(line).text(": ").text(old_id).text(" changed to ")
              .text(id_buffer.get()).text(".\n");
          fields[id_column] = id_buffer.get();
          field_lengths[id_column] = id_length;
        }
      }
      // The line must be written before the next read, since its fields point into the reader's
      // line and id_buffer. With drop set, lines without a variant leave only their warning in the
      // log.
      if (selected != nullptr || !drop)
        write_fields(&out, fields, field_lengths, column_count, separator);
    }
    // Flushed while the buffers still exist and inside the try, so a write failure is reported
    // like other errors of the pass.
    out.flush();
    log_out.flush();
    std::free(fields);
    fields = nullptr;
    log_buffer = nullptr;
    field_lengths = nullptr;
  } catch (HarmonizerException& e) {
    // The objects behind these two pointers are already destroyed by the time the handler runs.
    // `fields` stays allocated and is freed by the next run or the destructor.
    log_buffer = nullptr;
    field_lengths = nullptr;
    e.add_message(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(input_file_name));
    throw;
  } catch (Exception& e) {
    log_buffer = nullptr;
    field_lengths = nullptr;
    HarmonizerException wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(input_file_name));
    throw wrapped;
  }
}
