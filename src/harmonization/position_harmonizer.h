// Harmonization of a result file against a VCF panel by chromosome and
// position: identifiers become CHR:POS:SNP or CHR:POS:INDEL, indel alleles
// the R/D/I coding, SNPs on the other strand are reported or flipped.
#ifndef TALVENOR_HARMONIZATION_POSITION_HARMONIZER_H
#define TALVENOR_HARMONIZATION_POSITION_HARMONIZER_H

#include <cstdint>

#include "driver_files.h"
#include "vcf_reference.h"

class Harmonizer2Log {
 public:
  static const int WARNING_COUNT = 7;
  static const int CHANGE_COUNT = 3;
  static const char* const WARNING_NAMES[WARNING_COUNT];
  static const char* const CHANGE_NAMES[CHANGE_COUNT];

  Harmonizer2Log();
  Harmonizer2Log(const Harmonizer2Log&) = delete;
  Harmonizer2Log& operator=(const Harmonizer2Log&) = delete;
  virtual ~Harmonizer2Log();

  void add_warning(int index) { ++warnings[index]; }
  void add_change(int index) { ++changes[index]; }
  // The console summary, in the order users know it.
  void print_summary() const;

  int32_t* warnings = nullptr;
  int32_t* changes = nullptr;
};

class Harmonizer2 : public harmonization::DriverFiles<Harmonizer2Exception> {
 public:
  Harmonizer2() : DriverFiles("Harmonizer2") {}
  virtual ~Harmonizer2();

  void open_input_file(const char* file_name, const char* id_column_name,
                       const char* chr_column_name, const char* pos_column_name,
                       const char* first_allele_column_name,
                       const char* second_allele_column_name, char separator);
  void close_input_file();
  void process_header();

  void open_vcf_file(const char* file_name);
  void close_vcf_file();
  void process_vcf_file_header();
  void process_vcf_file_data();
  void index_vcf(const char* file_name);

  void harmonize(bool flip, bool drop, Harmonizer2Log* log);

  harmonization::AllelePool alleles;
  harmonization::TextArena identifiers;

  int input_line_count = 0;
  char* id_column_name = nullptr;
  char* chr_column_name = nullptr;
  char* pos_column_name = nullptr;
  char* first_allele_column_name = nullptr;
  char* second_allele_column_name = nullptr;
  int id_column = INT32_MIN;
  int chr_column = INT32_MIN;
  int pos_column = INT32_MIN;
  int first_allele_column = INT32_MIN;
  int second_allele_column = INT32_MIN;

 private:
  void release_index();
  void release_input_names();
};

#endif
