// The Manhattan plot's data as the R list that R/plots.R draws.
#include "manhattan_list.h"

#include <string>
#include <vector>

#include "../qc/manhattan_collector.h"

namespace {

// Converts the collected Manhattan plot data into one named R list, with the strongest hits as a
// nested list of columns. Small helpers copy C++ vectors into R vectors and create lists with
// their names already set. The helpers return unprotected objects, so each result is either stored
// at once in a protected list or protected by the caller before the next allocation.
SEXP real_values(const std::vector<double>& values) {
  SEXP vector = PROTECT(Rf_allocVector(REALSXP, (R_xlen_t)values.size()));
  for (size_t i = 0; i < values.size(); ++i) REAL(vector)[i] = values[i];
  UNPROTECT(1);
  return vector;
}

SEXP texts(const std::vector<std::string>& values) {
  SEXP vector = PROTECT(Rf_allocVector(STRSXP, (R_xlen_t)values.size()));
  // The length is passed explicitly instead of being found from a terminator, and CE_NATIVE
  // declares the bytes to be in the session's own encoding without converting them.
  for (size_t i = 0; i < values.size(); ++i)
    SET_STRING_ELT(vector, (R_xlen_t)i, Rf_mkCharLenCE(values[i].data(), (int)values[i].size(),
                                                       CE_NATIVE));
  UNPROTECT(1);
  return vector;
}

// `names` must hold at least `count` entries; the slots themselves start as NULL for the caller to
// fill by position.
SEXP named_list(const char* const* names, int count) {
  SEXP list = PROTECT(Rf_allocVector(VECSXP, count));
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, count));
  for (int i = 0; i < count; ++i) SET_STRING_ELT(labels, i, Rf_mkChar(names[i]));
  Rf_setAttrib(list, R_NamesSymbol, labels);
  UNPROTECT(2);
  return list;
}

}  // namespace

SEXP manhattan_to_list(const ManhattanCollector* manhattan) {
  if (manhattan == nullptr || manhattan->get_name().empty()) return R_NilValue;
  static const char* const NAMES[] = {"name",     "title",  "chromosomes", "chromosome_ends",
                                      "chromosome", "position", "log10p",  "markers",
                                      "unplaced", "top"};
  SEXP result = PROTECT(named_list(NAMES, 10));
  SET_VECTOR_ELT(result, 0, texts({manhattan->get_name()}));
  SET_VECTOR_ELT(result, 1, texts({manhattan->get_title()}));
  SET_VECTOR_ELT(result, 2, texts(manhattan->get_chromosomes()));
  // Copied into doubles because real_values takes only a vector of doubles.
  std::vector<double> ends(manhattan->get_chromosome_ends().begin(),
                           manhattan->get_chromosome_ends().end());
  SET_VECTOR_ELT(result, 3, real_values(ends));
  const std::vector<int>& chromosome = manhattan->get_point_chromosomes();
  SEXP indexes = PROTECT(Rf_allocVector(INTSXP, (R_xlen_t)chromosome.size()));
  // R counts from 1, so a stored index of 0 becomes 1.
  for (size_t i = 0; i < chromosome.size(); ++i) INTEGER(indexes)[i] = chromosome[i] + 1;
  SET_VECTOR_ELT(result, 4, indexes);
  UNPROTECT(1);
  SET_VECTOR_ELT(result, 5, real_values(manhattan->get_point_positions()));
  SET_VECTOR_ELT(result, 6, real_values(manhattan->get_point_log10p()));
  SET_VECTOR_ELT(result, 7, Rf_ScalarReal((double)manhattan->get_markers()));
  SET_VECTOR_ELT(result, 8, Rf_ScalarReal((double)manhattan->get_unplaced()));

  static const char* const TOP_NAMES[] = {"marker", "chromosome", "position", "p"};
  SEXP top = PROTECT(named_list(TOP_NAMES, 4));
  // Once stored in the protected `result`, the inner list is kept alive by it, so its own
  // protection can be dropped although its columns are filled only further down.
  SET_VECTOR_ELT(result, 9, top);
  UNPROTECT(1);
  const std::vector<ManhattanTopHit>& hits = manhattan->get_top_hits();
  std::vector<std::string> markers, chromosomes;
  std::vector<double> positions, ps;
  // Splits the hits into four parallel columns: element i of each belongs to the same hit, in the
  // collector's order.
  for (const ManhattanTopHit& hit : hits) {
    markers.push_back(hit.marker);
    chromosomes.push_back(hit.chromosome);
    positions.push_back((double)hit.position);
    ps.push_back(hit.p);
  }
  SET_VECTOR_ELT(top, 0, texts(markers));
  SET_VECTOR_ELT(top, 1, texts(chromosomes));
  SET_VECTOR_ELT(top, 2, real_values(positions));
  SET_VECTOR_ELT(top, 3, real_values(ps));
  UNPROTECT(1);
  return result;
}
