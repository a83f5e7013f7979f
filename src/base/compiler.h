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

#endif
