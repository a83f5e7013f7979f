// Gzip output in the BGZF layout. The text is cut into members at fixed
// offsets (every BLOCK_INPUT bytes of the stream, whatever the calls), so the
// bytes depend neither on how the caller splits its writes nor on the
// thread count. With several threads, full batches of members are compressed
// and written behind the caller on a thread of their own, one batch at a
// time while the next one fills: memory stays at two batches.
#ifndef TALVENOR_IO_BGZF_WRITER_H
#define TALVENOR_IO_BGZF_WRITER_H

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bgzf.h"

class BgzfOutput {
 public:
  explicit BgzfOutput(int threads);
  BgzfOutput(const BgzfOutput&) = delete;
  BgzfOutput& operator=(const BgzfOutput&) = delete;
  ~BgzfOutput();  // finishes an output left open, ignoring failures

  bool open(const char* path);
  // False once anything failed: a compressor, or writing to the file.
  bool put(const char* text, size_t length);
  // Writes what is pending and the end-of-file member, then closes.
  bool finish();
  bool is_open() const { return file != nullptr; }
  // The system's error number of the failed open, write or close (0: none known).
  int reason() const { return error_number; }

 private:
  struct Batch {
    std::vector<unsigned char> text;
    size_t used = 0;
    std::vector<unsigned char> packed;  // MAX_BLOCK per member
    std::vector<size_t> sizes;
  };
  bool hand_over();          // the filling batch goes out; false on failure
  void wait_idle();
  bool write_batch(Batch* batch);  // compresses and writes, on whichever thread
  void work();

  int threads;
  size_t batch_blocks;
  FILE* file = nullptr;
  std::vector<std::unique_ptr<DeflateBlockCompressor>> compressors;  // one per thread
  Batch batches[2];
  int filling = 0;
  bool failed = false;
  int error_number = 0;  // set by the thread that failed, read after it is idle

  std::thread worker;
  std::mutex mutex;
  std::condition_variable changed;
  Batch* queued = nullptr;  // handed to the worker, not yet written
  bool stopping = false;
  bool worker_failed = false;
};

#endif
