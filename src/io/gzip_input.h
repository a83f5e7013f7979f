// Decompressed bytes of a gzip file, for GzipReader. A file in the BGZF
// layout is read member by member and its members are inflated
// independently, several at a time; any other gzip file goes through zlib's
// stream, or, where the build has ISA-L, through its faster inflate with
// zlib's stream as the arbiter of anything unusual. With more than one
// thread the decompression runs as a job on the input's own pool, a few
// chunks ahead of the reader, in a fixed set of chunks (memory does not
// grow with the file); the pool's other workers inflate the members of a
// batch.
#ifndef TALVENOR_IO_GZIP_INPUT_H
#define TALVENOR_IO_GZIP_INPUT_H

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bgzf.h"

class ThreadPool;
class FastStream;

class GzipInput {
 public:
  explicit GzipInput(int threads);
  GzipInput(const GzipInput&) = delete;
  GzipInput& operator=(const GzipInput&) = delete;
  ~GzipInput();

  bool open(const char* path);
  bool close();  // false when the library reports a failure closing
  bool is_open() const { return opened; }
  // Up to `capacity` bytes; 0 at a clean end, -1 when the data is corrupt
  // or cut short (after every byte that could be read before).
  long read(unsigned char* target, size_t capacity);
  // Compressed bytes taken in so far (by the decompression, which may run
  // a few chunks ahead of the reads): for progress lines.
  int64_t compressed_position() const { return taken_in.load(std::memory_order_relaxed); }
  bool in_blocks() const { return found_blocks; }  // open found the BGZF layout

 private:
  enum Status { more, end, failed };
  struct Chunk {
    std::vector<unsigned char> data;
    std::vector<size_t> starts, lengths;  // pieces of text in data
    size_t piece = 0, position = 0;       // the reader's place
    Status status = more;
  };
  void produce(Chunk* chunk);
  void produce_blocks(Chunk* chunk);
  void produce_stream(Chunk* chunk);
  bool switch_to_stream(int64_t offset);
  bool open_stream();  // zlib's stream of the file from its start
  bool replay_with_zlib(std::vector<unsigned char>& scratch);
  void next_chunk();  // the reader's current chunk is used up
  void start_producer();
  void stop_producer();
  void produce_ahead();

  int threads;
  size_t batch_blocks;
  std::string path;
  bool opened = false;
  bool found_blocks = false;
  bool blocks_mode = false;  // the producer's: a later member may end it
  FILE* file = nullptr;      // BGZF members
  int64_t file_offset = 0;   // of the next member
  void* gz = nullptr;        // gzFile, for everything else
  std::unique_ptr<FastStream> fast;  // in place of gz while it is sure to agree
  bool producer_done = false;
  std::atomic<int64_t> taken_in{0};
  std::vector<unsigned char> packed;  // compressed members of one batch
  std::vector<size_t> packed_sizes;
  std::vector<long> inflated_lengths;
  std::vector<std::unique_ptr<DeflateBlockDecompressor>> decompressors;  // one per thread

  std::vector<Chunk> chunks;
  Chunk* current = nullptr;
  // Chunks between the threads; with one thread the reader fills
  // `current` itself and neither list is used.
  std::deque<Chunk*> free_chunks, ready_chunks;
  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;
  bool producing = false;  // the job runs
  bool producing_ahead = false;  // the reader's: a job was started
  // Last: destroyed first, so its workers are gone before what they use.
  std::unique_ptr<ThreadPool> pool;
};

#endif
