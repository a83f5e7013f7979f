// Large value stores: asks the kernel for huge pages, which cuts the page
// faults of filling hundreds of megabytes by a factor of 512.
#ifndef TALVENOR_QC_LARGE_MEMORY_H
#define TALVENOR_QC_LARGE_MEMORY_H

#include <cstddef>
#include <cstdint>
#if defined(__linux__)
#include <sys/mman.h>
#endif

inline void advise_large(void* memory, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t huge = 2u << 20;
  if (memory == nullptr || bytes < 2 * huge) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(memory) + huge - 1) & ~(huge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(huge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)memory;
  (void)bytes;
#endif
}

#endif
