// Greedy LD pruning of one chromosome.
//
// The rule: while markers remain, walk them in name order keeping as best the
// first one and replacing it only by a marker whose p-value is definitely
// less; keep the best and drop every remaining marker in LD with it. Done
// naively this is quadratic; prune_markers gives the same result in
// O((n + pairs) log n) (see pruning.cpp for why).
#ifndef TALVENOR_SELECTION_PRUNING_H
#define TALVENOR_SELECTION_PRUNING_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "marker_index.h"

// `pairs` holds 2 * pair_count marker positions, each pair (a, b) meaning a
// and b are in LD. On return kept[i] is 1 for the markers kept, else 0; the
// result is the number kept.
size_t prune_markers(const MarkerIndex& markers, const std::vector<uint32_t>& pairs,
                     std::vector<uint8_t>& kept);

#endif
