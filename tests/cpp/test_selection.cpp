/*
 * Checks the marker index and the pruning routine built on it. Pruning is tested against a slow
 * reference that rescans the surviving markers for each one it keeps, and both run on the same
 * random markers and pairs, so their kept flags must match position by position. Markers are
 * referred to by their insertion position in the index, both in the flat pair list and in the
 * flags.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/statistics.h"
#include "selection/marker_index.h"
#include "selection/pruning.h"

namespace {

// The rule as written: walk the remaining markers in name order, replace the
// best only by a definitely smaller p-value, keep it, drop its partners.
std::vector<uint8_t> naive_prune(const MarkerIndex& markers, const std::vector<uint32_t>& pairs) {
  size_t n = markers.size();
  std::vector<std::vector<uint32_t>> partners(n);
  // Entries 2j and 2j+1 form one pair. Testing k + 1 avoids unsigned wraparound on an empty list
  // and ignores an unpaired last entry.
  for (size_t k = 0; k + 1 < pairs.size(); k += 2) {
    partners[pairs[k]].push_back(pairs[k + 1]);
    partners[pairs[k + 1]].push_back(pairs[k]);
  }
  std::vector<uint32_t> by_name(n);
  for (size_t i = 0; i < n; ++i) by_name[i] = (uint32_t)i;
  std::sort(by_name.begin(), by_name.end(), [&](uint32_t a, uint32_t b) {
    // Byte order, so in ASCII "A" sorts before "_" and "_" before "a". The index holds no repeated
    // names, so no two entries compare equal.
    return std::strcmp(markers[a].name, markers[b].name) < 0;
  });
  std::vector<uint8_t> alive(n, 1), kept(n, 0);
  while (true) {
    long best = -1;
    for (uint32_t i : by_name) {
      if (!alive[i]) continue;
      // A tie leaves the earlier name in place: if "a" and "b" both have 0.3, "a" wins, and "b" is
      // dropped if they are paired. With near-ties the winner can depend on the scan order, so
      // this order is part of the expected result.
      if (best < 0 || definitely_less(markers[i].pvalue, markers[best].pvalue)) best = i;
    }
    if (best < 0) break;
    kept[best] = 1;
    alive[best] = 0;
    // Repeated pairs and a marker paired with itself are harmless here, since the flags are only
    // cleared and best is already out.
    for (uint32_t m : partners[best]) alive[m] = 0;
  }
  return kept;
}

}  // namespace

TEST(MarkerIndex, FindsByExactNameAndRejectsRepeats) {
  TextPool arena;
  MarkerIndex index;
  std::vector<std::string> names;
  // 100003 is prime, so the 5000 remainders are all different and every insert must succeed. i = 0
  // gives "rs0", the repeat tried below.
  for (int i = 0; i < 5000; ++i) names.push_back("rs" + std::to_string(i * 7919 % 100003));
  for (size_t i = 0; i < names.size(); ++i) {
    const char* copy = arena.copy(names[i].c_str(), names[i].size());
    ASSERT_TRUE(index.insert(copy, MarkerIndex::hash_name(copy), (double)i, (uint32_t)i + 2));
  }
  EXPECT_FALSE(index.insert("rs0", MarkerIndex::hash_name("rs0"), 1.0, 9));
  EXPECT_EQ(index.size(), names.size());
  for (size_t i = 0; i < names.size(); i += 97) {
    uint32_t at = index.find(names[i].c_str(), MarkerIndex::hash_name(names[i].c_str()));
    ASSERT_EQ(at, i);
    EXPECT_EQ(index[at].line, i + 2);
  }
  // Differs from the stored "rs7919" (i = 1) only in case.
  EXPECT_EQ(index.find("RS7919", MarkerIndex::hash_name("RS7919")), MarkerIndex::ABSENT);
  EXPECT_EQ(index.find("", MarkerIndex::hash_name("")), MarkerIndex::ABSENT);
}

// Near-ties are where a shortcut would part from the walk: values within the
// tolerance of each other, chains of them, powers of two (where the
// tolerance doubles), zero, exact ties.
TEST(Pruning, AgreesWithTheLiteralWalk) {
  std::mt19937_64 random(2026);
  const double bases[] = {0.5, 0.25, 1.0, 1e-8, 0.3, 0.0, 0.75, 2.0};
  const double steps[] = {0, 3e-9, -3e-9, 6e-9, 9e-9, 1.2e-8, -1.2e-8, 2.5e-8, 1e-6};
  for (int round = 0; round < 4000; ++round) {
    TextPool arena;
    MarkerIndex markers;
    size_t n = 1 + random() % 40;
    for (size_t i = 0; i < n; ++i) {
      // At most 6 + 36 + 216 = 258 names exist, so repeats occur and their inserts are refused.
      // Later code therefore uses markers.size() instead of n.
      std::string name(1 + random() % 3, 'a');
      for (char& c : name) c = "abcAB_"[random() % 6];
      double base = bases[random() % 8];
      // Scaling zero would leave it zero, so a tiny positive value supplies the near-tie instead.
      double p = base == 0 ? (random() % 2 ? 0.0 : 1e-300)
                           : base * (1 + steps[random() % 9]) * (1 + steps[random() % 9]);
      const char* copy = arena.copy(name.c_str(), name.size());
      markers.insert(copy, MarkerIndex::hash_name(copy), p, (uint32_t)i);
    }
    std::vector<uint32_t> pairs;
    size_t pair_count = random() % (3 * markers.size() + 1);
    for (size_t k = 0; k < pair_count; ++k) {
      pairs.push_back((uint32_t)(random() % markers.size()));
      pairs.push_back((uint32_t)(random() % markers.size()));
    }
    std::vector<uint8_t> kept;
    size_t count = prune_markers(markers, pairs, kept);
    std::vector<uint8_t> expected = naive_prune(markers, pairs);
    ASSERT_EQ(kept, expected) << "round " << round;
    EXPECT_EQ(count, (size_t)std::count(expected.begin(), expected.end(), 1));
  }
}

TEST(Pruning, LongRunsOfTiesStayFast) {
  // 200000 markers with p = 1 and no LD: every one is kept, in linear time.
  TextPool arena;
  MarkerIndex markers;
  for (int i = 0; i < 200000; ++i) {
    std::string name = "m" + std::to_string(i);
    const char* copy = arena.copy(name.c_str(), name.size());
    markers.insert(copy, MarkerIndex::hash_name(copy), 1.0, (uint32_t)i);
  }
  std::vector<uint8_t> kept;
  // The literal walk would need about 200000 * 200000 = 4e10 steps here, so the expected count is
  // given directly.
  EXPECT_EQ(prune_markers(markers, std::vector<uint32_t>(), kept), 200000u);
}
