// Worker threads for the library's long operations, and the one thread-count
// setting they all follow.
//
// Rules for code that runs on a worker:
//   - never touch R: no platform_printf, no R generator, no R allocation;
//     the R maths and number parser of base/platform.h are pure and allowed;
//   - check_user_interrupt() may be called as anywhere else: on a worker it
//     throws UserInterrupt once the work was told to stop (the main thread
//     saw an interrupt, or another job failed), so long loops keep it;
//   - an exception thrown by a job travels to the main thread and is thrown
//     there again; which one is rethrown never depends on the thread count
//     (the lowest index, or the first slot in submission order).
// The main thread waits with timed waits and checks for an interrupt at
// least every 0.1 s. On an interrupt (or any failure) every thread stops,
// the destructors wait for the jobs that still run and join the threads.
// A count of 1 creates no thread: jobs run on the caller, in order.
//
// Typical uses:
//
//   parallel_for(collectors.size(), [&](size_t i) { collectors[i]->finalize(); });
//
//   struct Block { std::vector<char> bytes; Result result; };
//   ThreadPool pool(thread_count());
//   OrderedQueue<Block> queue(pool, 2 * pool.size() + 2,
//                             [&](Block& b) { parse(b); },       // on a worker
//                             [&](Block& b) { merge(b); });      // on the caller, in order
//   for (;;) {
//     Block& block = queue.acquire();     // a free slot (buffers reused)
//     if (!fill(block)) break;            // a slot acquired and not submitted is dropped
//     queue.submit();
//   }
//   queue.drain();                        // merges the rest, rethrows a job's failure
#ifndef TALVENOR_BASE_THREAD_POOL_H
#define TALVENOR_BASE_THREAD_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

// The number of threads an operation may use, at least 1. The host sets it
// before each operation; library code reads it where it builds its pool.
int thread_count();
void set_thread_count(int count);

// True on a thread started by a ThreadPool.
bool on_worker_thread();
// Worker threads started so far by every pool: with a count of 1 an
// operation must leave it unchanged.
unsigned long threads_started();
// The most pool threads that ran at once since the last call (which starts
// the count again from those running now).
int threads_peak();
// On a worker: its pool was told to stop. Always false on the main thread.
bool stop_requested();

// Within its scope, thread_count() on this thread gives `count` (at least
// 1): an operation that splits its threads between two pools sizes each in
// turn.
class ThreadCountScope {
 public:
  explicit ThreadCountScope(int count);
  ~ThreadCountScope();
  ThreadCountScope(const ThreadCountScope&) = delete;
  ThreadCountScope& operator=(const ThreadCountScope&) = delete;

 private:
  int saved;
};

class ThreadPool {
 public:
  // `threads` worker threads; none when threads <= 1 (jobs then run inline
  // in post). Starts fewer when the system refuses to create more.
  explicit ThreadPool(int threads);
  // Exactly `count` worker threads (0: jobs run inline), for a helper
  // thread of one's own beside the main thread: ThreadPool(Workers{1}).
  struct Workers {
    int count;
  };
  explicit ThreadPool(Workers workers);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Worker threads running; 0 when jobs run on the caller.
  int size() const { return static_cast<int>(workers.size()); }

  // Queues a job (first in, first out). The job must not throw: wrap it
  // (the helpers below do).
  void post(std::function<void()> job);
  // From now on stop_requested() holds on the workers: queued jobs still
  // run but are expected to return at once (the helpers below do).
  void stop();
  bool stopping() const { return stop_flag.load(std::memory_order_relaxed); }

 private:
  void work();

  std::vector<std::thread> workers;
  std::deque<std::function<void()>> jobs;
  std::mutex mutex;
  std::condition_variable job_ready;
  std::atomic<bool> stop_flag{false};
  bool closing = false;
};

// Waits until ready() holds (called under `lock`), checking for a user
// interrupt at least every 0.1 s. Main thread only. Throws UserInterrupt.
void wait_checking_interrupts(std::unique_lock<std::mutex>& lock,
                              std::condition_variable& condition,
                              const std::function<bool()>& ready);

// Runs task(i) for every i in [0, count) on up to `threads` threads and
// returns when all are done; within a task, thread_count() is the task's
// share, threads divided by the threads running (at least 1). When tasks fail, the failure of the lowest
// index is rethrown (the others still ran to their end or were stopped).
void parallel_for(size_t count, const std::function<void(size_t)>& task,
                  int threads = thread_count());

// Runs `first` on the pool while `second` runs on the caller, and returns
// when both are done; without a thread in the pool, first then second on
// the caller. A failure of `first` is rethrown before one of `second`.
void run_beside(ThreadPool& pool, const std::function<void()>& first,
                const std::function<void()>& second);

// A fixed ring of slots that the caller fills in order, workers process in
// any order, and the caller finishes in the order of submission. Memory
// stays that of `depth` slots however long the stream is. With `held` > 0
// the last `held` finished slots are not handed out again yet: a finish
// step may leave work on a slot to the next finish (depth > held).
template <typename Slot>
class OrderedQueue {
 public:
  using Step = std::function<void(Slot&)>;

  OrderedQueue(ThreadPool& pool, size_t depth, Step work, Step finish, size_t held = 0)
      : pool(pool), slots(depth < held + 1 ? held + 1 : depth), held(held),
        work(std::move(work)), finish(std::move(finish)) {}
  // Stops the pool and waits for jobs of this queue that still run.
  ~OrderedQueue() {
    if (in_flight_count() == 0) return;
    pool.stop();
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return running == 0; });
  }
  OrderedQueue(const OrderedQueue&) = delete;
  OrderedQueue& operator=(const OrderedQueue&) = delete;

  // The next slot to fill; finishes completed slots first. Waits (checking
  // interrupts) while every slot is busy.
  Slot& acquire() {
    size_t next = submitted % slots.size();
    while (submitted - finished + held >= slots.size() && finished < submitted) finish_oldest();
    return slots[next].value;
  }

  // Hands the slot returned by the last acquire() to the workers.
  void submit() {
    Entry& entry = slots[submitted % slots.size()];
    ++submitted;
    if (pool.size() == 0) {
      work(entry.value);
      ++finished;
      finish(entry.value);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      entry.state = Entry::RUNNING;
      entry.failure = nullptr;
      ++running;
    }
    pool.post([this, &entry] {
      std::exception_ptr failure;
      try {
        if (stop_requested()) throw std::runtime_error("stopped");
        work(entry.value);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      entry.failure = failure;
      entry.state = Entry::DONE;
      --running;
      done.notify_all();
    });
  }

  // Finishes every submitted slot, in order.
  void drain() {
    while (finished < submitted) finish_oldest();
  }

 private:
  struct Entry {
    enum State { IDLE, RUNNING, DONE };
    Slot value;
    State state = IDLE;
    std::exception_ptr failure;
  };

  size_t in_flight_count() {
    std::lock_guard<std::mutex> lock(mutex);
    return running;
  }

  void finish_oldest() {
    Entry& entry = slots[finished % slots.size()];
    std::exception_ptr failure;
    {
      std::unique_lock<std::mutex> lock(mutex);
      wait_checking_interrupts(lock, done, [&] { return entry.state == Entry::DONE; });
      entry.state = Entry::IDLE;
      failure = entry.failure;
      entry.failure = nullptr;
    }
    ++finished;
    if (failure) {
      pool.stop();
      std::rethrow_exception(failure);
    }
    finish(entry.value);
  }

  ThreadPool& pool;
  std::vector<Entry> slots;
  size_t held;
  Step work;
  Step finish;
  size_t submitted = 0;  // caller's thread only
  size_t finished = 0;   // caller's thread only
  std::mutex mutex;
  std::condition_variable done;
  size_t running = 0;  // under mutex
};

#endif
