// Reference panel for allele alignment: every ALT allele of a VCF record
// with its frequency, by chromosome and position.
//
// Unlike the harmonizers' index, a multi-allelic record gives one entry per
// ALT allele (the one the study's alleles match is the one used), alleles of
// equal length above one base (MNPs) are kept, and the frequency of each ALT
// is read from an INFO field (AF unless told otherwise).
//
// Load once, then read from any number of threads: lookups do not change the
// index (the search hints live in each AlleleMatcher).
#ifndef TALVENOR_HARMONIZATION_ALLELE_REFERENCE_H
#define TALVENOR_HARMONIZATION_ALLELE_REFERENCE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../io/reader.h"
#include "vcf_reference.h"

// One ALT allele of an accepted VCF record. Allele texts are pooled: equal
// texts share one copy, owned by the AlleleReference.
struct AlleleRecord {
  uint32_t position;      // POS, ordered as unsigned
  uint32_t vcf_line;      // line of the record in the VCF (header lines counted)
  const char* ref;        // REF, upper-case A/C/G/T
  const char* alt;        // this ALT: A/C/G/T or "<DEL>"
  double alt_frequency;   // the INFO frequency of this ALT; NaN when absent or "."
  double ref_frequency;   // 1 - the sum over every ALT of the record; NaN when one is absent
};

// The entries of one chromosome, sorted by position; entries at one
// position keep their file order.
struct AlleleChromosome {
  std::vector<AlleleRecord> records;
};

class AlleleReference {
 public:
  AlleleReference() = default;
  AlleleReference(const AlleleReference&) = delete;
  AlleleReference& operator=(const AlleleReference&) = delete;
  virtual ~AlleleReference();

  // Reads the whole VCF (plain or gzip). `frequency_field` names the INFO
  // key of the per-ALT frequencies. Records pass when FILTER is PASS or ".",
  // REF is A/C/G/T and at least one ALT is A/C/G/T or <DEL> (other ALT
  // alleles, such as "*" or <INS>, give no entry). Throws
  // AlleleReferenceException; the previous index is released first.
  void load(const char* file_name, const char* frequency_field);
  void release();

  // The chromosome's entries, or nullptr. Names compare ignoring case; a
  // name not in the panel as written is tried in its canonical spelling
  // (chr1 and 1, chrM and MT name one chromosome).
  const AlleleChromosome* find_chromosome(const char* name) const;
  // First entry at `position` in `chromosome`, or records.size() when none.
  // `hint` (any value; updated) is where the previous search ended: inputs
  // sorted by position then cost a few comparisons per search.
  static size_t find_position(const AlleleChromosome& chromosome, uint64_t position,
                              size_t* hint);

  uint64_t record_count() const { return entry_count; }
  // Entries whose frequency field gave a number (0: the field is not in
  // the panel, and palindromic SNPs cannot be resolved).
  uint64_t frequency_count() const { return frequency_entry_count; }
  int vcf_lines() const { return vcf_line_count; }

 private:
  void read_header(Reader* reader);
  void read_records(Reader* reader, const char* frequency_field);

  std::map<const char*, AlleleChromosome*, harmonization::CaseInsensitiveLess> chromosomes;
  // Canonical spellings (pointers into the keys above) to the same entries.
  std::map<const char*, AlleleChromosome*, harmonization::CaseInsensitiveLess> canonical;
  harmonization::AllelePool alleles;
  std::string file_name;
  int vcf_line_count = 0;
  int vcf_column_count = 0;
  uint64_t entry_count = 0;
  uint64_t frequency_entry_count = 0;
};

#endif
