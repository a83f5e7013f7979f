// One mark per stored value of a source column.
#include "bit_array.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../base/bits.h"
#include "../base/exception.h"

namespace {
const char* const CLASS_NAME = "BitArray";
const unsigned long int GROWTH_BYTES = 131072;
}  // namespace

// With n = 20 this takes three zeroed bytes while bit_count stays 20; with n = 0 bits stays null
// until the first grow().
BitArray::BitArray(unsigned long int n) {
  bit_count = static_cast<unsigned int>(n);
  if (n > 0) {
    unsigned long int bytes = (n + 7) / 8;
    bits = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (bits == nullptr)
      throw BitArrayException(CLASS_NAME, "BitArray( unsigned long int )", __LINE__, 2, (int)bytes);
    byte_count = static_cast<unsigned int>(bytes);
  }
}

BitArray::~BitArray() {
  std::free(bits);
  std::free(growth);
}

// Extends the array so that index byte exists: a full 10-byte array asked for byte 10 needs one
// more but gets 131072, so rising positions seldom reallocate.
void BitArray::grow(unsigned long int byte) {
  unsigned long int increase = byte - byte_count + 1;
  if (increase < GROWTH_BYTES) increase = GROWTH_BYTES;
  unsigned long int new_count = byte_count + increase;
  growth = static_cast<unsigned char*>(std::realloc(bits, new_count));
  // A failed realloc leaves the old block allocated, so it is freed here and the counts zeroed:
  // the object stays a valid empty array.
  if (growth == nullptr) {
    std::free(bits);
    bits = nullptr;
    byte_count = 0;
    bit_count = 0;
    throw BitArrayException(CLASS_NAME, "set_bit( unsigned long int )", __LINE__, 3, (int)new_count);
  }
  bits = growth;
  growth = nullptr;
  // realloc does not clear the added bytes, and set_bit() only ORs into them.
  std::memset(bits + byte_count, 0, new_count - byte_count);
  byte_count = static_cast<unsigned int>(new_count);
  bit_count = 8u * byte_count;
}

void BitArray::assign(const unsigned char* bytes, size_t count) {
  // grow() takes a byte index, not a count, hence count - 1.
  if (count > byte_count) grow(count - 1);
  if (count > 0) std::memcpy(bits, bytes, count);
  // Marks beyond the new bytes would otherwise survive the replacement.
  if (byte_count > count) std::memset(bits + count, 0, byte_count - count);
}

void BitArray::filter(const double* data, double* filtered_data, unsigned long int size) const {
  static const char* const METHOD = "filter( const double* , double* , unsigned long int )";
  if (data == nullptr) throw BitArrayException(CLASS_NAME, METHOD, __LINE__, 0, "data");
  if (filtered_data == nullptr)
    throw BitArrayException(CLASS_NAME, METHOD, __LINE__, 0, "filtered_data");
  if (size == 0) throw BitArrayException(CLASS_NAME, METHOD, __LINE__, 1, "size");
  unsigned long int next = 0;
  for (unsigned long int byte = 0; byte < byte_count; ++byte) {
    unsigned int b = bits[byte];
    // Also passes over the zeroed tail that grow() leaves beyond size, which is no error.
    if (b == 0) continue;
    unsigned long int base = byte * 8;
    if (b == 0xFFu && base + 8 <= size) {
      std::memcpy(filtered_data + next, data + base, 8 * sizeof(double));
      next += 8;
      continue;
    }
    if (base + 8 <= size) {
      // Every value is written and only the marked ones advance: no branch
      // to mispredict on scattered marks (hence the one spare element).
      for (unsigned int bit = 0; bit < 8; ++bit) {
        filtered_data[next] = data[base + bit];
        // For b = 0xA0, bit 0 advances next, bit 1 writes a value that bit 2 then overwrites, and
        // bits 3 to 7 all land in the one slot after the copied values.
        next += (b >> (7u - bit)) & 1u;
      }
      continue;
    }
    // Reached when the byte extends past size: with size 20, byte 2 covers 16 to 23, so a mark at
    // 19 is copied and one at 20 throws.
    for (unsigned int bit = 0; bit < 8; ++bit) {
      if (b & (128u >> bit)) {
        unsigned long int k = base + bit;
        if (k >= size) throw BitArrayException(CLASS_NAME, METHOD, __LINE__, 1, "size");
        filtered_data[next++] = data[k];
      }
    }
  }
}

unsigned long int BitArray::count_marks() const {
  // Eight bytes at a time: __builtin_popcount would be a call per byte.
  unsigned long int count = 0;
  unsigned long int byte = 0;
  for (; byte + 8 <= byte_count; byte += 8) {
    uint64_t word;
    // memcpy avoids an unaligned read; byte order does not affect the count.
    std::memcpy(&word, bits + byte, sizeof word);
    count += static_cast<unsigned long int>(bits_set(word));
  }
  for (; byte < byte_count; ++byte)
    count += static_cast<unsigned long int>(__builtin_popcount(bits[byte]));
  return count;
}
