// Selection of markers that are independent by LD.
//
// Per chromosome the markers (with a usable p-value) are read from the GWAS
// file; where the script gives an LD file for the chromosome, the greedy
// pruning keeps the smallest p-value and drops its LD partners, repeatedly.
// The header and the lines of the kept markers are written unchanged, in
// input order.
#ifndef TALVENOR_SELECTION_SELECTOR_H
#define TALVENOR_SELECTION_SELECTOR_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../instructions/gwafile.h"
#include "../io/reader.h"
#include "marker_index.h"

class Selector {
 public:
  Selector() = default;
  Selector(const Selector&) = delete;
  Selector& operator=(const Selector&) = delete;
  virtual ~Selector();

  void open_gwafile(GwaFile* gwafile);
  void process_header();
  void process_data();
  // Prunes every chromosome that has an LD file, printing the counts before
  // and after.
  void select_markers();
  void independize();
  void close_gwafile();

  void open_ld_file(const char* file_name);
  void process_ld_header();
  void process_ld_data(MarkerIndex& markers);
  void close_ld_file();

 private:
  struct Chromosome {
    MarkerIndex markers;
    std::vector<uint8_t> kept;  // empty: every marker is kept
    size_t kept_count = 0;
  };
  typedef std::map<std::string, std::unique_ptr<Chromosome>, std::less<>> ChromosomeMap;


  GwaFile* gwafile = nullptr;
  std::unique_ptr<Reader> reader;
  std::unique_ptr<Reader> ld_reader;
  const char* ld_file_name = nullptr;

  int column_count = 0;
  int marker_index = INT32_MIN, chr_index = INT32_MIN, pvalue_index = INT32_MIN;
  int ld_column_count = 0;
  int ld_marker1_index = INT32_MIN, ld_marker2_index = INT32_MIN, ld_value_index = INT32_MIN;
  bool ld_has_header = false;

  TextPool names;
  ChromosomeMap chromosomes;
  std::vector<uint32_t> ld_pairs;  // of the chromosome being loaded
};

#endif
