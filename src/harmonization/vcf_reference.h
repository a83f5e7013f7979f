// In-memory index of a reference VCF panel, shared by both harmonizers.
//
// Naming in this folder: *_count is a number of things, *_column a field
// position in a line (INT_MIN when absent), *_name an owned text.
//
// Texts of the index (identifiers, alleles) live in a TextArena: one malloc
// per megabyte instead of one per record, released all at once with the index.
#ifndef TALVENOR_HARMONIZATION_VCF_REFERENCE_H
#define TALVENOR_HARMONIZATION_VCF_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../base/exception.h"
#include "../base/text.h"  // count_fields, used with the VCF helpers

extern const char* const VCF_COLUMNS[9];
const int VCF_COLUMN_COUNT = 9;
const int VCF_CHROM = 0, VCF_POS = 1, VCF_ID = 2, VCF_REF = 3, VCF_ALT = 4, VCF_QUAL = 5,
          VCF_FILTER = 6, VCF_INFO = 7, VCF_FORMAT = 8;

struct ReferenceVariant {
  uint32_t position;  // POS as parsed; ordering is unsigned
  char type;          // 'S' or 'I'
  char subtype;       // Harmonizer2: 'S', 'D' or 'I'
  const char* id;
  const char* ref;    // absent for Harmonizer SNPs
  const char* alt;
};

namespace harmonization {
struct IdIndexEntry {
  const char* id;
  uint32_t variant;
};
}  // namespace harmonization

namespace harmonization {

// Bump allocator for the texts of the index. Failures return nullptr.
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  ~TextArena() { release(); }

  // Copy of the first `length` bytes of `text`, zero-terminated.
  const char* copy(const char* text, size_t length);
  void release();

 private:
  static const size_t CHUNK_SIZE = 1 << 20;
  std::vector<char*> chunks;
  char* cursor = nullptr;
  size_t left = 0;
};

}  // namespace harmonization

class ChromosomeVariants {
 public:
  static const uint32_t INITIAL_CAPACITY = 3000000;
  static const uint32_t CAPACITY_STEP = 1000000;

  // Returns false when the array cannot be allocated.
  bool allocate(uint32_t initial_capacity = INITIAL_CAPACITY,
                uint32_t capacity_step = CAPACITY_STEP);
  ChromosomeVariants() = default;
  ChromosomeVariants(const ChromosomeVariants&) = delete;
  ChromosomeVariants& operator=(const ChromosomeVariants&) = delete;
  ~ChromosomeVariants();

  // Grows when full; false (nothing appended) when the grown array cannot be
  // had. `requested_bytes` then holds the size asked for.
  bool append(const ReferenceVariant& variant, size_t* requested_bytes);
  // Orders by position; records at one position keep their file order.
  void sort_by_position();
  // False when the identifier index cannot be allocated (`requested_bytes` set).
  bool build_id_index(size_t* requested_bytes);

  // First variant at `position`, or `count` when there is none. `hint` is the
  // result of the previous search (sorted inputs search near it); any value.
  uint32_t find_position(uint64_t position, uint32_t* hint) const;
  // First id_index entry equal to `id` ignoring case, or `count`.
  uint32_t find_id(const char* id) const;

  ReferenceVariant* variants = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  uint32_t step = CAPACITY_STEP;
  harmonization::IdIndexEntry* id_index = nullptr;
  uint32_t hint = 0;  // last search result, where the next search starts
};

namespace harmonization {

struct CaseInsensitiveLess {
  bool operator()(const char* a, const char* b) const;
};

// Chromosome name (owned, malloc'ed) to its variants; keys ignore case.
class ChromosomeIndex {
 public:
  ChromosomeIndex() = default;
  ChromosomeIndex(const ChromosomeIndex&) = delete;
  ChromosomeIndex& operator=(const ChromosomeIndex&) = delete;
  ~ChromosomeIndex() { release(); }

  // nullptr when absent. Consecutive lookups of one chromosome are cheap.
  ChromosomeVariants* find(const char* name);
  // For the names of another file: as written first, then under the shared
  // spelling rule (base/chromosome.h), so that "chr1" finds the panel's "1".
  // *panel_name gets the panel's spelling when the rule was needed, else
  // nullptr. Only after the panel is loaded: the rule's table is built once.
  ChromosomeVariants* find_spelled(const char* name, const char** panel_name);
  // The same without the caches, for worker threads: prepare_spellings()
  // builds the rule's table once the panel is loaded, on one thread; then
  // lookup_spelled only reads.
  void prepare_spellings();
  ChromosomeVariants* lookup_spelled(const char* name, const char** panel_name) const;
  // Inserts an empty chromosome. nullptr on allocation failure, with
  // `requested_bytes` set to the size that failed.
  ChromosomeVariants* insert(const char* name, size_t* requested_bytes);
  void release();
  bool empty() const { return chromosomes.empty(); }

  std::map<const char*, ChromosomeVariants*, CaseInsensitiveLess> chromosomes;

 private:
  const char* last_name = nullptr;
  ChromosomeVariants* last_variants = nullptr;
  // canonical spelling -> the panel's key; the first panel name of a spelling wins
  std::map<const char*, const char*, CaseInsensitiveLess> by_canonical;
  bool canonical_built = false;
};

// The chromosome names one run had to translate, for the run's summary.
class SpellingTranslations {
 public:
  void note(const char* input_name, const char* panel_name);
  // Adds what `later` noted (lines read after these).
  void absorb(const SpellingTranslations& later);
  void clear();
  uint64_t lines() const { return line_count; }
  // "chr1 as 1, chr2 as 2 and 3 more"; empty when nothing was translated.
  std::string describe() const;
  // One console line after the run's summary, only when names were translated.
  void print() const;

 private:
  static const size_t LISTED = 4;
  uint64_t line_count = 0;
  std::vector<std::pair<std::string, std::string>> pairs;  // in the order first met
  std::set<std::string> seen;
  std::string last_input;  // runs of one chromosome are noted without a search
};

// Equal allele texts share one copy; comparison ignores case.
class AllelePool {
 public:
  AllelePool() = default;
  AllelePool(const AllelePool&) = delete;
  AllelePool& operator=(const AllelePool&) = delete;
  ~AllelePool() { release(); }

  // The pooled copy of `text`, or nullptr on allocation failure.
  const char* intern(const char* text, size_t length);
  void release();
  size_t size() const { return entry_count; }

 private:
  bool grow();
  TextArena arena;
  const char* single[256] = {};  // one-letter alleles, by upper-case letter
  const char** slots = nullptr;  // open addressing, power-of-two length
  uint32_t* hashes = nullptr;
  size_t slot_count = 0;
  size_t entry_count = 0;
};

// Small text predicates of the harmonizers.
inline bool is_blank_char(char c) { return c == ' ' || c == '\t'; }
inline char upper_char(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }
inline bool is_base_char(char c) { return c == 'A' || c == 'C' || c == 'G' || c == 'T'; }
// Only upper-case A, C, G, T (the empty text included).
bool is_acgt_sequence(const char* text, size_t* length);
// The number at the start of `text` as strtoull reads it (white space and a
// sign first, text after the digits ignored); false when there is no digit.
// A negative or overlong number saturates and so matches no position.
bool parse_leading_unsigned(const char* text, uint64_t* value);

}  // namespace harmonization

#endif
