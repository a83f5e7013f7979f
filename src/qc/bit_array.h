// One mark per stored value of a source column; marks are set in increasing
// positions while a file is read and used once to copy the marked values.
#ifndef TALVENOR_QC_BIT_ARRAY_H
#define TALVENOR_QC_BIT_ARRAY_H

#include <cstddef>

class BitArray {
 public:
  explicit BitArray(unsigned long int n);
  virtual ~BitArray();
  BitArray(const BitArray&) = delete;
  BitArray& operator=(const BitArray&) = delete;

  // Grows (by at least 131072 bytes) when i lies beyond the array.
  void set_bit(unsigned long int i) {
    unsigned long int byte = i >> 3;
    if (byte >= byte_count) grow(byte);
    bits[byte] |= static_cast<unsigned char>(128u >> (i & 7u));
  }
  // Sets bit i when value is true (grows the array as set_bit does);
  // without a branch on value.
  void put_bit(unsigned long int i, bool value) {
    unsigned long int byte = i >> 3;
    if (byte >= byte_count) grow(byte);
    bits[byte] |= static_cast<unsigned char>((static_cast<unsigned int>(value) << 7) >> (i & 7u));
  }
  // i must be below get_bit_count().
  bool get_bit(unsigned long int i) const { return (bits[i >> 3] & (128u >> (i & 7u))) != 0; }
  unsigned int get_byte_count() const { return byte_count; }
  unsigned int get_bit_count() const { return bit_count; }
  const unsigned char* get_bits() const { return bits; }

  // Replaces the marks by these bytes (first mark the highest bit).
  // Throws code 3 when the memory cannot be had.
  void assign(const unsigned char* bytes, size_t count);
  // Copies the marked elements of data (size elements) to filtered_data, in
  // position order; filtered_data holds one element more than the marks.
  // Throws code 1 ("size") on a mark at or beyond size.
  void filter(const double* data, double* filtered_data, unsigned long int size) const;
  // Number of marks set.
  unsigned long int count_marks() const;

 private:
  void grow(unsigned long int byte);

  unsigned char* bits = nullptr;
  unsigned char* growth = nullptr;
  unsigned int bit_count = 0;
  unsigned int byte_count = 0;
};

#endif
