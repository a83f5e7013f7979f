// Copies of many small texts in a few large blocks: a map of millions of
// markers costs a handful of allocations instead of one per line.
#ifndef TALVENOR_BASE_TEXT_POOL_H
#define TALVENOR_BASE_TEXT_POOL_H

#include <cstddef>
#include <vector>

class TextPool {
 public:
  TextPool() = default;
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;
  ~TextPool() { release(); }

  // A copy of the first `length` bytes of `text`, zero-terminated; nullptr
  // when memory runs out.
  const char* copy(const char* text, size_t length);
  void release();

 private:
  static const size_t BLOCK_SIZE = 4194304;
  std::vector<char*> blocks;
  size_t used = 0;       // bytes used in blocks.back()
  size_t available = 0;  // size of blocks.back()
};

#endif
