// Raw deflate of one independent block, in and out of memory, through
// libdeflate when the build found it (about twice as fast as zlib at the
// same level) and zlib otherwise. One object per thread: the state is
// reused from block to block and never shared.
#ifndef TALVENOR_IO_DEFLATE_BLOCK_H
#define TALVENOR_IO_DEFLATE_BLOCK_H

#include <cstddef>
#include <cstdint>

class DeflateBlockCompressor {
 public:
  explicit DeflateBlockCompressor(int level);
  DeflateBlockCompressor(const DeflateBlockCompressor&) = delete;
  DeflateBlockCompressor& operator=(const DeflateBlockCompressor&) = delete;
  ~DeflateBlockCompressor();
  bool valid() const { return state != nullptr; }
  // The compressed length, or 0 when it would not fit in `capacity`.
  size_t compress(const unsigned char* in, size_t length, unsigned char* out, size_t capacity);

 private:
  void* state = nullptr;
  void* stored = nullptr;  // level 0, for blocks that do not shrink
  int level;
};

class DeflateBlockDecompressor {
 public:
  DeflateBlockDecompressor();
  DeflateBlockDecompressor(const DeflateBlockDecompressor&) = delete;
  DeflateBlockDecompressor& operator=(const DeflateBlockDecompressor&) = delete;
  ~DeflateBlockDecompressor();
  bool valid() const { return state != nullptr; }
  // Whether `in` is one complete deflate stream that expands to exactly
  // `expected` bytes.
  bool decompress(const unsigned char* in, size_t length, unsigned char* out, size_t expected);

 private:
  void* state = nullptr;
};

uint32_t block_crc32(const unsigned char* data, size_t length);

#endif
