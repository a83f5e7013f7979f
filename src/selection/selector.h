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

  // One LD file being read; each chromosome's is read on a thread of its
  // own, so its state is not the selector's.
  struct LdFile {
    std::unique_ptr<Reader> reader;
    const char* name = nullptr;
    int column_count = 0;
    int marker1_index = INT32_MIN, marker2_index = INT32_MIN, value_index = INT32_MIN;
    bool has_header = false;
  };
  void open_ld_file(LdFile& ld, const char* file_name) const;
  void process_ld_header(LdFile& ld) const;
  // Appends the position pairs of the markers in LD to `pairs`.
  void process_ld_data(LdFile& ld, const MarkerIndex& markers, std::vector<uint32_t>& pairs) const;
  void close_ld_file(LdFile& ld) const;

 private:
  struct Chromosome {
    MarkerIndex markers;
    std::vector<uint8_t> kept;  // empty: every marker is kept
    size_t kept_count = 0;
  };
  typedef std::map<std::string, std::unique_ptr<Chromosome>, std::less<>> ChromosomeMap;


  // Reads the chromosome's LD file and prunes it.
  void prune_chromosome(Chromosome& chromosome, const char* ld_file) const;
  // The data-line fields process_data needs, as a worker read them.
  struct DataRecord {
    const char* marker;
    const char* chr;
    double pvalue;
    uint32_t hash;
    uint32_t line;
  };
  void add_marker(const DataRecord& record, Chromosome*& chromosome, const char*& chromosome_name);

  GwaFile* gwafile = nullptr;
  std::unique_ptr<Reader> reader;

  int column_count = 0;
  int marker_index = INT32_MIN, chr_index = INT32_MIN, pvalue_index = INT32_MIN;

  TextPool names;
  ChromosomeMap chromosomes;
};

#endif
