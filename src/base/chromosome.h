// Chromosome names as different tools spell them.
//
// Reference panels, annotation tables and result files disagree on how a
// chromosome is written: "chr1" or "1", "chrX" or "X", "chrM", "M" or "MT".
// The canonical spelling drops a leading "chr" (in any case) and writes the
// mitochondrion "MT"; two names whose canonical spellings are equal, ignoring
// case, name the same chromosome. Lookups try the name as written first and
// fall back to this rule only when that fails, so files that agree on a
// spelling are matched exactly as they always were.
#ifndef TALVENOR_BASE_CHROMOSOME_H
#define TALVENOR_BASE_CHROMOSOME_H

// The canonical spelling of `name`: a pointer into `name` (past the prefix)
// or to a static "MT". Nothing is allocated. A bare "chr" is left whole.
const char* canonical_chromosome(const char* name);

// Whether the two names are one chromosome under the rule above.
bool same_chromosome(const char* a, const char* b);

#endif
