// The reference panel of allele alignment, by chromosome and position.
#include "allele_reference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "../base/chromosome.h"
#include "../base/platform.h"
#include "../base/text.h"
#include "../io/read_progress.h"
#include "../io/reader.h"
#include "vcf_reading.h"

using namespace harmonization;

namespace {

const char* const CLASS_NAME = "AlleleReference";
const int MAX_ALT_ALLELES = 64;  // ALT lists longer than this keep their first 64

// The value of INFO key `key` ("AF=0.1,0.2" gives "0.1,0.2"), or nullptr.
// Keys are case-sensitive, as VCF defines them.
const char* find_info_value(const char* info, const char* key, size_t key_length) {
  // A record without INFO text has no value for the key; read_frequencies() accepts the nullptr
  // and leaves its slots NaN.
  if (info == nullptr) return nullptr;
  const char* element = info;
  for (;;) {
    // Keys are compared only at the start of an element and must be followed by "=", so key AF
    // matches neither "MAF=0.2" nor "AF_EUR=0.3". The result is not cut at the next ";":
    // "AF=0.1;DP=9" gives "0.1;DP=9", and read_frequencies() stops at the semicolon itself.
    if (std::strncmp(element, key, key_length) == 0 && element[key_length] == '=')
      return element + key_length + 1;
    const char* next = std::strchr(element, ';');
    if (next == nullptr) return nullptr;
    element = next + 1;
  }
}

// The comma-separated numbers of `values` into `frequencies` (NaN for "."
// or anything that is not a whole number); slots past the list stay NaN.
void read_frequencies(const char* values, double* frequencies, int count) {
  for (int i = 0; i < count; ++i) frequencies[i] = NAN;
  if (values == nullptr) return;
  const char* cursor = values;
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    double value = platform_strtod(cursor, &end);
    // A number counts only if it runs right up to a separator or the end of the text:
    // "0.1,.,0.3;DP=9" with count 3 gives 0.1, NaN, 0.3, and "0.1x" gives NaN.
    if (end != cursor && (*end == ',' || *end == ';' || *end == '\0')) frequencies[i] = value;
    const char* comma = std::strchr(cursor, ',');
    const char* semicolon = std::strchr(cursor, ';');
    // The next comma may belong to a later key. In "0.1;XX=5,6" the semicolon comes first, so the
    // list ends here and a second slot stays NaN instead of becoming 6.
    if (comma == nullptr || (semicolon != nullptr && semicolon < comma)) return;
    cursor = comma + 1;
  }
}

bool is_symbolic_deletion(const char* alt, size_t length) {
  return length == 5 && compare_ignore_case_n(alt, "<DEL>", 5) == 0;
}

}  // namespace

AlleleReference::~AlleleReference() { release(); }

// Frees the chromosomes and their malloc'd names, which the map owns as bare pointers. The names
// are freed while still in the map, which works because neither the loop nor clear() compares
// keys. Record and chromosome pointers handed out earlier dangle afterwards, including the one an
// AlleleMatcher remembers, so matchers must not be used across a release() or a new load().
void AlleleReference::release() {
  for (auto& entry : chromosomes) {
    delete entry.second;
    std::free((void*)entry.first);
  }
  chromosomes.clear();
  canonical.clear();
  alleles.release();
  entry_count = 0;
  frequency_entry_count = 0;
  vcf_line_count = 0;
  vcf_column_count = 0;
}

// The spelling as given goes first, so a panel that has both "chr1" and "1" keeps them as two
// chromosomes, each found by its own name. The canonical map answers only for a spelling the panel
// lacks.
const AlleleChromosome* AlleleReference::find_chromosome(const char* name) const {
  auto found = chromosomes.find(name);
  if (found != chromosomes.end()) return found->second;
  found = canonical.find(canonical_chromosome(name));
  return found != canonical.end() ? found->second : nullptr;
}

size_t AlleleReference::find_position(const AlleleChromosome& chromosome, uint64_t position,
                                      size_t* hint) {
  const std::vector<AlleleRecord>& records = chromosome.records;
  const size_t count = records.size();
  // Records hold 32-bit positions, so a larger one cannot match. Returning here also keeps the
  // cast below from wrapping it onto a low position: 4294967297 would become 1.
  if (count == 0 || position > UINT32_MAX) return count;
  const uint32_t key = (uint32_t)position;
  auto before = [](const AlleleRecord& r, uint32_t p) { return r.position < p; };
  // A hint past the end, such as one left by a search in a longer chromosome, falls back to the
  // first record.
  const size_t start = *hint < count ? *hint : 0;
  const size_t WINDOW = 16;
  // Narrow [low, high) around the previous hit first: sorted inputs then
  // search a few records. The first position >= key is in [low, high].
  size_t low = 0, high = count;
  // The hinted record lies before the key, so the answer is after it. With start 100 and enough
  // records, record 116 is probed: at or past the key, the search covers 101 to 116; still before
  // it, everything from 117 on.
  if (records[start].position < key) {
    low = start + 1;
    size_t edge = std::min(count - 1, start + WINDOW);
    if (records[edge].position >= key) high = edge;
    else low = edge + 1;
  } else {
    // The hinted record is at or past the key, yet an earlier entry may share its position, so the
    // search goes backwards with start itself as the last candidate. This is how the first of
    // several entries at a position is found even when the hint points into their middle.
    high = start;
    size_t edge = start >= WINDOW ? start - WINDOW : 0;
    if (records[edge].position < key) low = edge;
    else high = edge;
  }
  size_t first = (size_t)(std::lower_bound(records.begin() + low, records.begin() + high, key,
                                           before) -
                          records.begin());
  *hint = first < count ? first : count - 1;
  // The hint has moved even when nothing matches, so a run of absent positions still advances
  // through the records.
  return first < count && records[first].position == key ? first : count;
}

void AlleleReference::load(const char* file_name_, const char* frequency_field) {
  static const char* METHOD = "load( const char*, const char* )";
  using E = AlleleReferenceException;
  try {
    if (file_name_ == nullptr) throw E(CLASS_NAME, METHOD, __LINE__, 0, "file_name");
    if (*file_name_ == '\0') throw E(CLASS_NAME, METHOD, __LINE__, 1, "file_name");
    if (frequency_field == nullptr || *frequency_field == '\0')
      throw E(CLASS_NAME, METHOD, __LINE__, 1, "frequency_field");
    // The old panel goes before the new one is read, and the handlers below release again, so
    // after a failure the object is empty, never half filled. A rejected argument empties it too.
    release();
    file_name = file_name_;
    std::unique_ptr<Reader> reader(ReaderFactory::create_for_records(file_name.c_str()));
    try {
      reader->open();
    } catch (Exception& e) {
      E wrapped(e);
      wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 3, file_name.c_str());
      throw wrapped;
    }
    // The header has to be read first: it leaves the reader at the first record and sets the line
    // and column counts that read_records() continues from and checks against.
    read_header(reader.get());
    read_records(reader.get(), frequency_field);
    // Closing explicitly lets an error at this point fail the load, and the index just built is
    // then released.
    try {
      reader->close();
    } catch (Exception& e) {
      E wrapped(e);
      wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 4, file_name.c_str());
      throw wrapped;
    }
  } catch (E& e) {
    release();
    e.add_message(CLASS_NAME, METHOD, __LINE__, 7);
    throw;
  } catch (Exception& e) {
    release();
    E wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 7);
    throw wrapped;
  } catch (const std::bad_alloc&) {
    // The maps and vectors filled by read_records() report lack of memory as bad_alloc, which its
    // own handlers let through; here it becomes the same exception type as the other failures.
    release();
    E failure(CLASS_NAME, METHOD, __LINE__, 2, 0);
    failure.add_message(CLASS_NAME, METHOD, __LINE__, 7);
    throw failure;
  }
}

void AlleleReference::read_header(Reader* reader) {
  static const char* METHOD = "read_header( Reader* )";
  try {
    validate_vcf_header<AlleleReferenceException>(reader, &vcf_line_count, &vcf_column_count,
                                                  CLASS_NAME, METHOD);
  } catch (AlleleReferenceException& e) {
    e.add_message(CLASS_NAME, METHOD, __LINE__, 5, file_name.c_str());
    throw;
  } catch (Exception& e) {
    AlleleReferenceException wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 5, file_name.c_str());
    throw wrapped;
  }
}

void AlleleReference::read_records(Reader* reader, const char* frequency_field) {
  static const char* METHOD = "read_records( Reader*, const char* )";
  using E = AlleleReferenceException;
  const char* name = file_name.c_str();
  const size_t key_length = std::strlen(frequency_field);
  try {
    char* fields[VCF_COLUMN_COUNT];
    double frequencies[MAX_ALT_ALLELES];
    const char* alts[MAX_ALT_ALLELES];
    size_t alt_lengths[MAX_ALT_ALLELES];
    const char* last_name = nullptr;
    AlleleChromosome* chromosome = nullptr;
    ReadProgress progress(reader);
    int length = 0;
    while ((length = reader->read_line()) >= 0) {
      // The line is not counted yet, hence the + 1 in the message.
      if (length == 0) throw E(CLASS_NAME, METHOD, __LINE__, 13, vcf_line_count + 1);
      ++vcf_line_count;
      // Runs once every 65536 lines, so a long load can be interrupted at little cost per line.
      if ((vcf_line_count & 0xFFFF) == 0) {
        check_user_interrupt();
        progress.update((uint64_t)vcf_line_count);
      }
      int field_count = split_vcf_record(reader->line, fields);
      if (field_count < vcf_column_count)
        throw E(CLASS_NAME, METHOD, __LINE__, 14, vcf_line_count, name, field_count,
                vcf_column_count);
      if (field_count > vcf_column_count)
        throw E(CLASS_NAME, METHOD, __LINE__, 15, vcf_line_count, name, field_count,
                vcf_column_count);
      const char* filter = fields[VCF_FILTER];
      const char* ref = fields[VCF_REF];
      char* alt_list = fields[VCF_ALT];
      // Records passed over from here on are not errors, and their POS is not parsed, so a
      // malformed POS stops the load only in a record that would give entries. The field count
      // above is checked for every line.
      if (filter == nullptr || ref == nullptr || alt_list == nullptr) continue;
      if (compare_ignore_case(filter, "PASS") != 0 && compare_ignore_case(filter, ".") != 0)
        continue;
      size_t ref_length = 0;
      if (*ref == '\0' || !is_acgt_sequence(ref, &ref_length)) continue;

      // The ALT alleles that can be matched, with their place in the list
      // (the frequencies follow the list, skipped alleles included).
      int alt_count = 0, kept = 0;
      int places[MAX_ALT_ALLELES];
      bool listed_whole = false;
      // Cuts the ALT list in place, turning commas into terminators. With REF "C" and ALT
      // "A,*,<DEL>", alt_count ends at 3, kept at 2 and places at 0 and 2, so <DEL> later takes
      // the third frequency, not the second.
      for (char* cursor = alt_list; alt_count < MAX_ALT_ALLELES;) {
        char* comma = std::strchr(cursor, ',');
        size_t alt_length = comma != nullptr ? (size_t)(comma - cursor) : std::strlen(cursor);
        if (comma != nullptr) *comma = '\0';
        size_t acgt_length = 0;
        bool usable = (alt_length > 0 && is_acgt_sequence(cursor, &acgt_length) &&
                       !(alt_length == ref_length && std::memcmp(cursor, ref, ref_length) == 0)) ||
                      is_symbolic_deletion(cursor, alt_length);
        if (usable) {
          alts[kept] = cursor;
          alt_lengths[kept] = alt_length;
          places[kept] = alt_count;
          ++kept;
        }
        ++alt_count;
        if (comma == nullptr) {
          listed_whole = true;
          break;
        }
        cursor = comma + 1;
      }
      if (kept == 0) continue;

      AlleleRecord record;
      if (!parse_vcf_position(fields[VCF_POS], &record.position))
        throw E(CLASS_NAME, METHOD, __LINE__, 16, fields[VCF_POS], vcf_line_count, name);
      record.vcf_line = (uint32_t)vcf_line_count;
      // The fields point into the reader's line, which the next read replaces; the pooled copy is
      // what the entries can keep.
      record.ref = alleles.intern(ref, ref_length);
      if (record.ref == nullptr) throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)(ref_length + 1));
      read_frequencies(find_info_value(fields[VCF_INFO], frequency_field, key_length),
                       frequencies, alt_count);
      // Starts from 1 and subtracts each listed ALT, skipped ones included: AF=0.1,0.2 leaves 0.7.
      // One NaN makes the result NaN, and so does a list cut at MAX_ALT_ALLELES, where the sum
      // would be incomplete.
      double ref_frequency = listed_whole ? 1.0 : NAN;
      for (int i = 0; i < alt_count; ++i) ref_frequency -= frequencies[i];

      const char* chrom = fields[VCF_CHROM];
      // Consecutive records mostly share a chromosome, so the map is searched only when the name
      // changes. A chromosome that comes back later in the file continues its existing entry.
      if (last_name == nullptr || compare_ignore_case(last_name, chrom) != 0) {
        auto found = chromosomes.find(chrom);
        if (found == chromosomes.end()) {
          size_t chrom_length = std::strlen(chrom);
          char* key = (char*)std::malloc(chrom_length + 1);
          if (key == nullptr) throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)(chrom_length + 1));
          std::memcpy(key, chrom, chrom_length + 1);
          std::unique_ptr<AlleleChromosome> created(new AlleleChromosome());
          // Until emplace() succeeds the name and the new chromosome belong to this block, which
          // frees both on a throw; afterwards the map owns them and release() frees them.
          try {
            found = chromosomes.emplace(key, created.get()).first;
          } catch (...) {
            std::free(key);
            throw;
          }
          created.release();
          // The first spelling of a chromosome in the panel keeps its name.
          canonical.emplace(canonical_chromosome(found->first), found->second);
        }
        // Points at the map's own key rather than at chrom, whose text does not outlast the line.
        last_name = found->first;
        chromosome = found->second;
      }
      for (int i = 0; i < kept; ++i) {
        record.alt = alleles.intern(alts[i], alt_lengths[i]);
        if (record.alt == nullptr)
          throw E(CLASS_NAME, METHOD, __LINE__, 2, (int)(alt_lengths[i] + 1));
        record.alt_frequency = frequencies[places[i]];
        record.ref_frequency = ref_frequency;
        if (!std::isnan(record.alt_frequency)) ++frequency_entry_count;
        chromosome->records.push_back(record);
      }
      entry_count += (uint64_t)kept;
    }
    auto by_position = [](const AlleleRecord& a, const AlleleRecord& b) {
      return a.position < b.position;
    };
    // find_position() searches by bisection and needs this order. The sort is stable so that
    // entries at one position stay in file order.
    for (auto& entry : chromosomes) {
      std::vector<AlleleRecord>& records = entry.second->records;
      // Panels are sorted already nearly always; then nothing moves.
      if (!std::is_sorted(records.begin(), records.end(), by_position))
        std::stable_sort(records.begin(), records.end(), by_position);
    }
  } catch (E& e) {
    e.add_message(CLASS_NAME, METHOD, __LINE__, 5, name);
    throw;
  } catch (Exception& e) {
    E wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 5, name);
    throw wrapped;
  }
}
