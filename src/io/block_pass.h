// One pass over a reader's lines in blocks: the blocks are read ahead,
// worker threads process whole blocks, and this thread finishes them in
// input order. What a pass gives is then the same for every thread count:
//
//   struct Parsed { std::vector<Record> records; };
//   uint64_t last = read_line_blocks<Parsed>(reader, 1,                  // 1: the header
//       [&](LineBlockSlot<Parsed>& slot) { ... slot.block.line(i) ... },  // on a worker
//       [&](LineBlockSlot<Parsed>& slot) { ... merge slot.work ... });    // here, in order
//
// A failure in `process` is thrown here only after `finish` took what the
// block's lines before it gave, so a pass that fails at line n has done
// exactly the work of the lines before n, as a serial pass would have; a
// read failure is thrown after the lines read before it, likewise. A
// `finish` that returns false ends the pass there: the blocks after it are
// dropped. Memory stays that of a few blocks per thread however long the
// file is.
#ifndef TALVENOR_IO_BLOCK_PASS_H
#define TALVENOR_IO_BLOCK_PASS_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "../base/platform.h"
#include "../base/thread_pool.h"
#include "line_block.h"
#include "read_progress.h"
#include "reader.h"

// Allocates whole cache lines: a small buffer that a worker rewrites for
// every line (split fields, a formatted identifier) must not share a line
// with another worker's, as two small blocks of one heap may.
template <class T>
struct CacheLineAllocator {
  typedef T value_type;
  static constexpr size_t LINE = 64;
  CacheLineAllocator() = default;
  template <class U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n > (SIZE_MAX - LINE) / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = (n * sizeof(T) + LINE - 1) / LINE * LINE;
    return static_cast<T*>(::operator new(bytes, std::align_val_t(LINE)));
  }
  void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(LINE)); }
  template <class U>
  bool operator==(const CacheLineAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const CacheLineAllocator<U>&) const { return false; }
};

// Slots lie side by side in the pass's ring, each filled by another worker:
// a cache line of their own each, or a worker writing its block's results
// slows the one reading the next block.
template <class Work>
struct alignas(64) LineBlockSlot {
  LineBlock block;
  uint64_t first_line = 0;  // the number of the block's line 0
  Work work;                // reused from block to block: clear what you fill
  std::exception_ptr failure;
};

// Blocks of lines read ahead on a thread of their own, so that reading goes
// on while the caller finishes blocks (writes them); without the thread,
// next() reads on the caller. The reading stops at the end of the input or
// at a read failure, which travels in its block.
class BlockPrefetch {
 public:
  BlockPrefetch(Reader* reader, bool own_thread);
  // Stops the reading thread and waits for it.
  ~BlockPrefetch();
  BlockPrefetch(const BlockPrefetch&) = delete;
  BlockPrefetch& operator=(const BlockPrefetch&) = delete;

  // The next block, swapped into `block`; false at the end of the input.
  // Waits checking for interrupts (main thread).
  bool next(LineBlock& block);
  // How far the reading had come when that block was read.
  int64_t input_position() const { return position; }

 private:
  static const size_t AHEAD = 4;
  void read_ahead();  // on the reading thread

  Reader* reader;
  int64_t position = 0;
  std::mutex mutex;
  std::condition_variable changed;
  LineBlock ring[AHEAD];
  int64_t positions[AHEAD] = {};
  size_t head = 0, filled = 0;  // under mutex
  bool ended = false, closing = false;
  std::unique_ptr<ThreadPool> pool;  // last: joined first
};

// State that one block's processing needs of its own and that is worth
// keeping from block to block (columns, memos, caches): a job borrows a
// lane no other job holds, so there are never more lanes than jobs that
// ran at once. A lane's results must not depend on which blocks it saw.
template <class Lane>
class Lanes {
 public:
  class Held {
   public:
    Held(Lanes& owner, Lane* lane) : owner(owner), lane(lane) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { owner.give_back(lane); }
    Lane& operator*() const { return *lane; }
    Lane* operator->() const { return lane; }

   private:
    Lanes& owner;
    Lane* lane;
  };

  // A free lane, or a new one from make() (a Lane*, owned from then on).
  template <class Make>
  Held hold(Make make) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!free_lanes.empty()) {
        Lane* lane = free_lanes.back();
        free_lanes.pop_back();
        return Held(*this, lane);
      }
    }
    std::unique_ptr<Lane> made(make());
    std::lock_guard<std::mutex> lock(mutex);
    all.push_back(std::move(made));
    return Held(*this, all.back().get());
  }

  // Between passes only, on the caller's thread.
  size_t size() const { return all.size(); }
  Lane& operator[](size_t i) { return *all[i]; }
  void clear() {
    free_lanes.clear();
    all.clear();
  }

 private:
  void give_back(Lane* lane) {
    std::lock_guard<std::mutex> lock(mutex);
    free_lanes.push_back(lane);
  }

  std::mutex mutex;
  std::vector<std::unique_ptr<Lane>> all;
  std::vector<Lane*> free_lanes;
};

// Reads every remaining line of `reader`; `last_line` is the number of the
// line read before (the header's), the result the number of the last line
// read. The caller's thread checks for interrupts after every block (a
// block is read in a few milliseconds) and moves the progress line on in
// steps of 65536 lines, as the line-by-line passes do.
template <class Work, class Process, class Finish>
uint64_t read_line_blocks(Reader* reader, uint64_t last_line, Process process, Finish finish) {
  typedef LineBlockSlot<Work> Slot;
  const uint64_t PROGRESS_STEP = 65536;
  bool ended = false;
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
        if (ended) return;
        if constexpr (std::is_same<decltype(finish(slot)), void>::value) {
          finish(slot);
        } else if (!finish(slot)) {
          ended = true;
        }
        if (slot.failure) std::rethrow_exception(slot.failure);
        if (!ended) slot.block.rethrow_read_failure();
      });
  ReadProgress progress(reader);
  BlockPrefetch blocks(reader, pool.size() > 0);
  uint64_t next = last_line + 1;
  while (!ended) {
    Slot& slot = queue.acquire();
    if (ended || !blocks.next(slot.block)) break;
    slot.first_line = next;
    next += slot.block.size();
    const bool failed = slot.block.ended_by_failure();
    queue.submit();
    check_user_interrupt();
    const uint64_t done = next - 1;
    if (done / PROGRESS_STEP != (done - slot.block.size()) / PROGRESS_STEP)
      progress.update(done / PROGRESS_STEP * PROGRESS_STEP, blocks.input_position());
    if (failed) break;
  }
  queue.drain();
  return next - 1;
}

#endif
