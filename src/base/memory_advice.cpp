// Hints to the system about large value stores.
#include "memory_advice.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Below this, memory is left to the allocator as it is.
const size_t LARGE = size_t(8) << 20;

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
// The whole pages inside [start, start + bytes); madvise takes no other.
bool inner_pages(void* start, size_t bytes, void** first, size_t* length) {
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || start == nullptr) return false;
  const uintptr_t size = static_cast<uintptr_t>(page);
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + size - 1) / size * size;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) / size * size;
  if (end <= begin) return false;
  *first = reinterpret_cast<void*>(begin);
  *length = static_cast<size_t>(end - begin);
  return true;
}
#endif

}  // namespace

void prefault_pages(void* start, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  void* first;
  size_t length;
  if (bytes < LARGE || !inner_pages(start, bytes, &first, &length)) return;
  // The system holds the address-space lock for each call: in pieces, so
  // that a thread which must change the mappings (malloc growing a heap)
  // waits for one piece rather than for hundreds of megabytes of zeroing.
  const size_t PIECE = size_t(4) << 20;
  char* at = static_cast<char*>(first);
  for (size_t done = 0; done < length; done += PIECE)
    (void)madvise(at + done, length - done < PIECE ? length - done : PIECE, MADV_POPULATE_WRITE);
#else
  (void)start;
  (void)bytes;
#endif
}

void* allocate_zeroed(size_t bytes) {
  if (bytes == 0) bytes = 1;
#if defined(__linux__)
  if (bytes >= LARGE) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    (void)madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    return memory;
  }
#endif
  void* memory = std::calloc(bytes, 1);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void release_zeroed(void* start, size_t bytes) {
  if (start == nullptr) return;
  if (bytes == 0) bytes = 1;
#if defined(__linux__)
  if (bytes >= LARGE) {
    (void)munmap(start, bytes);
    return;
  }
#endif
  std::free(start);
}
