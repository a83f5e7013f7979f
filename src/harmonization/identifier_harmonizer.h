// Harmonization of a result file against a VCF panel (the "map") by marker
// identifier: rsIDs, merged_del names and CHR:POS[:TYPE] identifiers become
// CHR:POS:SNP or CHR:POS:INDEL, indel alleles the R/D/I coding.
#ifndef TALVENOR_HARMONIZATION_IDENTIFIER_HARMONIZER_H
#define TALVENOR_HARMONIZATION_IDENTIFIER_HARMONIZER_H

#include <cstdint>

#include "driver_files.h"
#include "line_output.h"
#include "vcf_reference.h"

class Harmonizer : public harmonization::DriverFiles<HarmonizerException> {
 public:
  Harmonizer() : DriverFiles("Harmonizer") {}
  virtual ~Harmonizer();

  void open_input_file(const char* file_name, const char* chr_column_name,
                       const char* id_column_name, const char* ref_allele_column_name,
                       const char* nonref_allele_column_name, char separator);
  void close_input_file();
  void process_header();

  void open_map_file(const char* file_name);
  void close_map_file();
  void process_map_file_header();
  void process_map_file_data();
  void index_map(const char* file_name);

  // Plain form: alleles are recoded only where the identifier says how.
  void harmonize(bool drop);
  // VCF-allele form: indels without a type are recoded by the map's alleles.
  void harmonize_by_vcf_alleles(bool drop);

  char* chr_column_name = nullptr;
  char* id_column_name = nullptr;
  char* ref_allele_column_name = nullptr;
  char* nonref_allele_column_name = nullptr;
  int chr_column = INT32_MIN;
  int id_column = INT32_MIN;
  int ref_allele_column = INT32_MIN;
  int nonref_allele_column = INT32_MIN;

  harmonization::TextArena texts;  // identifiers and indel alleles of the map

 private:
  void run(bool drop, bool vcf_alleles);
  // The variant a data line (split into `work`) resolves to, or nullptr for
  // a problem line (already logged). May rewrite the allele fields.
  const ReferenceVariant* resolve_line(harmonization::LineWork& work,
                                       ChromosomeVariants* variants, unsigned line,
                                       bool vcf_alleles, bool* by_position);
  void change_alleles(harmonization::LineWork& work, unsigned line, char* new_a1, char* new_a2);
  void release_input_names();
};

#endif
