// One bit per line of a data pass, first line in the highest bit of the
// first byte (the order of BitArray).
#ifndef TALVENOR_QC_LINE_BITS_H
#define TALVENOR_QC_LINE_BITS_H

#include <cstddef>
#include <vector>

class LineBits {
 public:
  void append(bool bit) {
    pending = (pending << 1) | static_cast<unsigned int>(bit);
    if (++pending_count == 8) {
      bytes.push_back(static_cast<unsigned char>(pending));
      pending = 0;
      pending_count = 0;
    }
  }
  // Completes the last byte; call once after the last line.
  void finish() {
    if (pending_count > 0)
      bytes.push_back(static_cast<unsigned char>(pending << (8 - pending_count)));
    pending = 0;
    pending_count = 0;
  }
  const std::vector<unsigned char>& get_bytes() const { return bytes; }

 private:
  std::vector<unsigned char> bytes;
  unsigned int pending = 0;
  int pending_count = 0;
};

#endif
