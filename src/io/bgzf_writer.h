// Gzip output in the BGZF layout. The text is cut into members at fixed
// offsets (every BLOCK_INPUT bytes of the stream, whatever the calls), so the
// bytes depend neither on how the caller splits its writes nor on the
// thread count. With several threads, full batches of members are compressed
// and written behind the caller by a job on the output's own pool (whose
// other workers share the members of a batch), one batch at a time while
// the next one fills: memory stays at two batches.
#ifndef TALVENOR_IO_BGZF_WRITER_H
#define TALVENOR_IO_BGZF_WRITER_H

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "bgzf.h"

class ThreadPool;

class BgzfOutput {
 public:
  explicit BgzfOutput(int threads);
  BgzfOutput(const BgzfOutput&) = delete;
  BgzfOutput& operator=(const BgzfOutput&) = delete;
  ~BgzfOutput();  // abandons an output left open

  bool open(const char* path);
  // False once anything failed: a compressor, or writing to the file.
  bool put(const char* text, size_t length);
  // Writes what is pending and the end-of-file member, then closes.
  bool finish();
  bool is_open() const { return file != nullptr; }
  // Closes without writing what is pending (the caller drops the file).
  void abandon();
  // The system's error number of the failed open, write or close (0: none known).
  int reason() const { return error_number; }

 private:
  struct Batch {
    std::vector<unsigned char> text;
    size_t used = 0;
    std::vector<unsigned char> packed;  // MAX_BLOCK per member
    std::vector<size_t> sizes;
  };
  bool hand_over();  // the filling batch goes out; false on failure
  // Until the job has written the batch it holds; checking for interrupts
  // (on the main thread) unless `quietly`.
  void wait_idle(bool quietly);
  bool write_batch(Batch* batch);  // compresses and writes, on whichever thread

  int threads;
  size_t batch_blocks;
  FILE* file = nullptr;
  std::vector<std::unique_ptr<DeflateBlockCompressor>> compressors;  // one per thread
  Batch batches[2];
  int filling = 0;
  bool failed = false;
  int error_number = 0;  // set by the thread that failed, read after it is idle

  std::mutex mutex;
  std::condition_variable changed;
  Batch* queued = nullptr;  // handed to the job, not yet written
  bool job_failed = false;
  // Last: destroyed first, so its workers are gone before what they use.
  std::unique_ptr<ThreadPool> pool;
};

#endif
