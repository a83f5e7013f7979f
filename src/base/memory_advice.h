// Hints to the system about large value stores that a pass fills in order.
#ifndef TALVENOR_BASE_MEMORY_ADVICE_H
#define TALVENOR_BASE_MEMORY_ADVICE_H

#include <cstddef>

// Makes [start, start + bytes) resident and writable without touching its
// contents, so that the thread filling it later does not stop at every new
// page. No effect where the system cannot.
void prefault_pages(void* start, size_t bytes);

// Zeroed memory for a large table, in pages of its own (2 MB pages where
// the system gives them on request: look-ups anywhere in hundreds of
// megabytes then miss the address cache far less often). Fresh pages are
// zero already, so nothing is written until the table is used. Throws
// std::bad_alloc. Released with release_zeroed(start, bytes).
void* allocate_zeroed(size_t bytes);
void release_zeroed(void* start, size_t bytes);

#endif
