/*
 * Checks that the pool and the helpers built on it give the same results inline and on several
 * threads. Tasks sleep for uneven times so that they end out of order, and the tests then look at
 * which order, failure or thread the caller sees. Ordered queues are driven by acquire, fill and
 * submit, with a drain at the end before results are read. The interrupt flag and the thread count
 * are shared by the whole process, so a test that changes one puts it back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/exception.h"
#include "base/platform.h"
#include "base/thread_pool.h"

extern "C" int R_interrupts_pending;  // R's own flag, as Ctrl-C sets it

namespace {

// The pause depends on the index alone and stays within 0 to 299 microseconds: indices 1, 2 and 3
// wait 119, 238 and 57, so a later task can overtake an earlier one.
void pause_a_little(size_t i) {
  std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 300));
}

}  // namespace

TEST(ThreadPool, OneThreadRunsOnTheCaller) {
  ThreadPool pool(1);
  EXPECT_EQ(pool.size(), 0);
  std::thread::id ran_on;
  // The result is read right after post() with no wait, which holds only because a pool without
  // workers runs the task before post() returns.
  pool.post([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  std::vector<std::thread::id> ids(5);
  parallel_for(ids.size(), [&](size_t i) { ids[i] = std::this_thread::get_id(); }, 1);
  for (const std::thread::id& id : ids) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(ThreadPool, ParallelForRunsEveryIndexOnceAndRethrowsTheLowestFailure) {
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    // Atomic counters let an index that ran twice show up as 2 instead of becoming a data race.
    std::vector<std::atomic<int>> runs(200);
    parallel_for(runs.size(), [&](size_t i) { pause_a_little(i); ++runs[i]; }, threads);
    for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1);

    // the later failure may well happen first on the clock
    try {
      // Index 9 sleeps before it throws, so on several threads index 40 can fail first, yet the
      // failure of the lower index must win. The exception must also keep its type, since the
      // ReaderException handler comes before the general one.
      parallel_for(50, [&](size_t i) {
        if (i == 40) throw std::runtime_error("forty");
        if (i == 9) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          throw ReaderException("TextReader", "read_line()", 1, 0, "file");
        }
      }, threads);
      ADD_FAILURE() << "no exception";
    } catch (const ReaderException&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << "rethrew " << e.what();
    }
  }
}

TEST(ThreadPool, OrderedQueueFinishesInSubmissionOrderWithFixedSlots) {
  struct Slot {
    size_t index = 0;
    size_t square = 0;
  };
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    ThreadPool pool(threads);
    std::vector<size_t> finished;
    std::vector<const Slot*> addresses;
    // The finish step appends to plain vectors without a lock, so finish calls must not overlap.
    OrderedQueue<Slot> queue(
        pool, 4, [](Slot& s) { pause_a_little(s.index); s.square = s.index * s.index; },
        [&](Slot& s) {
          finished.push_back(s.square);
          addresses.push_back(&s);
        });
    for (size_t i = 0; i < 100; ++i) {
      queue.acquire().index = i;
      queue.submit();
    }
    queue.acquire();  // acquired and never submitted: dropped
    queue.drain();
    ASSERT_EQ(finished.size(), 100u);
    for (size_t i = 0; i < finished.size(); ++i) EXPECT_EQ(finished[i], i * i);
    // the ring is reused: no slot beyond the four
    for (size_t i = 4; i < addresses.size(); ++i) EXPECT_EQ(addresses[i], addresses[i - 4]);
  }
}

// A finish step that leaves work on its slot to the next finish: with one
// slot held, the slot finished last is never refilled before then.
TEST(ThreadPool, OrderedQueueKeepsHeldSlotsUntouched) {
  struct Slot {
    size_t index = 0;
    size_t square = 0;
  };
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    ThreadPool pool(threads);
    const Slot* previous = nullptr;
    // The index is kept outside the slot as well, so that a refill of the held slot would show as
    // a mismatch.
    size_t previous_index = 0, finished = 0;
    OrderedQueue<Slot> queue(
        pool, 3, [](Slot& s) { pause_a_little(s.index); s.square = s.index * s.index; },
        [&](Slot& s) {
          if (previous != nullptr) {
            EXPECT_NE(previous, &s);
            EXPECT_EQ(previous->index, previous_index);
            EXPECT_EQ(previous->square, previous_index * previous_index);
          }
          EXPECT_EQ(s.index, finished++);
          previous = &s;
          previous_index = s.index;
        },
        1);
    for (size_t i = 0; i < 100; ++i) {
      Slot& slot = queue.acquire();
      // The caller is about to write to this slot, so acquire() must not hand out the one still
      // held.
      EXPECT_NE(&slot, previous);
      slot.index = i;
      queue.submit();
    }
    queue.drain();
    EXPECT_EQ(finished, 100u);
  }
}

TEST(ThreadPool, OrderedQueueRethrowsTheFirstFailureInOrderAfterTheSlotsBeforeIt) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    ThreadPool pool(threads);
    std::vector<int> finished;
    // With four threads 15 can fail while 13 still sleeps, but 13 comes first in order and is the
    // one rethrown. Slots 0 to 12 are finished before that, giving 13 entries, and 14 is not
    // finished although its work succeeds.
    OrderedQueue<int> queue(
        pool, 8,
        [](int& value) {
          if (value == 13) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            throw std::runtime_error("thirteen");
          }
          if (value == 15) throw std::runtime_error("fifteen");
        },
        [&](int& value) { finished.push_back(value); });
    // The loop is inside the try as well, because the failure may surface while slots are still
    // being submitted and not only in drain().
    try {
      for (int i = 0; i < 30; ++i) {
        queue.acquire() = i;
        queue.submit();
      }
      queue.drain();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "thirteen");
    }
    ASSERT_EQ(finished.size(), 13u);
    EXPECT_EQ(finished.back(), 12);
  }
}

TEST(ThreadPool, RunBesideRunsBothAndPrefersTheFirstFailure) {
  for (int threads : {0, 1}) {
    SCOPED_TRACE(threads);
    // Workers gives the number of worker threads itself: with 0 both functions run on the caller,
    // with 1 the first moves to the worker.
    ThreadPool pool(ThreadPool::Workers{threads});
    std::thread::id first_on, second_on;
    run_beside(pool, [&] { first_on = std::this_thread::get_id(); },
               [&] { second_on = std::this_thread::get_id(); });
    EXPECT_EQ(second_on, std::this_thread::get_id());
    EXPECT_EQ(first_on == second_on, threads == 0);

    bool second_ran = false;
    try {
      // The sleep lets the second function fail earlier on the clock when there is a worker; the
      // first one's exception is still preferred.
      run_beside(pool, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        throw std::runtime_error("first");
      }, [&] {
        second_ran = true;
        throw std::runtime_error("second");
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_EQ(second_ran, threads == 1);  // inline, the failure ends it first
  }
}

TEST(ThreadPool, InterruptStopsEveryWorker) {
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
  R_interrupts_pending = 1;
  // Each task runs until told to stop, checking as long loops do.
  EXPECT_THROW(parallel_for(16, [&](size_t) {
    ++started;
    // The destructor counts a task as ended even when it leaves by an exception, the only way out
    // of the endless loop below.
    struct Count {
      std::atomic<int>& ended;
      ~Count() { ++ended; }
    } count{ended};
    for (;;) {
      check_user_interrupt();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }, 4), UserInterrupt);
  R_interrupts_pending = 0;
  EXPECT_GE(started.load(), 1);
  // Tasks not yet started may be dropped, so the total is not fixed at 16. Equal counts show that
  // no task is still running, and using these local counters, once parallel_for has thrown.
  EXPECT_EQ(started.load(), ended.load());
  EXPECT_FALSE(stop_requested());  // the main thread is never a stopped worker
}

TEST(ThreadPool, ThreadCountSettingIsClamped) {
  int previous = thread_count();
  for (auto [given, kept] : {std::pair<int, int>{4, 4}, {0, 1}, {-3, 1}, {100000, 1024}}) {
    set_thread_count(given);
    EXPECT_EQ(thread_count(), kept) << given;
  }
  set_thread_count(previous);
}

TEST(ThreadPool, ParallelForJobsSeeTheirShareOfTheThreads) {
  int previous = thread_count();
  // The share is the given threads divided by the jobs, rounded down and at least 1: 8 over 2
  // gives 4, 8 over 3 gives 2, 8 over 20 gives 1.
  set_thread_count(8);
  // {jobs, threads given, share seen inside a job}
  for (auto [jobs, threads, share] : {std::tuple<size_t, int, int>{2, 8, 4}, {3, 8, 2},
                                      {20, 8, 1}, {5, 4, 1}}) {
    // Zero is below the smallest thread count, so a job that never ran would fail the comparison.
    std::vector<int> seen(jobs, 0);
    parallel_for(jobs, [&](size_t i) { seen[i] = thread_count(); }, threads);
    for (int count : seen) EXPECT_EQ(count, share) << jobs << " jobs, " << threads << " threads";
  }
  // one job runs on the caller with every thread; the setting is back after a parallel run
  int alone = 0;
  parallel_for(1, [&](size_t) { alone = thread_count(); }, 8);
  EXPECT_EQ(alone, 8);
  EXPECT_EQ(thread_count(), 8);
  set_thread_count(previous);
}
