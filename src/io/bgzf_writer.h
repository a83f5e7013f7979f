// Gzip output in the BGZF layout. The text is cut into members at fixed
// offsets (every BLOCK_INPUT bytes of the stream, whatever the calls), so the
// bytes depend neither on how the caller splits its writes nor on the
// thread count. With several threads (the caller's among them), each member
// goes to the output's own pool as soon as it is full, and the caller writes
// the packed ones in order from a fixed ring of members: memory stays that
// of the ring. A caller that waits for room packs a member meanwhile, and so
// may the workers of the caller's own pass between their blocks (help).
#ifndef TALVENOR_IO_BGZF_WRITER_H
#define TALVENOR_IO_BGZF_WRITER_H

#include <condition_variable>
#include <cstdint>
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

  // Any thread: packs the oldest member that waits for a compressor, on
  // the calling thread, with a compressor of its own; false when none
  // waits. For the workers of the pass that feeds this output, whose time
  // is spare while the output is what holds the pass back.
  bool help() { return pack_one(true); }

 private:
  struct Member {
    std::vector<unsigned char> text;  // BLOCK_INPUT
    std::vector<unsigned char> packed;  // MAX_BLOCK
    size_t used = 0;
    size_t size = 0;      // of the packed member; 0: the compressor failed
    bool ready = false;   // packed (under mutex)
  };
  // The filling member goes to the compressors, and the ring gets room for
  // the next; false on failure.
  bool hand_over();
  // Writes the packed members in order until at most `left` remain
  // unwritten, packing or waiting (checking interrupts) as needed.
  bool write_members(uint64_t left);
  // Packs the oldest member that waits for a compressor, with one of
  // `spare` (the pool's and the caller's) or, for a helper, one of
  // `helper_spare`, made when none is; false when no member waits.
  bool pack_one(bool helper);
  // No member waits or is being packed any more (the caller's thread).
  void settle();
  Member& member(uint64_t number) { return ring[number % ring.size()]; }

  int threads;
  FILE* file = nullptr;
  std::vector<Member> ring;
  uint64_t filled = 0;   // members handed over; written under mutex, by the caller only
  uint64_t written = 0;  // caller only
  bool failed = false;
  int error_number = 0;  // the caller's thread only

  std::mutex mutex;
  std::condition_variable changed;
  uint64_t next_to_pack = 0;  // the oldest member no compressor took yet
  size_t packing = 0;         // members being packed
  std::vector<std::unique_ptr<DeflateBlockCompressor>> compressors;  // every one made
  std::vector<DeflateBlockCompressor*> spare;         // one a pool worker, one the caller
  std::vector<DeflateBlockCompressor*> helper_spare;  // for help()
  // Last: destroyed first, so its workers are gone before what they use.
  std::unique_ptr<ThreadPool> pool;
};

#endif
