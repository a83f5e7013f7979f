// Chromosome names as different tools spell them.
#include "chromosome.h"

#include "text.h"

// Reduces names to a canonical spelling and compares those ignoring case, so "chrM" and "mt" both
// become "MT" and match.
const char* canonical_chromosome(const char* name) {
  if (name == nullptr) return name;
  const char* rest = name;
  if (compare_ignore_case_n(name, "chr", 3) == 0 && name[3] != '\0') rest = name + 3;
  if (compare_ignore_case(rest, "M") == 0 || compare_ignore_case(rest, "MT") == 0) return "MT";
  return rest;
}

bool same_chromosome(const char* a, const char* b) {
  // A null name equals only another null.
  if (a == nullptr || b == nullptr) return a == b;
  return compare_ignore_case(canonical_chromosome(a), canonical_chromosome(b)) == 0;
}
