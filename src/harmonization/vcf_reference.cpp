// The VCF panel index: chromosomes, variants by position and identifier,
// the text arena and the allele pool.
#include "vcf_reference.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "../base/chromosome.h"
#include "../base/platform.h"
#include "../base/text.h"

// Keeps a VCF panel in memory and answers lookups by chromosome name, position and identifier.
// ChromosomeIndex maps names to ChromosomeVariants, whose array is appended to, then sorted by
// position, then indexed by identifier; the order matters, because the searches need sorted data
// and the identifier index stores array numbers. A ReferenceVariant only borrows its text
// pointers, so the TextArena and AllelePool behind them must live as long as the panel is
// searched. SpellingTranslations tallies input names that matched the panel only under another
// spelling.
const char* const VCF_COLUMNS[9] = {"#CHROM", "POS", "ID",   "REF",   "ALT",
                                    "QUAL",   "FILTER", "INFO", "FORMAT"};

namespace harmonization {

const char* TextArena::copy(const char* text, size_t length) {
  // The extra byte is the terminating zero. When the text does not fit, the tail of the current
  // chunk is given up until release(), and a text longer than a chunk gets a chunk of exactly its
  // own size.
  if (length + 1 > left) {
    size_t size = length + 1 > CHUNK_SIZE ? length + 1 : CHUNK_SIZE;
    char* chunk = (char*)std::malloc(size);
    if (chunk == nullptr) return nullptr;
    try {
      // The vector may throw while growing. The chunk is not yet listed for release() then, so it
      // is freed here and the failure becomes nullptr.
      chunks.push_back(chunk);
    } catch (const std::bad_alloc&) {
      std::free(chunk);
      return nullptr;
    }
    cursor = chunk;
    left = size;
  }
  char* result = cursor;
  std::memcpy(result, text, length);
  result[length] = '\0';
  cursor += length + 1;
  left -= length + 1;
  return result;
}

void TextArena::release() {
  for (char* chunk : chunks) std::free(chunk);
  chunks.clear();
  cursor = nullptr;
  left = 0;
}

}  // namespace harmonization

using namespace harmonization;

bool ChromosomeVariants::allocate(uint32_t initial_capacity, uint32_t capacity_step) {
  std::free(variants);
  // Untouched pages of the large preallocation cost no resident memory.
  variants = (ReferenceVariant*)std::malloc((size_t)initial_capacity * sizeof(ReferenceVariant));
  // Old records are dropped, not carried over: this starts an empty array.
  count = 0;
  capacity = variants != nullptr ? initial_capacity : 0;
  // A step of zero would let append() grow by nothing, so it becomes 1.
  step = capacity_step > 0 ? capacity_step : 1;
  // malloc(0) may return nullptr, which is no failure when no capacity was asked for.
  return variants != nullptr || initial_capacity == 0;
}

ChromosomeVariants::~ChromosomeVariants() {
  std::free(variants);
  std::free(id_index);
}

bool ChromosomeVariants::append(const ReferenceVariant& variant, size_t* requested_bytes) {
  if (count >= capacity) {
    uint64_t grown = (uint64_t)capacity + step;
    // Numbers of variants are 32-bit, so growth is computed in 64 bits and capped. With 4294000000
    // slots and a step of 1000000, the sum 4295000000 becomes 4294967295.
    if (grown > UINT32_MAX) grown = UINT32_MAX;
    size_t bytes = (size_t)grown * sizeof(ReferenceVariant);
    // True only once the cap is reached and full; there is no larger array to ask for.
    if (grown <= count) {
      *requested_bytes = bytes;
      return false;
    }
    // realloc leaves the old block valid when it fails, so `variants` is replaced only after the
    // check and the records so far survive.
    void* larger = std::realloc(variants, bytes);
    if (larger == nullptr) {
      *requested_bytes = bytes;
      return false;
    }
    variants = (ReferenceVariant*)larger;
    capacity = (uint32_t)grown;
  }
  variants[count++] = variant;
  return true;
}

// Must run before build_id_index(), which records array numbers that a later sort would leave
// pointing at other variants.
void ChromosomeVariants::sort_by_position() {
  auto by_position = [](const ReferenceVariant& a, const ReferenceVariant& b) {
    return a.position < b.position;
  };
  // Panels are nearly always sorted already; then nothing moves or allocates.
  if (!std::is_sorted(variants, variants + count, by_position))
    std::stable_sort(variants, variants + count, by_position);
}

bool ChromosomeVariants::build_id_index(size_t* requested_bytes) {
  std::free(id_index);
  // Room for one entry even when there are no variants, so that nullptr from malloc means failure
  // and not an empty request.
  size_t bytes = (size_t)(count > 0 ? count : 1) * sizeof(IdIndexEntry);
  id_index = (IdIndexEntry*)std::malloc(bytes);
  if (id_index == nullptr) {
    *requested_bytes = bytes;
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) id_index[i] = IdIndexEntry{variants[i].id, i};
  // Equal identifiers stay in position order, without the buffer a stable sort takes.
  std::sort(id_index, id_index + count, [](const IdIndexEntry& a, const IdIndexEntry& b) {
    int order = compare_ignore_case(a.id, b.id);
    return order != 0 ? order < 0 : a.variant < b.variant;
  });
  return true;
}

// Needs the array sorted by position. It first brackets the key by doubling steps from the hint
// (1, 2, 4, 8 away), then bisects the bracket, so a near hit costs few comparisons and a poor hint
// still stays logarithmic.
uint32_t ChromosomeVariants::find_position(uint64_t position, uint32_t* hint) const {
  if (count == 0 || position > UINT32_MAX) return count;
  uint32_t key = (uint32_t)position;
  // A hint outside the array, such as one left from a longer one, falls back to the start.
  uint32_t start = hint != nullptr && *hint < count ? *hint : 0;
  uint32_t low, high;  // the first position >= key lies in [low, high]
  // Gallop away from the previous hit: inputs sorted by position stay near it.
  if (variants[start].position < key) {
    low = start + 1;
    uint64_t bound = 1, probe = (uint64_t)start + 1;
    while (probe < count && variants[probe].position < key) {
      // Everything up to `probe` is below the key, so the lower end moves just past it. From start
      // 10, probes go to 11, 12, 14, 18; if 14 is below the key and 18 is not, the bracket is 15
      // to 18.
      low = (uint32_t)probe + 1;
      bound <<= 1;
      probe = (uint64_t)start + bound;
    }
    high = probe < count ? (uint32_t)probe : count;
  } else {
    // The start itself may be the answer, so it stays inside the bracket. The backward steps also
    // pass equal positions, which is how the first of several variants at one position is found.
    high = start;
    int64_t bound = 1, probe = (int64_t)start - 1;
    while (probe >= 0 && variants[probe].position >= key) {
      high = (uint32_t)probe;
      bound <<= 1;
      probe = (int64_t)start - bound;
    }
    low = probe >= 0 ? (uint32_t)probe + 1 : 0;
  }
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    if (variants[middle].position < key) low = middle + 1;
    else high = middle;
  }
  // After a miss the hint is the place where the key would stand, so the next nearby search still
  // starts close. It is held below `count` for keys beyond the last position.
  if (hint != nullptr) *hint = low < count ? low : count - 1;
  if (low < count && variants[low].position == key) return low;
  return count;
}

// The result is a place in id_index, not in `variants`; the entry's `variant` gives the array
// number. Further entries with the same identifier follow directly.
uint32_t ChromosomeVariants::find_id(const char* id) const {
  if (id_index == nullptr) return count;
  uint32_t low = 0, high = count;
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    if (compare_ignore_case(id_index[middle].id, id) < 0) low = middle + 1;
    else high = middle;
  }
  if (low < count && compare_ignore_case(id_index[low].id, id) == 0) return low;
  return count;
}

namespace harmonization {

bool CaseInsensitiveLess::operator()(const char* a, const char* b) const {
  return compare_ignore_case(a, b) < 0;
}

ChromosomeVariants* ChromosomeIndex::find(const char* name) {
  // The cached name is the map's own key, so it stays valid until release(). A miss leaves the
  // cache as it was.
  if (last_name != nullptr && compare_ignore_case(last_name, name) == 0) return last_variants;
  auto found = chromosomes.find(name);
  if (found == chromosomes.end()) return nullptr;
  last_name = found->first;
  last_variants = found->second;
  return last_variants;
}

ChromosomeVariants* ChromosomeIndex::find_spelled(const char* name, const char** panel_name) {
  *panel_name = nullptr;
  ChromosomeVariants* variants = find(name);
  if (variants != nullptr) return variants;
  prepare_spellings();
  auto spelled = by_canonical.find(canonical_chromosome(name));
  if (spelled == by_canonical.end()) return nullptr;
  *panel_name = spelled->second;
  return find(spelled->second);
}

// Names inserted after this has run do not enter the table until release() resets the flag.
// "First" among names sharing a spelling means first in map order, not in file order.
void ChromosomeIndex::prepare_spellings() {
  if (canonical_built) return;
  for (const auto& entry : chromosomes)
    by_canonical.emplace(canonical_chromosome(entry.first), entry.first);
  canonical_built = true;
}

ChromosomeVariants* ChromosomeIndex::lookup_spelled(const char* name,
                                                    const char** panel_name) const {
  *panel_name = nullptr;
  auto found = chromosomes.find(name);
  if (found != chromosomes.end()) return found->second;
  auto spelled = by_canonical.find(canonical_chromosome(name));
  if (spelled == by_canonical.end()) return nullptr;
  *panel_name = spelled->second;
  found = chromosomes.find(spelled->second);
  return found != chromosomes.end() ? found->second : nullptr;
}

void SpellingTranslations::note(const char* input_name, const char* panel_name) {
  ++line_count;
  // Only the search is skipped for a repeated name; the line has been counted above.
  if (last_input == input_name) return;
  last_input.assign(input_name);
  if (seen.insert(last_input).second) pairs.emplace_back(last_input, panel_name);
}

void SpellingTranslations::absorb(const SpellingTranslations& later) {
  line_count += later.line_count;
  // Pairs already known are skipped, so merging parts in reading order keeps the order in which
  // names were first met.
  for (const auto& pair : later.pairs) {
    if (seen.insert(pair.first).second) pairs.push_back(pair);
  }
}

void SpellingTranslations::clear() {
  line_count = 0;
  pairs.clear();
  seen.clear();
  last_input.clear();
}

std::string SpellingTranslations::describe() const {
  std::string text;
  for (size_t i = 0; i < pairs.size() && i < LISTED; ++i) {
    if (i > 0) text += ", ";
    text += pairs[i].first + " as " + pairs[i].second;
  }
  // With six pairs, four are written out and " and 2 more" follows.
  if (pairs.size() > LISTED) text += " and " + std::to_string(pairs.size() - LISTED) + " more";
  return text;
}

void SpellingTranslations::print() const {
  if (line_count == 0) return;
  platform_printf("Chromosome names translated to the VCF's spelling: %s (%llu line%s).\n",
                  describe().c_str(), (unsigned long long)line_count, line_count == 1 ? "" : "s");
}

// The name must not be in the map yet, because emplace replaces nothing. The key is copied, so the
// caller's buffer may be reused.
ChromosomeVariants* ChromosomeIndex::insert(const char* name, size_t* requested_bytes) {
  size_t length = std::strlen(name);
  char* key = (char*)std::malloc(length + 1);
  if (key == nullptr) {
    *requested_bytes = length + 1;
    return nullptr;
  }
  std::memcpy(key, name, length + 1);
  ChromosomeVariants* variants = new (std::nothrow) ChromosomeVariants();
  if (variants == nullptr || !variants->allocate()) {
    *requested_bytes = (size_t)ChromosomeVariants::INITIAL_CAPACITY * sizeof(ReferenceVariant);
    delete variants;
    std::free(key);
    return nullptr;
  }
  try {
    chromosomes.emplace(key, variants);
  } catch (const std::bad_alloc&) {
    *requested_bytes = sizeof(void*) * 4;
    delete variants;
    std::free(key);
    return nullptr;
  }
  last_name = key;
  last_variants = variants;
  return variants;
}

void ChromosomeIndex::release() {
  for (auto& entry : chromosomes) {
    delete entry.second;
    // The map still holds the freed pointers here, but clear() removes nodes without comparing
    // keys.
    std::free((void*)entry.first);
  }
  chromosomes.clear();
  by_canonical.clear();
  canonical_built = false;
  last_name = nullptr;
  last_variants = nullptr;
}

// FNV-1a over the upper-case letters, so that case variants collide.
static uint32_t hash_ignore_case(const char* text, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) {
    hash ^= (unsigned char)upper_char(text[i]);
    hash *= 16777619u;
  }
  return hash;
}

static bool equal_ignore_case_n(const char* pooled, const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (pooled[i] == '\0' || upper_char(pooled[i]) != upper_char(text[i])) return false;
  }
  return pooled[length] == '\0';
}

bool AllelePool::grow() {
  size_t new_count = slot_count == 0 ? 1024 : slot_count * 2;
  const char** new_slots = (const char**)std::calloc(new_count, sizeof(const char*));
  uint32_t* new_hashes = (uint32_t*)std::calloc(new_count, sizeof(uint32_t));
  // Both arrays are obtained before the old ones are touched, so a failure leaves the pool usable.
  // Freeing nullptr is harmless.
  if (new_slots == nullptr || new_hashes == nullptr) {
    std::free(new_slots);
    std::free(new_hashes);
    return false;
  }
  for (size_t i = 0; i < slot_count; ++i) {
    if (slots[i] == nullptr) continue;
    // The mask replaces a modulo because the length is a power of two. Stored hashes spare reading
    // the texts again.
    size_t j = hashes[i] & (new_count - 1);
    while (new_slots[j] != nullptr) j = (j + 1) & (new_count - 1);
    new_slots[j] = slots[i];
    new_hashes[j] = hashes[i];
  }
  std::free(slots);
  std::free(hashes);
  slots = new_slots;
  hashes = new_hashes;
  slot_count = new_count;
  return true;
}

// The first spelling met is the one kept: after "a", a request for "A" returns the copy of "a".
const char* AllelePool::intern(const char* text, size_t length) {
  if (length == 1) {
    unsigned char key = (unsigned char)upper_char(text[0]);
    if (single[key] == nullptr) {
      single[key] = arena.copy(text, 1);
      if (single[key] != nullptr) ++entry_count;
    }
    return single[key];
  }
  // Keeps the table at most half full, so every probe below ends at an empty slot. One-letter
  // alleles count too, though they take no slot; 1024 slots become 2048 when 512 entries are held
  // and a longer text arrives.
  if ((entry_count + 1) * 2 > slot_count && !grow()) return nullptr;
  uint32_t hash = hash_ignore_case(text, length);
  size_t j = hash & (slot_count - 1);
  while (slots[j] != nullptr) {
    if (hashes[j] == hash && equal_ignore_case_n(slots[j], text, length)) return slots[j];
    j = (j + 1) & (slot_count - 1);
  }
  const char* pooled = arena.copy(text, length);
  if (pooled == nullptr) return nullptr;
  slots[j] = pooled;
  hashes[j] = hash;
  ++entry_count;
  return pooled;
}

void AllelePool::release() {
  arena.release();
  std::free(slots);
  std::free(hashes);
  slots = nullptr;
  hashes = nullptr;
  slot_count = 0;
  entry_count = 0;
  std::memset(single, 0, sizeof(single));
}

bool is_acgt_sequence(const char* text, size_t* length) {
  const char* c = text;
  while (is_base_char(*c)) ++c;
  // Set on failure too: "ACN" gives length 2 and false.
  if (length != nullptr) *length = (size_t)(c - text);
  return *c == '\0';
}

bool parse_leading_unsigned(const char* text, uint64_t* value) {
  const char* c = text;
  while (*c == ' ' || (*c >= '\t' && *c <= '\r')) ++c;
  bool negative = false;
  if (*c == '+' || *c == '-') negative = *c++ == '-';
  if (*c < '0' || *c > '9') return false;
  uint64_t number = 0;
  for (; *c >= '0' && *c <= '9'; ++c) {
    unsigned digit = (unsigned)(*c - '0');
    // The test runs before the multiplication, so nothing wraps, and a number once saturated stays
    // so for the remaining digits.
    number = number > (UINT64_MAX - digit) / 10 ? UINT64_MAX : number * 10 + digit;
  }
  *value = negative && number != 0 ? UINT64_MAX : number;
  return true;
}

}  // namespace harmonization
