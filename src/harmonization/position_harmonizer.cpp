// Harmonization by chromosome and position: the VCF index with its allele
// pool, the allele and strand matching, and the console summary.
#include "position_harmonizer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "../base/platform.h"
#include "../base/text.h"
#include "driver_files.h"

using namespace harmonization;

namespace {

// Matches each line of a result file to a VCF record by chromosome and position, and rewrites its
// alleles and identifier to follow that record. The panel is indexed first: index_vcf fills the
// chromosome tables, whose variants point into the allele pool and identifier arena. The input
// needs open_input_file and then process_header, since harmonize does nothing until all five
// column indexes are set. In harmonize each line works in its own LineWork, holding fields, output
// text, log text and counters, and a second callback adds those counters to the caller's
// Harmonizer2Log.
const char* const CLASS_NAME = "Harmonizer2";

// Replacement allele texts; fields point at them until the line is written.
char CODE_R[] = "R", CODE_D[] = "D", CODE_I[] = "I";
char BASE_A[] = "A", BASE_C[] = "C", BASE_G[] = "G", BASE_T[] = "T";

// Any character other than the four bases gives 'A'. harmonize computes complements for indel
// lines too, but reads them only when both alleles are single bases.
char complement(char base) {
  switch (base) {
    case 'A': return 'T';
    case 'T': return 'A';
    case 'C': return 'G';
    case 'G': return 'C';
    default: return 'A';
  }
}

// Returns shared static text rather than a temporary, because the field pointer must stay valid
// until write_fields runs. Callers must not write into it.
char* base_text(char base) {
  switch (base) {
    case 'C': return BASE_C;
    case 'G': return BASE_G;
    case 'T': return BASE_T;
    default: return BASE_A;
  }
}

// Used when at least one allele is longer than one character. One-letter pairs test '-' and '.'
// directly in classify_alleles.
bool is_deletion_marker(const char* text) {
  return compare_ignore_case(text, ".") == 0 || compare_ignore_case(text, "-") == 0 ||
         compare_ignore_case(text, "NA") == 0 || compare_ignore_case(text, "<DEL>") == 0;
}

bool same(const char* a, const char* b) { return compare_ignore_case(a, b) == 0; }

// What the two allele fields of a line say about the marker.
struct AlleleClass {
  // While this is false the other members may be half filled, so harmonize tests it before reading
  // them.
  bool recognized = false;
  char type = 0;      // 'S' or 'I'
  char subtype = 0;   // for coded alleles
  bool coded = false; // R/D/I letters rather than bases
  // Tells which of the two fields stands for the missing sequence; matching against a <DEL> record
  // needs to know the side.
  bool m1 = false, m2 = false;
};

// Works from the line alone, without the panel. One-letter pairs are decided by their letters: A/G
// is a SNP, R/D a coded deletion, -/T an indel with m1 set, while D/I stays unrecognized because
// neither side is R. Other pairs need two base sequences of different length, or one sequence and
// one deletion marker.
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
      c.type = 'I';
      c.m1 = true;
    } else if ((c2 == '-' || c2 == '.') && is_base_char(c1)) {
      c.type = 'I';
      c.m2 = true;
    } else {
      return c;
    }
    c.recognized = true;
    return c;
  }
  c.type = 'I';
  c.m1 = is_deletion_marker(a1);
  c.m2 = is_deletion_marker(a2);
  bool s1 = !c.m1 && is_acgt_sequence(a1, nullptr);
  bool s2 = !c.m2 && is_acgt_sequence(a2, nullptr);
  // Two markers describe no allele, and AT/GC has equal lengths, so both stay unrecognized. A/ATG
  // and AT/NA pass. Equal lengths are likewise left out when the panel is indexed.
  if ((c.m1 && s2) || (s1 && c.m2) || (s1 && s2 && l1 != l2)) c.recognized = true;
  return c;
}

}  // namespace

// harmonize addresses these by literal index, so the order here must agree with the counters it
// increments: 0 for a missing chromosome up to 6 for unrecognized alleles.
const char* const Harmonizer2Log::WARNING_NAMES[WARNING_COUNT] = {
    "Chromosome name is not in VCF",
    "Position is not in VCF",
    "Variation type mismatch in input file and VCF",
    "Alleles mismatch in input file and VCF",
    "Strand mismatch in input file and VCF",
    "Position is not numeric in input file",
    "Unrecognized alleles in input file"};

// In a LineWork these follow the warnings in one counter array, so change j is counted at
// WARNING_COUNT + j.
const char* const Harmonizer2Log::CHANGE_NAMES[CHANGE_COUNT] = {
    "Strand flipped", "Alleles changed", "ID changed"};

// calloc makes every count start at zero.
Harmonizer2Log::Harmonizer2Log() {
  warnings = (int32_t*)std::calloc(WARNING_COUNT, sizeof(int32_t));
  if (warnings == nullptr)
    throw Harmonizer2Exception("Harmonizer2Log", "Harmonizer2Log()", __LINE__, 2,
                               (int)(WARNING_COUNT * sizeof(int32_t)));
  changes = (int32_t*)std::calloc(CHANGE_COUNT, sizeof(int32_t));
  if (changes == nullptr) {
    // The destructor does not run for an object whose constructor throws, so the first array has
    // to be freed here.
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
  // Only the printing order differs: unrecognized alleles (6) come before non-numeric positions
  // (5). The indexes themselves stay as harmonize uses them.
  static const int WARNING_ORDER[WARNING_COUNT] = {0, 1, 2, 3, 4, 6, 5};
  platform_printf("WARNINGS:\n");
  for (int i : WARNING_ORDER) platform_printf(" %s: %d\n", WARNING_NAMES[i], warnings[i]);
  platform_printf("CHANGES:\n");
  for (int i = 0; i < CHANGE_COUNT; ++i) platform_printf(" %s: %d\n", CHANGE_NAMES[i], changes[i]);
}

Harmonizer2::~Harmonizer2() {
  // An exception leaving a destructor would end the program, so a failure to close is swallowed
  // and the releases below still run.
  try { close_vcf_file(); } catch (...) {}
  release_input_names();
  release_index();
}

// Variants hold pointers into both text stores, so the three are released together; keeping the
// variants alone would leave dangling pointers.
void Harmonizer2::release_index() {
  chromosomes.release();
  alleles.release();
  identifiers.release();
}

// The pointers are nulled as well as freed, so a repeated call is harmless and process_header can
// recognize that no input is described.
void Harmonizer2::release_input_names() {
  char** names[] = {&input_file_name, &id_column_name, &chr_column_name, &pos_column_name,
                    &first_allele_column_name, &second_allele_column_name, &header};
  for (char** name : names) {
    std::free(*name);
    *name = nullptr;
  }
}

void Harmonizer2::open_input_file(const char* file_name, const char* id_column_name_,
                                  const char* chr_column_name_, const char* pos_column_name_,
                                  const char* first_allele_column_name_,
                                  const char* second_allele_column_name_, char separator_) {
  static const char* METHOD =
      "open_input_file( const char*, const char*, const char*, const char*, const char*, "
      "const char*, char )";
  using E = Harmonizer2Exception;
  in_context<E>(CLASS_NAME, METHOD, __LINE__, 3, name_or_null(file_name), [&] {
    // Must come before the names are taken: closing releases all names and column indexes, and
    // would otherwise free the new ones.
    if (input_reader != nullptr) close_input_file();
    take_text<E>(&input_file_name, file_name, "file_name", CLASS_NAME, METHOD);
    take_text<E>(&id_column_name, id_column_name_, "id_column_name", CLASS_NAME, METHOD);
    take_text<E>(&chr_column_name, chr_column_name_, "chr_column_name", CLASS_NAME, METHOD);
    take_text<E>(&pos_column_name, pos_column_name_, "pos_column_name", CLASS_NAME, METHOD);
    take_text<E>(&first_allele_column_name, first_allele_column_name_,
                 "first_allele_column_name", CLASS_NAME, METHOD);
    take_text<E>(&second_allele_column_name, second_allele_column_name_,
                 "second_allele_column_name", CLASS_NAME, METHOD);
    separator = separator_;
    open_input_reader();
  });
}

void Harmonizer2::close_input_file() {
  close_input_reader("close_input_file()", [&] {
    release_input_names();
    // Negative indexes make a later harmonize return at once instead of using columns of the
    // previous file.
    id_column = chr_column = pos_column = first_allele_column = second_allele_column = INT32_MIN;
  });
}

void Harmonizer2::process_header() {
  static const char* METHOD = "process_header()";
  input_line_count = 0;
  column_count = 0;
  // Reset before anything can return or throw, so a failed header read does not leave the columns
  // of an earlier one in place.
  id_column = chr_column = pos_column = first_allele_column = second_allele_column = INT32_MIN;
  if (input_reader == nullptr || id_column_name == nullptr || chr_column_name == nullptr ||
      pos_column_name == nullptr || first_allele_column_name == nullptr ||
      second_allele_column_name == nullptr)
    return;
  in_context<Harmonizer2Exception>(CLASS_NAME, METHOD, __LINE__, 5,
                                   name_or_null(input_file_name), [&] {
    // This array and `columns` run in parallel: the name at an index is looked up for the column
    // variable at the same index.
    const char* names[] = {id_column_name, chr_column_name, pos_column_name,
                           first_allele_column_name, second_allele_column_name};
    int* columns[] = {&id_column, &chr_column, &pos_column, &first_allele_column,
                      &second_allele_column};
    const int check_order[] = {0, 1, 2, 3, 4};
    read_header_columns(METHOD, names, columns, 5, check_order);
    input_line_count = 1;
  });
}

void Harmonizer2::open_vcf_file(const char* file_name) {
  open_panel("open_vcf_file( const char* )", file_name);
}

void Harmonizer2::close_vcf_file() { close_panel("close_vcf_file()"); }

void Harmonizer2::process_vcf_file_header() { check_panel_header("process_vcf_file_header()"); }

void Harmonizer2::process_vcf_file_data() {
  static const char* METHOD = "process_vcf_file_data()";
  using E = Harmonizer2Exception;
  if (vcf_reader == nullptr) return;
  // The callback classifies one record and fills in its variant; false declines the record, before
  // any text has been stored for it.
  read_panel_records(METHOD, false, [&](const PanelRecord& record, ReferenceVariant* variant) {
    char** f = record.fields;
    const size_t ref_length = record.ref_length, alt_length = record.alt_length;
    if (ref_length == 1 && alt_length == 1) {
      variant->type = 'S';
      variant->subtype = 'S';
    } else if (record.symbolic_del || ref_length > alt_length) {
      variant->type = 'I';
      variant->subtype = 'D';
    } else if (alt_length > ref_length) {
      variant->type = 'I';
      variant->subtype = 'I';
    } else {
      return false;  // equal lengths above one: neither SNP nor indel
    }
    size_t id_length = std::strlen(f[VCF_ID]);
    variant->id = identifiers.copy(f[VCF_ID], id_length);
    if (variant->id == nullptr) throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)(id_length + 1));
    // Alleles go through intern, unlike the identifier above, which is copied for each record.
    variant->ref = alleles.intern(f[VCF_REF], ref_length);
    if (variant->ref == nullptr) throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)(ref_length + 1));
    variant->alt = alleles.intern(f[VCF_ALT], alt_length);
    if (variant->alt == nullptr) throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)(alt_length + 1));
    return true;
  });
  // harmonize looks positions up and then walks the neighbours with the same position, so records
  // must be in position order before the first lookup.
  for (auto& entry : chromosomes.chromosomes) entry.second->sort_by_position();
}

void Harmonizer2::index_vcf(const char* file_name) {
  index_panel("index_vcf( const char* )", file_name, [&] {
    // The old index goes first, so indexing a second panel replaces the first rather than adding
    // to it.
    release_index();
    open_vcf_file(file_name);
    process_vcf_file_header();
    process_vcf_file_data();
    close_vcf_file();
  });
}

// Returns without a message when a reader, writer, log or column is not ready. With `flip` off, a
// SNP on the other strand gets a warning and counts as unmatched; with `drop` on, unmatched lines
// are left out of the output.
void Harmonizer2::harmonize(bool flip, bool drop, Harmonizer2Log* log) {
  static const char* METHOD = "harmonize( bool )";
  if (input_reader == nullptr || output_writer == nullptr || log_writer == nullptr ||
      log == nullptr)
    return;
  if (id_column < 0 || chr_column < 0 || pos_column < 0 || first_allele_column < 0 ||
      second_allele_column < 0)
    return;
  in_context<Harmonizer2Exception>(CLASS_NAME, METHOD, __LINE__, 5,
                                   name_or_null(input_file_name), [&] {
    // Handles one line using only its `work` for changing state; the shared log counts are left to
    // the second callback of run_pass.
    auto harmonize_line = [&](LineWork& work, int line_number, char* text, int length) {
      split_line(METHOD, work, line_number, text, length);
      char** fields = work.fields.data();
      size_t* lengths = work.lengths.data();
      char* id_buffer = work.id_buffer();
      const unsigned line = (unsigned)line_number;
      const char* id = fields[id_column];
      char* chr = fields[chr_column] = trim_field(fields[chr_column], &lengths[chr_column]);
      const char* pos_text = fields[pos_column];
      const ReferenceVariant* matched = nullptr;
      // Starts a warning and returns the buffer for the caller to finish the sentence.
      // count_log_kinds tells warnings from changes by the text "(WARNING)", so it has to stay in
      // the prefix.
      auto warning = [&]() -> OutputBuffer& {
        return work.log.text("Line ").number(line).text(": (WARNING) ");
      };
      // A one-pass loop, so that a break at this level means "give up on this line". Each such
      // break leaves `matched` null, and at most one warning is counted per line: bad alleles at
      // an absent position count under 6, not under 1.
      do {
        const char* panel_name = nullptr;
        ChromosomeVariants* variants = work.variants_of(chromosomes, chr, &panel_name);
        if (panel_name != nullptr) work.spellings.note(chr, panel_name);
        if (variants == nullptr) {
          warning().text("Chromosome of ").text(id).text(" at ").text(chr).text(":")
              .text(pos_text).text(" is not in VCF.\n");
          ++work.counters[0];
          break;
        }
        uint64_t position = 0;
        if (!parse_leading_unsigned(pos_text, &position)) {
          warning().text("Position ").text(pos_text).text(" of ").text(id)
              .text(" can't be parsed to integer.\n");
          ++work.counters[5];
          break;
        }
        // The trimmed pointers go back into `fields` for the output, while a1 and a2 keep naming
        // the input alleles for the log after the fields have been replaced.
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
          ++work.counters[6];
          break;
        }
        // The result is the first record at this position, or `count` when there is none. The hint
        // is kept in `work` from one line to the next.
        uint32_t first = variants->find_position(position, &work.hint);
        if (first == variants->count) {
          warning().text("Position ").text(chr).text(":").text(pos_text).text(" of ").text(id)
              .text(" is not in VCF.\n");
          ++work.counters[1];
          break;
        }
        const char type = alleles_class.type;
        const char c1 = upper_char(a1[0]), c2 = upper_char(a2[0]);
        const char k1 = complement(c1), k2 = complement(c2);
        const ReferenceVariant* other_strand = nullptr;
        char* new_a1 = nullptr;
        char* new_a2 = nullptr;
        // Separates the two failures after the search: records of the right type with other
        // alleles, or no record of that type at all.
        bool right_type_seen = false;
        for (uint32_t i = first; i < variants->count && variants->variants[i].position ==
                                                            variants->variants[first].position;
             ++i) {
          const ReferenceVariant& v = variants->variants[i];
          if (v.type != type) continue;
          right_type_seen = true;
          if (type == 'S') {
            char r = v.ref[0], a = v.alt[0];
            // Either column order is accepted and the alleles stay as they are. A/T against a T/A
            // record therefore matches here and is never taken for a strand difference, although
            // its complement would fit too.
            if ((r == c1 && a == c2) || (r == c2 && a == c1)) {
              matched = &v;
              break;
            }
            // An exact record later at this position wins over a strand flip.
            if (other_strand == nullptr && ((r == k1 && a == k2) || (r == k2 && a == k1)))
              other_strand = &v;
            continue;
          }
          if (alleles_class.coded) {
            // Coded alleles carry no sequence to compare, so the first record with the same
            // subtype is taken, and the fields already have their final form.
            if (v.subtype == alleles_class.subtype) {
              matched = &v;
              break;
            }
            continue;
          }
          // Here the record's ALT is a symbol, so the line must show the deleted side by a marker.
          // With REF AT, AT/- becomes R/D and -/AT becomes D/R.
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
            // The allele equal to REF becomes R and the other takes the record's subtype. For REF
            // A and ALT AT, A/AT gives R/I and AT/A gives I/R.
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
        // Considered only after all records at the position have been searched without an exact
        // match.
        if (matched == nullptr && other_strand != nullptr) {
          if (!flip) {
            warning().text("Strand of ").text(id).text(" at ").text(chr).text(":")
                .text(pos_text).text(" doesn't match strand in VCF.\n");
            ++work.counters[4];
            break;
          }
          work.log.text("Line ").number(line).text(": Strand of ").text(id).text(" at ").text(chr)
              .text(":").text(pos_text).text(" flipped.\n");
          ++work.counters[Harmonizer2Log::WARNING_COUNT + 0];
          // Each allele is complemented in its own column, so A/G against T/C becomes T/C and
          // against C/T also T/C; the columns are not swapped to follow REF and ALT.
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
            ++work.counters[3];
          } else {
            warning().text("Type of ").text(id).text(" at ").text(chr).text(":").text(pos_text)
                .text(" doesn't match type in VCF.\n");
            ++work.counters[2];
          }
          break;
        }
        // Stays null for SNPs and for alleles already coded, which need no recoding.
        if (new_a1 != nullptr) {
          work.log
              .text("Line ").number(line).text(": Alleles ").text(a1).text("/").text(a2)
              .text(" of ").text(id).text(" at ").text(chr).text(":").text(pos_text)
              .text(" changed to ").text(new_a1).text("/").text(new_a2).text(".\n");
          ++work.counters[Harmonizer2Log::WARNING_COUNT + 1];
          fields[first_allele_column] = new_a1;
          fields[second_allele_column] = new_a2;
          // write_fields takes its sizes from `lengths`, not from terminators, so a replaced field
          // needs its length replaced too.
          lengths[first_allele_column] = lengths[second_allele_column] = 1;
        }
        // Built with the chromosome text of the line, not the panel's spelling. The buffer belongs
        // to `work`, and the identifier field may point into it until the line is written below.
        size_t id_length = matched_identifier(id_buffer, work.id_buffer_size(), chr, lengths[chr_column], *matched);
        if (!same_text(id_buffer, id)) {
          work.log
              .text("Line ").number(line).text(": ").text(id).text(" changed to ")
              .text(id_buffer).text(".\n");
          ++work.counters[Harmonizer2Log::WARNING_COUNT + 2];
          fields[id_column] = id_buffer;
          lengths[id_column] = id_length;
        }
      } while (false);
      // Without `drop`, unmatched lines are written as well, with whatever fields were trimmed
      // before the search ended.
      if (matched != nullptr || !drop)
        write_fields(&work.out, fields, lengths, column_count, separator);
    };
    run_pass(METHOD, &input_line_count, harmonize_line, [&](const LineWork& work) {
      spellings.absorb(work.spellings);
      // Adds to the log rather than setting it, so one log passed to several runs accumulates
      // their counts.
      for (int i = 0; i < Harmonizer2Log::WARNING_COUNT; ++i) log->warnings[i] += work.counters[i];
      for (int i = 0; i < Harmonizer2Log::CHANGE_COUNT; ++i)
        log->changes[i] += work.counters[Harmonizer2Log::WARNING_COUNT + i];
    });
  });
}
