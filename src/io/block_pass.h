// One pass over a reader's lines in blocks: this thread reads, worker
// threads process whole blocks, and this thread finishes them in input
// order. What a pass gives is then the same for every thread count:
//
//   struct Parsed { std::vector<Record> records; };
//   uint64_t last = read_line_blocks<Parsed>(reader, 1,                  // 1: the header
//       [&](LineBlockSlot<Parsed>& slot) { ... slot.block.line(i) ... },  // on a worker
//       [&](LineBlockSlot<Parsed>& slot) { ... merge slot.work ... });    // here, in order
//
// A failure in `process` is thrown here only after `finish` took what the
// block's lines before it gave, so a pass that fails at line n has done
// exactly the work of the lines before n, as a serial pass would have; a
// read failure is thrown after the lines read before it, likewise.
#ifndef TALVENOR_IO_BLOCK_PASS_H
#define TALVENOR_IO_BLOCK_PASS_H

#include <cstddef>
#include <cstdint>
#include <exception>

#include "../base/platform.h"
#include "../base/thread_pool.h"
#include "line_block.h"
#include "read_progress.h"
#include "reader.h"

template <class Work>
struct LineBlockSlot {
  LineBlock block;
  uint64_t first_line = 0;  // the number of the block's line 0
  Work work;                // reused from block to block: clear what you fill
  std::exception_ptr failure;
};

// Reads every remaining line of `reader`; `last_line` is the number of the
// line read before (the header's), the result the number of the last line
// read. The caller's thread checks for interrupts and updates the progress
// line after every block (a block is read in a few milliseconds).
template <class Work, class Process, class Finish>
uint64_t read_line_blocks(Reader* reader, uint64_t last_line, Process process, Finish finish) {
  typedef LineBlockSlot<Work> Slot;
  ThreadPool pool(thread_count());
  OrderedQueue<Slot> queue(
      pool, 2 * (size_t)pool.size() + 2,
      [&](Slot& slot) {
        slot.failure = nullptr;
        try {
          process(slot);
        } catch (...) {
          slot.failure = std::current_exception();
        }
      },
      [&](Slot& slot) {
        finish(slot);
        if (slot.failure) std::rethrow_exception(slot.failure);
        slot.block.rethrow_read_failure();
      });
  ReadProgress progress(reader);
  uint64_t next = last_line + 1;
  for (;;) {
    Slot& slot = queue.acquire();
    if (!slot.block.fill(reader)) break;
    slot.first_line = next;
    next += slot.block.size();
    const bool ended = slot.block.ended_by_failure();
    queue.submit();
    check_user_interrupt();
    progress.update(next - 1);
    if (ended) break;
  }
  queue.drain();
  return next - 1;
}

#endif
