// Compiler hints the numeric kernels rely on.
#ifndef TALVENOR_BASE_COMPILER_H
#define TALVENOR_BASE_COMPILER_H

// A loop that runs a chain of dependent additions lives in a function of
// its own and takes and returns its accumulators by value: an accumulator
// that lives across a call in the caller is kept in memory by the compiler
// for its whole range, a store and a load in every step of the chain.
#if defined(__GNUC__)
#define TALVENOR_NOINLINE __attribute__((noinline))
#else
#define TALVENOR_NOINLINE
#endif

// Asks for the cache line at `address` ahead of its use. GCC drops a plain
// __builtin_prefetch from some loops (a look-up loop over a table far
// larger than the caches among them); the instruction itself stays.
inline void prefetch_line(const void* address) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  __asm__ __volatile__("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#elif defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

#endif
