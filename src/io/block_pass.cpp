// Reading blocks of lines ahead of the pass that takes them.
#include "block_pass.h"

#include <utility>

BlockPrefetch::BlockPrefetch(Reader* reader, bool own_thread) : reader(reader) {
  if (!own_thread) return;
  pool.reset(new ThreadPool(ThreadPool::Workers{1}));
  if (pool->size() == 0) {
    pool.reset();  // no thread to be had: read on the caller
    return;
  }
  pool->post([this] { read_ahead(); });
}

BlockPrefetch::~BlockPrefetch() {
  if (!pool) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    closing = true;
  }
  changed.notify_all();
  pool.reset();
}

void BlockPrefetch::read_ahead() {
  size_t tail = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return closing || filled < AHEAD; });
      if (closing) return;
    }
    // Only this thread touches ring[tail] until it is counted as filled.
    const bool more = ring[tail].fill(reader);
    const bool failed = more && ring[tail].ended_by_failure();
    const int64_t at = reader->get_input_position();
    std::lock_guard<std::mutex> lock(mutex);
    if (more) {
      positions[tail] = at;
      tail = (tail + 1) % AHEAD;
      ++filled;
    }
    if (!more || failed) ended = true;
    changed.notify_all();
    if (ended) return;
  }
}

bool BlockPrefetch::next(LineBlock& block) {
  if (!pool) {
    const bool more = block.fill(reader);
    position = reader->get_input_position();
    return more;
  }
  std::unique_lock<std::mutex> lock(mutex);
  wait_checking_interrupts(lock, changed, [&] { return filled > 0 || ended; });
  if (filled == 0) return false;
  std::swap(block, ring[head]);
  position = positions[head];
  head = (head + 1) % AHEAD;
  --filled;
  changed.notify_all();
  return true;
}
