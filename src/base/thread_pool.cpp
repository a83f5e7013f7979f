// Worker threads, the thread-count setting, and the waits of the main thread.
#include "thread_pool.h"

#include <chrono>

#include "platform.h"

namespace {

// Starts at 1, so work stays on the caller until set_thread_count is called. Relaxed order is
// enough because no other data is published through it.
std::atomic<int> configured_threads{1};

// The pool a worker belongs to; null on every other thread.
thread_local const ThreadPool* current_pool = nullptr;

// On a parallel_for job: its share of the threads (0: none set).
thread_local int thread_share = 0;

constexpr int MAX_THREADS = 1024;

std::atomic<unsigned long> started_threads{0};
std::atomic<int> running_threads{0};
std::atomic<int> most_running{0};

void note_started() {
  started_threads.fetch_add(1, std::memory_order_relaxed);
  const int now = running_threads.fetch_add(1, std::memory_order_relaxed) + 1;
  int most = most_running.load(std::memory_order_relaxed);
  // A failed exchange reloads `most`, so the loop ends once another thread has recorded at least
  // `now`: with now 5 and most 3, a rival storing 6 makes 5 > 6 false.
  while (now > most && !most_running.compare_exchange_weak(most, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

int thread_count() {
  return thread_share > 0 ? thread_share : configured_threads.load(std::memory_order_relaxed);
}

void set_thread_count(int count) {
  if (count < 1) count = 1;
  if (count > MAX_THREADS) count = MAX_THREADS;
  configured_threads.store(count, std::memory_order_relaxed);
}

bool on_worker_thread() { return current_pool != nullptr; }

unsigned long threads_started() { return started_threads.load(std::memory_order_relaxed); }

int threads_peak() {
  return most_running.exchange(running_threads.load(std::memory_order_relaxed),
                               std::memory_order_relaxed);
}

// Keeps the previous share rather than 0, so nested scopes on one thread restore each other in
// reverse order.
ThreadCountScope::ThreadCountScope(int count) : saved(thread_share) {
  thread_share = count < 1 ? 1 : (count > MAX_THREADS ? MAX_THREADS : count);
}

ThreadCountScope::~ThreadCountScope() { thread_share = saved; }

bool stop_requested() { return current_pool != nullptr && current_pool->stopping(); }

ThreadPool::ThreadPool(int threads) : ThreadPool(Workers{threads > 1 ? threads : 0}) {}

ThreadPool::ThreadPool(Workers count) {
  if (count.count <= 0) return;
  workers.reserve(static_cast<size_t>(count.count));
  for (int i = 0; i < count.count; ++i) {
    try {
      workers.emplace_back([this] { work(); });
      note_started();
    } catch (const std::system_error&) {
      break;  // run with the threads we have (none: jobs run inline)
    }
  }
}

ThreadPool::~ThreadPool() {
  {
    // Set under the mutex: a worker between testing its wait condition and falling asleep would
    // otherwise miss the notification, and join would hang.
    std::lock_guard<std::mutex> lock(mutex);
    closing = true;
  }
  job_ready.notify_all();
  for (std::thread& worker : workers) worker.join();
  running_threads.fetch_sub(static_cast<int>(workers.size()), std::memory_order_relaxed);
}

void ThreadPool::post(std::function<void()> job) {
  // Inline, an exception from the job reaches the caller of post; on a worker it would leave the
  // thread function and end the process.
  if (workers.empty()) {
    job();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    jobs.push_back(std::move(job));
  }
  job_ready.notify_one();
}

void ThreadPool::stop() { stop_flag.store(true, std::memory_order_relaxed); }

void ThreadPool::work() {
  current_pool = this;
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex);
      job_ready.wait(lock, [&] { return closing || !jobs.empty(); });
      // Queued jobs run even when closing: their owners wait for them.
      if (jobs.empty()) return;
      // Moved out so that the job runs with the mutex released; other workers can then take jobs
      // and post can add them meanwhile.
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    job();
  }
}

void wait_checking_interrupts(std::unique_lock<std::mutex>& lock,
                              std::condition_variable& condition,
                              const std::function<bool()>& ready) {
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(100);
  auto next_check = Clock::now() + interval;
  while (!ready()) {
    // The deadline is absolute, so frequent notifications that leave ready() false cannot keep
    // postponing the interrupt check.
    condition.wait_until(lock, next_check);
    if (ready()) return;
    if (Clock::now() >= next_check) {
      // R's interrupt check must not run under a lock the workers need.
      lock.unlock();
      try {
        check_user_interrupt();
      } catch (...) {
        // The callers' handlers go on to wait on this same lock, so it must be held again before
        // the exception leaves.
        lock.lock();
        throw;
      }
      lock.lock();
      next_check = Clock::now() + interval;
    }
  }
}

void run_beside(ThreadPool& pool, const std::function<void()>& first,
                const std::function<void()>& second) {
  if (pool.size() == 0) {
    first();
    second();
    return;
  }
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::exception_ptr first_failure;
  // The job refers to locals of this function, so no path below may leave before `finished` is
  // true.
  pool.post([&] {
    std::exception_ptr failure;
    try {
      if (stop_requested()) throw std::runtime_error("stopped");
      first();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    first_failure = failure;
    finished = true;
    done.notify_all();
  });
  std::exception_ptr second_failure;
  // Held back instead of thrown at once, since unwinding here would destroy the locals `first` may
  // still be using.
  try {
    second();
  } catch (...) {
    second_failure = std::current_exception();
  }
  std::unique_lock<std::mutex> lock(mutex);
  try {
    wait_checking_interrupts(lock, done, [&] { return finished; });
  } catch (...) {
    pool.stop();
    done.wait(lock, [&] { return finished; });
    throw;
  }
  if (first_failure) std::rethrow_exception(first_failure);
  if (second_failure) std::rethrow_exception(second_failure);
}

void parallel_for(size_t count, const std::function<void(size_t)>& task, int threads) {
  if (count == 0) return;
  // Kept before the cut to `count`: 8 threads for 3 tasks give 3 runners with a share of 8 / 3 = 2
  // each.
  const int all_threads = threads;
  if (threads > static_cast<int>(count)) threads = static_cast<int>(count);
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }

  std::vector<std::exception_ptr> failures(count);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable done;
  int running = 0;
  // Declared after the state the runners share, so its destructor joins the workers before that
  // state is destroyed.
  ThreadPool pool(threads);

  // A job that builds threaded readers or writers of its own takes its
  // share of the threads, so that the jobs together stay within `threads`.
  const int share = all_threads / threads;
  auto runner = [&] {
    thread_share = share;
    for (;;) {
      if (stop_requested()) break;
      // Hands each index to one runner only, so each element of `failures` has a single writer and
      // needs no lock.
      size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) break;
      try {
        task(i);
      } catch (...) {
        // The loop goes on after a failure, so unless the pool is stopped every index is tried and
        // the lowest failing one does not depend on scheduling.
        failures[i] = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
    thread_share = 0;
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    done.notify_all();
  };
  int runners = pool.size() == 0 ? 1 : pool.size();
  // Set before the first post, because a quick runner may decrement it before the loop below ends.
  running = runners;
  for (int i = 0; i < runners; ++i) pool.post(runner);

  {
    std::unique_lock<std::mutex> lock(mutex);
    try {
      wait_checking_interrupts(lock, done, [&] { return running == 0; });
    } catch (...) {
      // Runners take no further index once stopped; the wait that follows no longer checks for
      // interrupts and lasts until their current tasks end.
      pool.stop();
      done.wait(lock, [&] { return running == 0; });
      throw;
    }
  }
  if (failed.load()) {
    for (std::exception_ptr& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
  }
}
