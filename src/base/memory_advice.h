// Hints to the system about large value stores that a pass fills in order.
#ifndef TALVENOR_BASE_MEMORY_ADVICE_H
#define TALVENOR_BASE_MEMORY_ADVICE_H

#include <cstddef>

// Makes [start, start + bytes) resident and writable without touching its
// contents, so that the thread filling it later does not stop at every new
// page. No effect where the system cannot.
void prefault_pages(void* start, size_t bytes);

#endif
