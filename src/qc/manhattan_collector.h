// The data of a file's Manhattan plot (p-value against genome position),
// gathered in the quality check's data pass and thinned there, so that ten
// million markers give a figure of about a hundred thousand points:
//  - every marker with p <= STRONG_P is kept, one per cell of 16 kb and
//    0.02 on the -log10 p axis (far finer than a pixel);
//  - the others (the dense band at the bottom of the plot) are kept one per
//    cell of 1 Mb and about 0.1 on the -log10 p axis.
// A kept point keeps its own position and p-value, so no grid shows. The
// ten smallest p-values are kept with their marker for the report's table.
#ifndef TALVENOR_QC_MANHATTAN_COLLECTOR_H
#define TALVENOR_QC_MANHATTAN_COLLECTOR_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "meta_numeric.h"

struct ManhattanTopHit {
  std::string marker;      // empty when the file has no marker column
  std::string chromosome;  // as written
  uint64_t position;
  double p;
  uint64_t line;  // data line, for ties in file order
};

class ManhattanCollector {
 public:
  static constexpr double STRONG_P = 1e-5;
  static const int TOP_HITS = 10;

  // Column indexes of the fields; marker_column < 0 when there is none. The
  // p-values are the plausible values of `pvalue` (read as it reads them).
  ManhattanCollector(int chromosome_column, int position_column, int marker_column,
                     const MetaNumeric* pvalue, const char* na_marker);
  ManhattanCollector(const ManhattanCollector&) = delete;
  ManhattanCollector& operator=(const ManhattanCollector&) = delete;

  // After the column collectors have seen the line's fields.
  void put_line(char* const* fields) { put_line(fields, pvalue->get_current()); }
  // The same with the p-value collector's state as it was on that line.
  void put_line(char* const* fields, MetaNumeric::Current p) {
    if (!p.valid) return;
    put_point(fields, p.value);
  }
  const MetaNumeric* get_pvalue_source() const { return pvalue; }
  // Puts the chromosomes in natural order (1..22, X, Y, XY, MT, then the
  // others as met) and the points with them.
  void finalize();

  // Set by the plot assembly: the image's base name and the figure's title.
  void set_name(const std::string& text) { name = text; }
  void set_title(const std::string& text) { title = text; }
  const std::string& get_name() const { return name; }
  const std::string& get_title() const { return title; }

  // After finalize: chromosomes in display order, with the largest position
  // met on each; the points grouped by chromosome in that order, each with
  // its chromosome's display number (0-based), position and -log10 p
  // (+Inf for p = 0).
  const std::vector<std::string>& get_chromosomes() const { return chromosomes; }
  const std::vector<uint64_t>& get_chromosome_ends() const { return chromosome_ends; }
  const std::vector<int>& get_point_chromosomes() const { return point_chromosomes; }
  const std::vector<double>& get_point_positions() const { return point_positions; }
  const std::vector<double>& get_point_log10p() const { return point_log10p; }
  // Smallest p first; ties in file order.
  const std::vector<ManhattanTopHit>& get_top_hits() const { return top_hits; }
  // Markers with a plausible p-value, and those of them that could not be
  // placed (missing chromosome, missing or non-integer position).
  uint64_t get_markers() const { return markers; }
  uint64_t get_unplaced() const { return unplaced; }

 private:
  struct Chromosome {
    std::string label;
    uint64_t end = 0;
    std::vector<uint64_t> weak_cells;  // per 1 Mb bin, one bit per y cell
  };
  struct Point {
    int chromosome;  // index into chromosomes_met
    uint64_t position;
    double p;
  };

  void put_point(char* const* fields, double p);
  int find_chromosome(const char* label);
  void keep_top_hit(char* const* fields, const char* chromosome, uint64_t position, double p);

  int chromosome_column;
  int position_column;
  int marker_column;
  const MetaNumeric* pvalue;
  std::string na_marker;

  std::vector<Chromosome> chromosomes_met;  // in the order met
  std::unordered_map<std::string, int> chromosome_index;
  int last_chromosome = -1;  // files come sorted: the last one mostly repeats
  std::unordered_set<uint64_t> strong_cells;
  std::vector<Point> points;
  std::vector<ManhattanTopHit> top_hits;  // a max-heap until finalize
  uint64_t line = 0;
  uint64_t markers = 0;
  uint64_t unplaced = 0;

  std::vector<std::string> chromosomes;
  std::vector<uint64_t> chromosome_ends;
  std::vector<int> point_chromosomes;
  std::vector<double> point_positions;
  std::vector<double> point_log10p;
  std::string name;
  std::string title;
};

#endif
