// A pass over the lines of a reader in blocks: this thread reads a block,
// worker threads process it, and this thread takes the blocks back in the
// order of the input. Whatever a block's processing wrote into its slot is
// taken (written, counted) before the blocks after it, so outputs, counts
// and the first failure are those of a line-by-line pass for every thread
// count.
//
//   struct Work { std::vector<char> out; };
//   read_line_blocks<Work>(reader, header_line, thread_count(),
//       [&](BlockSlot<Work>& slot) { ... },          // on a worker: lines into slot.work
//       [&](BlockSlot<Work>& slot) { ...; return true; });  // here, in order
//
// A failure thrown by `process` is kept in its slot and raised after
// `finish` took that slot, so `process` leaves the work of the lines before
// the failing one in place; a read failure that ended a block is raised
// after the block, as the line-by-line pass would meet it. `finish`
// returning false ends the pass there: the blocks after it are dropped.
// Memory stays that of a few blocks per thread however long the file is.
#ifndef TALVENOR_IO_BLOCK_PASS_H
#define TALVENOR_IO_BLOCK_PASS_H

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "../base/platform.h"
#include "../base/thread_pool.h"
#include "line_block.h"
#include "read_progress.h"
#include "reader.h"

// Blocks of lines read ahead on a thread of its own, so that reading goes on
// while the caller takes finished blocks (writes them); without the thread,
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

template <class Work>
struct BlockSlot {
  LineBlock block;
  int first_line = 0;  // the line number of the block's first line
  Work work;
  std::exception_ptr failure;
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

// Reads the lines after line `line_number` to the end; returns the number
// of the last line read. `threads` <= 1 runs everything on this thread.
template <class Work, class Process, class Finish>
int read_line_blocks(Reader* reader, int line_number, int threads, Process process,
                     Finish finish) {
  typedef BlockSlot<Work> Slot;
  const uint64_t PROGRESS_STEP = 65536;
  bool ended = false;
  ThreadPool pool(threads);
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
        if (!finish(slot)) ended = true;
        if (slot.failure) std::rethrow_exception(slot.failure);
        if (!ended) slot.block.rethrow_read_failure();
      });
  ReadProgress progress(reader);
  BlockPrefetch blocks(reader, pool.size() > 0);
  int next = line_number + 1;
  while (!ended) {
    Slot& slot = queue.acquire();
    if (ended || !blocks.next(slot.block)) break;
    slot.first_line = next;
    next += (int)slot.block.size();
    const bool last = slot.block.ended_by_failure();
    queue.submit();
    check_user_interrupt();
    // the progress line counts in steps of 65536 lines, as line by line
    const uint64_t done = (uint64_t)(next - 1);
    if (done / PROGRESS_STEP != (done - slot.block.size()) / PROGRESS_STEP)
      progress.update(done / PROGRESS_STEP * PROGRESS_STEP, blocks.input_position());
    if (last) break;
  }
  queue.drain();
  return next - 1;
}

#endif
