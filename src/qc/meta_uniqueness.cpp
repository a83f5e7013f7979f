// The values that occur more than once in the marker column.
#include "meta_uniqueness.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "../base/platform.h"
#include "../base/exception.h"
#include "../plots/html_output.h"
#include "value_sort.h"

namespace {

// Collects texts one after another in a single arena and, at the end, reports those that occur
// more than once. put appends each non-missing field and, if track_repeats was called, looks it up
// in a hash table of arena offsets to set current_repeat. finalize does not use that table: it
// sorts hash keys tagged with input indexes, compares the texts whose hash bits agree, fills the
// list of duplicates and frees the arena. The print methods read that list, so they belong after
// finalize.
const char* const CLASS_NAME = "MetaUniqueness";
const unsigned int HEAP_INCREMENT = 100000;

// Eight bytes a step (names are mostly short: one or two steps), then a
// final mix that spreads every bit to the high bits the keys use.
inline uint64_t hash_text(const char* text, size_t length) {
  // The length goes into the seed because the last partial word is padded with zeros. A text of 10
  // bytes takes one full step and a tail of two bytes; an empty text gets just the final mix.
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ length;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    // memcpy because text + i need not be aligned for a 64-bit read.
    std::memcpy(&word, text + i, 8);
    hash = (hash ^ word) * 0xff51afd7ed558ccdull;
    hash ^= hash >> 29;
  }
  if (i < length) {
    uint64_t word = 0;
    std::memcpy(&word, text + i, length - i);
    hash = (hash ^ word) * 0xff51afd7ed558ccdull;
  }
  // A multiplication carries bits upward only; the shifts bring the high bits down again, which
  // the repeat table needs since it takes its slots from the low bits.
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ull;
  hash ^= hash >> 33;
  return hash;
}

}  // namespace

MetaUniqueness::MetaUniqueness(unsigned int heap_size) : heap_size(heap_size) {
  if (heap_size > 0) {
    // About ten bytes per marker name; grown on demand.
    arena_capacity = static_cast<uint64_t>(heap_size) * 12u;
    arena = static_cast<char*>(std::malloc(arena_capacity));
    if (arena == nullptr)
      throw MetaException(CLASS_NAME, "MetaUniqueness( unsigned int )", __LINE__, 2,
                          (int)(heap_size * 8));
  }
}

MetaUniqueness::~MetaUniqueness() {
  std::free(arena);
  std::free(repeats);
}

namespace {

const int OFFSET_BITS = 40;  // a terabyte of names
const uint64_t OFFSET_MASK = (static_cast<uint64_t>(1) << OFFSET_BITS) - 1;

// The 24 bits above the offset. They are independent of the low bits that choose the slot, so they
// still tell apart texts that collide there.
inline uint64_t repeat_tag(uint64_t hash) { return hash & ~OFFSET_MASK; }

}  // namespace

// Values put before this call are not entered in the table, so a later copy of one of them counts
// as new the first time.
void MetaUniqueness::track_repeats() {
  tracks_repeats = true;
  if (repeats == nullptr) grow_repeats();
}

void MetaUniqueness::grow_repeats() {
  // The slot count stays a power of two, as `& (slots - 1)` replaces the modulo.
  const size_t slots = repeat_slots == 0 ? (size_t(1) << 16) : 2 * repeat_slots;
  uint64_t* grown = static_cast<uint64_t*>(std::calloc(slots, sizeof(uint64_t)));
  if (grown == nullptr)
    throw MetaException(CLASS_NAME, "grow_repeats()", __LINE__, 3,
                        (int)std::min<size_t>(slots * sizeof(uint64_t), INT32_MAX));
  // The texts are hashed again because a slot keeps just the tag, not the low bits that give the
  // new position. Entries are distinct already, so any free slot will do without a comparison.
  for (size_t i = 0; i < repeat_slots; ++i) {
    const uint64_t held = repeats[i];
    if (held == 0) continue;
    const char* text = arena + ((held & OFFSET_MASK) - 1);
    size_t slot = static_cast<size_t>(hash_text(text, std::strlen(text))) & (slots - 1);
    while (grown[slot] != 0) slot = (slot + 1) & (slots - 1);
    grown[slot] = held;
  }
  std::free(repeats);
  repeats = grown;
  repeat_slots = slots;
}

// `field` (of `length` bytes) was just stored at the arena's end.
void MetaUniqueness::note_repeat(const char* field, size_t length) {
  // Checked before probing, so an empty slot always ends the loop below. With 65536 slots the
  // table doubles when 32768 are used and another value arrives.
  if (2 * (repeat_used + 1) > repeat_slots) grow_repeats();
  const uint64_t hash = hash_text(field, length);
  const uint64_t tag = repeat_tag(hash);
  const size_t mask = repeat_slots - 1;
  for (size_t slot = static_cast<size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    const uint64_t held = repeats[slot];
    if (held == 0) {
      // arena_size already includes the text and its terminator, so subtracting the length alone
      // gives the offset plus one: a first text of 4 bytes leaves arena_size at 5 and stores 1.
      repeats[slot] = tag | (arena_size - length);
      ++repeat_used;
      current_repeat = false;
      return;
    }
    // The tag spares most string comparisons, but only strcmp decides.
    if (repeat_tag(held) == tag && std::strcmp(arena + ((held & OFFSET_MASK) - 1), field) == 0) {
      current_repeat = true;
      return;
    }
  }
}

// In MiB. finalize leaves arena_size as it is, so the bytes of text still count after the arena is
// freed.
double MetaUniqueness::get_memory_usage() const {
  return (static_cast<double>(arena_size) + 8.0 * heap_size + 8.0 * repeat_slots) / 1048576.0;
}

void MetaUniqueness::put(char* field) {
  if (is_na_marker(field)) {
    current_na = true;
    current_repeat = false;
    return;
  }
  current_na = false;
  size_t length = std::strlen(field) + 1;
  if (arena_size + length > arena_capacity) {
    uint64_t capacity = arena_capacity * 2;
    // Doubling may not be enough for one long field, and yields 0 when there was no arena yet; the
    // floor of 1 MiB covers the latter.
    if (capacity < arena_size + length) capacity = arena_size + length;
    if (capacity < 1048576) capacity = 1048576;
    char* grown = static_cast<char*>(std::realloc(arena, capacity));
    if (grown == nullptr) {
      std::free(arena);
      arena = nullptr;
      arena_size = arena_capacity = 0;
      n = 0;
      throw MetaException(CLASS_NAME, "put( char* )", __LINE__, 3, (int)capacity);
    }
    arena = grown;
    arena_capacity = capacity;
  }
  std::memcpy(arena + arena_size, field, length);
  arena_size += length;
  ++n;
  // Must follow the copy and the advance of arena_size, from which note_repeat derives the offset.
  if (tracks_repeats) note_repeat(field, length - 1);
  if (static_cast<unsigned int>(n) > heap_size) heap_size += HEAP_INCREMENT;
}

void MetaUniqueness::finalize() {
  // The table's offsets are of no use once the arena goes, and freeing it first makes room for the
  // keys.
  std::free(repeats);
  repeats = nullptr;
  repeat_slots = repeat_used = 0;
  tracks_repeats = false;
  if (n <= 1 || arena == nullptr) {
    std::free(arena);
    arena = nullptr;
    return;
  }
  static const char* const METHOD = "finalize()";
  size_t count = static_cast<size_t>(n);
  try {
    // Key = high bits of the text's hash, low bits its index: one integer
    // sort brings equal texts together (equal keys above the low bits),
    // and only texts whose hash bits agree are compared.
    // The top 31 bits of the hash are enough (three passes of the sort):
    // among ten million names they leave some thousands of chance
    // agreements, each settled by a comparison.
    int index_bits = 1;
    while ((static_cast<uint64_t>(1) << index_bits) < count) ++index_bits;
    const uint64_t index_mask = (static_cast<uint64_t>(1) << index_bits) - 1;
    // Five values need 3 index bits, yet the hash part starts at bit 33 and the bits between stay
    // zero. Should the index need more than 33 bits, the hash part shrinks rather than overlap it.
    const int hash_from = std::max(index_bits, 33);
    const uint64_t hash_mask = ~((static_cast<uint64_t>(1) << hash_from) - 1);
    std::unique_ptr<Scratch> key_memory(new Scratch(count * sizeof(uint64_t)));
    uint64_t* keys = static_cast<uint64_t*>(key_memory->get());
    const char* text = arena;
    for (size_t i = 0; i < count; ++i) {
      size_t length = std::strlen(text);
      keys[i] = (hash_text(text, length) & hash_mask) | i;
      text += length + 1;
    }
    check_user_interrupt();
    sort_keys(keys, count, hash_from);  // only the hash bits need ordering

    // Indexes of the texts in runs of agreeing hash bits.
    std::vector<uint32_t> candidates;
    std::vector<size_t> run_starts;
    for (size_t i = 0; i + 1 < count;) {
      size_t j = i + 1;
      while (j < count && ((keys[j] ^ keys[i]) & hash_mask) == 0) ++j;
      if (j - i >= 2) {
        run_starts.push_back(candidates.size());
        for (size_t k = i; k < j; ++k) candidates.push_back(static_cast<uint32_t>(keys[k] & index_mask));
      }
      i = j;
    }
    // A closing bound: run r spans run_starts[r] to run_starts[r + 1]. Runs of 2 and 3 texts give
    // 0, 2, 5.
    run_starts.push_back(candidates.size());
    key_memory.reset();

    if (candidates.size() > 0) {
      // Locate the candidate texts in one walk of the arena.
      std::vector<uint32_t> wanted(candidates);
      // Ascending order lets the walk below meet the indexes one by one, and lets text_of find
      // them by binary search.
      std::sort(wanted.begin(), wanted.end());
      std::vector<const char*> where(wanted.size());
      text = arena;
      size_t w = 0;
      for (size_t i = 0; i < count && w < wanted.size(); ++i) {
        while (w < wanted.size() && wanted[w] == i) where[w++] = text;
        text += std::strlen(text) + 1;
      }
      auto text_of = [&](uint32_t index) {
        return where[std::lower_bound(wanted.begin(), wanted.end(), index) - wanted.begin()];
      };
      std::vector<const char*> run;
      for (size_t r = 0; r + 1 < run_starts.size(); ++r) {
        run.clear();
        for (size_t k = run_starts[r]; k < run_starts[r + 1]; ++k) run.push_back(text_of(candidates[k]));
        std::sort(run.begin(), run.end(),
                  [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
        // Sorting put equal texts side by side. For a, a, b, b, b the inner loop skips to the last
        // of each group, so a and b are added once each. Equal texts share their hash bits and
        // thus their run, so no other run can add them again.
        for (size_t k = 0; k + 1 < run.size(); ++k) {
          if (std::strcmp(run[k], run[k + 1]) != 0) continue;
          duplicates.emplace_back(run[k]);
          while (k + 1 < run.size() && std::strcmp(run[k], run[k + 1]) == 0) ++k;
        }
      }
      std::sort(duplicates.begin(), duplicates.end());
    }
  } catch (const std::bad_alloc&) {
    std::free(arena);
    // Cleared so that the destructor does not free it a second time.
    arena = nullptr;
    throw MetaException(CLASS_NAME, METHOD, __LINE__, 2, (int)(count * sizeof(uint64_t)));
  }
  std::free(arena);
  arena = nullptr;
}

void MetaUniqueness::print_txt(std::ostream& stream) {
  // Drops format flags left on the stream by earlier output.
  stream.flags(std::ios_base::fmtflags());
  stream.fill(' ');
  if (duplicates.empty()) {
    stream << " None" << std::endl;
    return;
  }
  for (const std::string& value : duplicates) stream << " " << value << std::endl;
}

void MetaUniqueness::print_html(std::ostream& stream, char) {
  stream.flags(std::ios_base::fmtflags());
  if (duplicates.empty()) {
    stream << "<div class = \"result\">" << "None";
  } else {
    stream << "<div class = \"groups\">" << "<table class = \"groups\">" << "<tr><th>Name</th></tr>";
    for (const std::string& value : duplicates)
      stream << "<tr><td>" << HtmlText{value.c_str()} << "</td></tr>";
    stream << "</table>";
  }
  stream << "</div>";
}
