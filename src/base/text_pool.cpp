// Copies of many small texts in a few large blocks.
#include "text_pool.h"

#include <cstdlib>
#include <cstring>

const char* TextPool::copy(const char* text, size_t length) {
  size_t needed = length + 1;
  // used never exceeds available, so the subtraction cannot wrap. A block's leftover tail is
  // abandoned when a text does not fit.
  if (blocks.empty() || available - used < needed) {
    size_t size = needed > BLOCK_SIZE ? needed : BLOCK_SIZE;
    blocks.push_back(nullptr);  // may throw before anything is held
    char* block = static_cast<char*>(std::malloc(size));
    if (block == nullptr) {
      blocks.pop_back();
      return nullptr;
    }
    blocks.back() = block;
    used = 0;
    available = size;
  }
  char* target = blocks.back() + used;
  std::memcpy(target, text, length);
  target[length] = '\0';
  used += needed;
  return target;
}

void TextPool::release() {
  for (char* block : blocks) std::free(block);
  blocks.clear();
  used = available = 0;
}
