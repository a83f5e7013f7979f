// Independent per-block work spread over the workers of a pool.
#include "block_tasks.h"

#include <condition_variable>
#include <mutex>

#include "../base/thread_pool.h"

void run_block_tasks(ThreadPool* pool, int parts, const std::function<void(int)>& task) {
  if (parts <= 0) return;
  std::mutex mutex;
  std::condition_variable done;
  int left = 0;
  int first_inline = 1;
  if (pool != nullptr && pool->size() > 0) {
    for (; first_inline < parts; ++first_inline) {
      try {
        {
          std::lock_guard<std::mutex> lock(mutex);
          ++left;
        }
        pool->post([&, first_inline] {
          task(first_inline);
          std::lock_guard<std::mutex> lock(mutex);
          if (--left == 0) done.notify_all();
        });
      } catch (std::exception&) {  // no memory to queue it: run the rest here
        std::lock_guard<std::mutex> lock(mutex);
        --left;
        break;
      }
    }
  }
  task(0);
  for (int part = first_inline; part < parts; ++part) task(part);
  // Bounded by one block's work: no interrupt check needed here.
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [&] { return left == 0; });
}
