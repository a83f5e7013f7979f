// Harmonization by marker identifier: the map index with its identifier
// index, and the rules that resolve an identifier and its alleles.
#include "identifier_harmonizer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "../base/platform.h"
#include "../base/text.h"
#include "../base/thread_pool.h"
#include "driver_files.h"

using namespace harmonization;

namespace {

const char* const CLASS_NAME = "Harmonizer";

// Writable arrays rather than literals because the field slots are char*; with static storage they
// outlive the call that stores them in a line's fields. Each holds one letter, which
// change_alleles counts on when it sets the lengths.
char CODE_R[] = "R", CODE_D[] = "D", CODE_I[] = "I";

bool same(const char* a, const char* b) { return compare_ignore_case(a, b) == 0; }

bool is_base(const char* text) {
  return same(text, "A") || same(text, "C") || same(text, "G") || same(text, "T");
}

bool is_sequence(const char* text) { return is_acgt_sequence(text, nullptr); }

bool is_deletion_marker(const char* text) {
  return std::strcmp(text, "-") == 0 || std::strcmp(text, ".") == 0 || same(text, "NA");
}

bool is_pair(const char* a1, const char* a2, const char* x, const char* y) {
  return (same(a1, x) && same(a2, y)) || (same(a1, y) && same(a2, x));
}

bool is_coded_pair(const char* a1, const char* a2) {
  return is_pair(a1, a2, "D", "R") || is_pair(a1, a2, "I", "R");
}

// Candidates are a run of equal keys around a found element; `at(j)` gives
// the variant of element j, or nullptr when j is outside the run.
template <class At>
const ReferenceVariant* first_of_type(uint32_t found, char type, At at) {
  // Signed 64-bit, so that the step below element 0 gives -1 and ends the loop. With a run from 4
  // to 7 and found 6, the order tried is 6, 5, 4, then 7, so the result is the first match on that
  // walk and not the lowest index.
  for (int64_t j = found; j >= 0; --j) {
    const ReferenceVariant* v = at((uint32_t)j);
    if (v == nullptr) break;
    if (v->type == type) return v;
  }
  // Widened before adding 1: in 32 bits the counter would wrap past UINT32_MAX and the loop
  // condition could not fail.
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
  // The type test has to come first: process_map_file_data leaves ref and alt null for type 'S',
  // and they are compared as strings below. right_type_seen is set by an indel whose alleles
  // differ, which lets the caller choose between its two warnings.
  auto test = [&](const ReferenceVariant* v) {
    if (v->type != 'I') return false;
    if (same(v->ref, a1) && same(v->alt, a2)) {
      *swapped = false;
      return true;
    }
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

Harmonizer::~Harmonizer() {
  try { close_map_file(); } catch (...) {}
  release_input_names();
  texts.release();
}

// The pointers are nulled after free, so a second call does nothing and run() sees the names as
// missing. The texts must come from the malloc family.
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
  using E = HarmonizerException;
  in_context<E>(CLASS_NAME, METHOD, __LINE__, 3, name_or_null(file_name), [&] {
    // Has to come before the names are taken, since closing hands over a callback that runs
    // release_input_names and would free the new ones.
    if (input_reader != nullptr) close_input_file();
    take_text<E>(&input_file_name, file_name, "file_name", CLASS_NAME, METHOD);
    take_text<E>(&chr_column_name, chr_column_name_, "chr_column_name", CLASS_NAME, METHOD);
    take_text<E>(&id_column_name, id_column_name_, "id_column_name", CLASS_NAME, METHOD);
    take_text<E>(&ref_allele_column_name, ref_allele_column_name_, "ref_allele_column_name",
                 CLASS_NAME, METHOD);
    take_text<E>(&nonref_allele_column_name, nonref_allele_column_name_,
                 "nonref_allele_column_name", CLASS_NAME, METHOD);
    separator = separator_;
    open_input_reader();
  });
}

void Harmonizer::close_input_file() {
  close_input_reader("close_input_file()", [&] {
    release_input_names();
    // Negative columns make run() return without work until process_header has filled them again.
    chr_column = id_column = ref_allele_column = nonref_allele_column = INT32_MIN;
  });
}

void Harmonizer::process_header() {
  static const char* METHOD = "process_header()";
  if (input_reader == nullptr || chr_column_name == nullptr || id_column_name == nullptr) return;
  in_context<HarmonizerException>(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(input_file_name),
                                  [&] {
    column_count = 0;
    chr_column = id_column = ref_allele_column = nonref_allele_column = INT32_MIN;
    const char* names[] = {chr_column_name, id_column_name, ref_allele_column_name,
                           nonref_allele_column_name};
    int* columns[] = {&chr_column, &id_column, &ref_allele_column, &nonref_allele_column};
    // Indexes into the two arrays above: reference allele, non-reference allele, chromosome,
    // identifier.
    const int check_order[] = {2, 3, 0, 1};
    read_header_columns(METHOD, names, columns, 4, check_order);
  });
}

void Harmonizer::open_map_file(const char* file_name) {
  open_panel("open_map_file( const char* )", file_name);
}

void Harmonizer::close_map_file() { close_panel("close_map_file()"); }

void Harmonizer::process_map_file_header() { check_panel_header("process_map_file_header()"); }

// The INFO element VT decides the type; without one, the allele lengths do.
static char map_variant_type(char* info, size_t ref_length, size_t alt_length) {
  // The first element that begins with VT settles the type: "AC=3;VT=SNP" gives 'S', while another
  // value, or VT without '=', gives 'I' even for one-letter alleles. With no such element A/G
  // gives 'S' and A/AT gives 'I'.
  char* cursor = info;
  char* element = nullptr;
  while (info != nullptr && (element = tokenize_next(&cursor, ';')) != nullptr) {
    while (is_blank_char(*element)) ++element;
    if (compare_ignore_case_n(element, "VT", 2) != 0) continue;
    char* equals = std::strchr(element, '=');
    if (equals == nullptr) return 'I';
    size_t length = std::strlen(equals + 1);
    return same(trim_field(equals + 1, &length), "SNP") ? 'S' : 'I';
  }
  return ref_length == 1 && alt_length == 1 ? 'S' : 'I';
}

void Harmonizer::process_map_file_data() {
  static const char* METHOD = "process_map_file_data()";
  using E = HarmonizerException;
  read_panel_records(METHOD, true, [&](const PanelRecord& record, ReferenceVariant* variant) {
    char** f = record.fields;
    size_t id_length = std::strlen(f[VCF_ID]);
    // Copies go into texts because the variants keep plain pointers; the variants must therefore
    // be dropped before or together with that arena.
    variant->id = texts.copy(f[VCF_ID], id_length);
    if (variant->id == nullptr) throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)(id_length + 1));
    variant->type = map_variant_type(f[VCF_INFO], record.ref_length, record.alt_length);
    variant->subtype = variant->type;
    variant->ref = nullptr;
    variant->alt = nullptr;
    // Only indels keep their alleles, as these are what match_alleles compares; for 'S' both
    // pointers stay null, so test the type before reading them.
    if (variant->type == 'I') {
      variant->ref = texts.copy(f[VCF_REF], record.ref_length);
      if (variant->ref == nullptr)
        throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)(record.ref_length + 1));
      variant->alt = texts.copy(f[VCF_ALT], record.alt_length);
      if (variant->alt == nullptr)
        throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)(record.alt_length + 1));
    }
    return true;
  });
  if (vcf_reader == nullptr) return;
  in_context<E>(CLASS_NAME, METHOD, __LINE__, 5, name_or_null(vcf_file_name), [&] {
    // Each chromosome's index on a thread of its own; a failure is raised
    // for the first chromosome in order, as a serial loop would.
    std::vector<ChromosomeVariants*> list;
    for (auto& entry : chromosomes.chromosomes) list.push_back(entry.second);
    std::vector<size_t> requested(list.size(), 0);
    // char rather than bool, since vector<bool> packs several flags into one word and threads
    // setting neighbouring ones would race.
    std::vector<char> built(list.size(), 0);
    parallel_for(list.size(), [&](size_t i) {
      // Sorting comes first because id_index refers to variants by their index; sorting afterwards
      // would leave those indexes pointing at other variants.
      list[i]->sort_by_position();
      built[i] = list[i]->build_id_index(&requested[i]) ? 1 : 0;
    });
    for (size_t i = 0; i < list.size(); ++i)
      if (!built[i]) throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)requested[i]);
  });
}

void Harmonizer::index_map(const char* file_name) {
  index_panel("index_map( const char* )", file_name, [&] {
    // The chromosomes go before the texts because their variants point into that arena. Both are
    // emptied, so indexing a second map replaces the first instead of adding to it.
    chromosomes.release();
    texts.release();
    open_map_file(file_name);
    process_map_file_header();
    process_map_file_data();
    close_map_file();
  });
}

void Harmonizer::harmonize(bool drop) { run(drop, false); }

void Harmonizer::harmonize_by_vcf_alleles(bool drop) { run(drop, true); }

void Harmonizer::change_alleles(LineWork& work, unsigned line, char* new_a1, char* new_a2) {
  char** fields = work.fields.data();
  size_t* field_lengths = work.lengths.data();
  OutputBuffer* log_buffer = &work.log;
  // Logged before the fields are overwritten, as the message quotes the old alleles from them.
  log_buffer->text("Line ").number(line).text(": Alleles ").text(fields[ref_allele_column]).text("/")
      .text(fields[nonref_allele_column]).text(" of ").text(fields[id_column])
      .text(" changed to ").text(new_a1).text("/").text(new_a2).text(".\n");
  fields[ref_allele_column] = new_a1;
  fields[nonref_allele_column] = new_a2;
  // Right for one-letter codes only; write_fields goes by the length, so a longer allele passed in
  // would be cut to its first letter.
  field_lengths[ref_allele_column] = field_lengths[nonref_allele_column] = 1;
}

const ReferenceVariant* Harmonizer::resolve_line(LineWork& work, ChromosomeVariants* variants,
                                                 unsigned line, bool vcf_alleles,
                                                 bool* by_position) {
  char** fields = work.fields.data();
  const size_t* field_lengths = work.lengths.data();
  char* id_buffer = work.id_buffer();
  const size_t id_buffer_size = work.id_buffer_size();
  const char* a1 = fields[ref_allele_column];
  const char* a2 = fields[nonref_allele_column];
  const char* id = fields[id_column];
  // a1 and a2 keep pointing at the input text and l1 and l2 are copies, so later tests see the
  // original alleles even after change_alleles has replaced the fields.
  const size_t l1 = field_lengths[ref_allele_column], l2 = field_lengths[nonref_allele_column];
  OutputBuffer* log = &work.log;
  *by_position = false;

  auto type_warning = [&]() {
    log->format("Line %u: (WARNING) Alleles of %s don't match the specified variation type.\n",
               line, id);
    return (const ReferenceVariant*)nullptr;
  };
  // The standard type rule: 'S', 'I' or 0 (warning logged).
  bool sequence_pair = false;
  auto standard_type = [&]() -> char {
    // A/G gives 'S', D/R or I/R gives 'I', and A/AT gives 'I' with sequence_pair set. AT/GC has
    // equal lengths, so it can't be read as an insertion or deletion and gives 0; the caller then
    // returns without a second warning.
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
    if (!swapped) change_alleles(work, line, CODE_R, l1 < l2 ? CODE_I : CODE_D);
    else change_alleles(work, line, l1 > l2 ? CODE_I : CODE_D, CODE_R);
    return v;
  };
  // VCF-allele form: an indel sequence pair is recoded by the candidate whose
  // alleles it names, in either order.
  auto by_map_alleles = [&](uint32_t found, auto at) -> const ReferenceVariant* {
    bool swapped = false, seen = false;
    const ReferenceVariant* v = match_alleles(found, a1, a2, at, &swapped, &seen);
    if (v != nullptr) return recode_matched(v, swapped);
    if (seen) log->format("Line %u: (WARNING) Alleles of %s don't match alleles in the map.\n", line, id);
    else log->format("Line %u: (WARNING) Type of %s doesn't match type in the map.\n", line, id);
    return nullptr;
  };

  const bool merged = compare_ignore_case_n(id, "merged_del", 10) == 0;
  // An identifier without one of these two prefixes is read as a position below, whatever it looks
  // like.
  if (compare_ignore_case_n(id, "rs", 2) == 0 || merged) {
    uint32_t found = variants->find_id(id);
    if (found == variants->count) {
      log->format("Line %u: (WARNING) %s is not in the map.\n", line, id);
      return nullptr;
    }
    auto at = [&](uint32_t j) -> const ReferenceVariant* {
      // The range is tested before id_index is read. Equal identifiers lie side by side there, so
      // the first different one ends the run.
      if (j >= variants->count || compare_ignore_case(variants->id_index[j].id, id) != 0)
        return nullptr;
      return &variants->variants[variants->id_index[j].variant];
    };
    // A merged_del identifier itself says indel, so neither standard_type nor the map's alleles
    // are consulted for it, even in the VCF-allele form.
    char type = 'I';
    if (!merged) {
      type = standard_type();
      if (type == 0) return nullptr;
      if (vcf_alleles && sequence_pair) {
        return by_map_alleles(found, at);
      }
    } else if (!is_pair(a1, a2, "D", "R")) {
      // The sequence, or the longer of two, is the reference, and the other side is the deletion:
      // ATG/- and ATG/A both become R/D, A/ATG becomes D/R. Equal lengths, two markers or an I/R
      // pair are refused.
      bool m1 = is_deletion_marker(a1), s1 = is_sequence(a1);
      bool m2 = is_deletion_marker(a2), s2 = is_sequence(a2);
      if (s1 && m2) change_alleles(work, line, CODE_R, CODE_D);
      else if (m1 && s2) change_alleles(work, line, CODE_D, CODE_R);
      else if (s1 && s2 && l1 > l2) change_alleles(work, line, CODE_R, CODE_D);
      else if (s1 && s2 && l1 < l2) change_alleles(work, line, CODE_D, CODE_R);
      else return type_warning();
    }
    const ReferenceVariant* v = first_of_type(found, type, at);
    if (v == nullptr)
      log->format("Line %u: (WARNING) Type of %s doesn't match type in the map.\n", line, id);
    return v;
  }

  // Position path: CHR:POS or CHR:POS:TYPE.
  *by_position = true;
  // Splitting is done on a copy in id_buffer, because the full identifier is still needed for the
  // log and for the output line.
  size_t id_length = field_lengths[id_column];
  if (id_length >= id_buffer_size) id_length = id_buffer_size - 1;  // only a line-long one
  std::memcpy(id_buffer, id, id_length);
  id_buffer[id_length] = '\0';
  char* cursor = id_buffer;
  char* parts[3] = {nullptr, nullptr, nullptr};
  int part_count = 0;
  // The count is tested first so that parts[3] isn't touched; text after a third part is ignored.
  // For 7:1200:SNP the parts are 7, 1200 and SNP. The first isn't compared with anything, as
  // variants was already chosen by the chromosome column.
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
  uint32_t found = variants->find_position(position, &work.hint);
  if (found == variants->count) {
    log->format("Line %u: (WARNING) %s is not in the map.\n", line, id);
    return nullptr;
  }
  // Variants are sorted by position, so those at one position are neighbours, and at() ends the
  // walk when the position changes.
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
      if (l1 == l2) return type_warning();
      if (deletion) change_alleles(work, line, l1 > l2 ? CODE_R : CODE_D, l1 > l2 ? CODE_D : CODE_R);
      else change_alleles(work, line, l1 > l2 ? CODE_I : CODE_R, l1 > l2 ? CODE_R : CODE_I);
    } else if (!is_pair(a1, a2, deletion ? "D" : "I", "R")) {
      return type_warning();
    }
  } else {
    type = standard_type();
    if (type == 0) return nullptr;
    if (vcf_alleles && sequence_pair) {
      return by_map_alleles(found, at);
    }
  }
  const ReferenceVariant* v = first_of_type(found, type, at);
  if (v == nullptr)
    log->format("Line %u (WARNING): Type of %s doesn't match type in the map.\n", line, id);
  return v;
}

void Harmonizer::run(bool drop, bool vcf_alleles) {
  static const char* METHOD = "harmonize( bool )";
  // Missing set-up ends the call silently: input, output and log must be open, and process_header
  // must have found all four columns.
  if (input_reader == nullptr || output_writer == nullptr || log_writer == nullptr) return;
  if (chr_column_name == nullptr || id_column_name == nullptr ||
      ref_allele_column_name == nullptr || nonref_allele_column_name == nullptr)
    return;
  if (chr_column < 0 || id_column < 0 || ref_allele_column < 0 || nonref_allele_column < 0)
    return;
  in_context<HarmonizerException>(CLASS_NAME, METHOD, __LINE__, 5,
                                  name_or_null(input_file_name), [&] {

      auto harmonize_line = [&](LineWork& work, int line_number, char* text, int length) {
        split_line(METHOD, work, line_number, text, length);
        char** fields = work.fields.data();
        size_t* field_lengths = work.lengths.data();
        char* id_buffer = work.id_buffer();
        const unsigned line = (unsigned)line_number;
        // Trimmed before the chromosome lookup, which uses it. The other three fields are trimmed
        // only once the chromosome is known, so a line with an unknown one keeps them as read.
        char* chr = fields[chr_column] = trim_field(fields[chr_column], &field_lengths[chr_column]);
        const ReferenceVariant* selected = nullptr;
        bool by_position = false;
        const char* panel_name = nullptr;
        ChromosomeVariants* variants = work.variants_of(chromosomes, chr, &panel_name);
        if (panel_name != nullptr) work.spellings.note(chr, panel_name);
        if (variants == nullptr) {
          work.log.format("Line %u: (WARNING) Chromosome %s of %s is not in the map.\n", line, chr,
                          fields[id_column]);
        } else {
          fields[ref_allele_column] =
              trim_field(fields[ref_allele_column], &field_lengths[ref_allele_column]);
          fields[nonref_allele_column] =
              trim_field(fields[nonref_allele_column], &field_lengths[nonref_allele_column]);
          fields[id_column] = trim_field(fields[id_column], &field_lengths[id_column]);
          selected = resolve_line(work, variants, line, vcf_alleles, &by_position);
        }
        if (selected != nullptr) {
          const char* old_id = fields[id_column];
          // resolve_line is finished with id_buffer as scratch space by now, so it can take the
          // new identifier. The field then points into it, so it must stay untouched until
          // write_fields has run.
          size_t id_length = matched_identifier(id_buffer, work.id_buffer_size(), chr,
                                                field_lengths[chr_column], *selected);
          // An rsID or merged_del name is replaced in any case, whereas a position identifier that
          // already has the resulting text is left alone and not logged.
          if (!by_position || !same_text(id_buffer, old_id)) {
            work.log.text("Line ").number(line).text(": ").text(old_id).text(" changed to ")
                .text(id_buffer).text(".\n");
            fields[id_column] = id_buffer;
            field_lengths[id_column] = id_length;
          }
        }
        // With drop set, an unresolved line is left out of the output, though its warning stays in
        // the log; otherwise it is written with whatever trimming and recoding was done.
        if (selected != nullptr || !drop)
          write_fields(&work.out, fields, field_lengths, column_count, separator);
      };
      int line_number = 1;
      run_pass(METHOD, &line_number, harmonize_line,
                 [&](const LineWork& work) { spellings.absorb(work.spellings); });
  });
}
