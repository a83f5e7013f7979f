// Gzip output in the BGZF layout, compressed member by member on the output's threads.
#include "bgzf_writer.h"

#include <cerrno>

#include <cstring>

#include "../base/thread_pool.h"

namespace {

// Members in the ring on several threads: enough that every compressor,
// the caller and the helpers each hold one while more wait to be written,
// few enough that memory stays small (128 KiB a member).
size_t ring_members(int threads) {
  if (threads <= 1) return 1;
  size_t members = 8 * (size_t)threads;
  return members < 16 ? 16 : (members > 256 ? 256 : members);
}

const size_t STREAM_BUFFER_SIZE = 1 << 20;

}  // namespace

BgzfOutput::BgzfOutput(int thread_count) : threads(thread_count < 1 ? 1 : thread_count) {}

BgzfOutput::~BgzfOutput() { abandon(); }

void BgzfOutput::abandon() {
  if (file == nullptr) return;
  settle();
  std::fclose(file);
  file = nullptr;
}

void BgzfOutput::settle() {
  // Members no compressor took are dropped; those being packed finish, or
  // they would pack (and mark ready) the ring of the next file.
  std::unique_lock<std::mutex> lock(mutex);
  next_to_pack = filled;
  changed.wait(lock, [this] { return packing == 0; });
}

bool BgzfOutput::open(const char* path) {
  if (file != nullptr) finish();
  failed = false;
  error_number = 0;
  try {
    if (compressors.empty()) {
      // A compressor for each pool worker and one for the caller, which is
      // one of the output's threads.
      int pool_threads = threads - 1;
      for (int t = 0; t <= pool_threads; ++t) {
        compressors.emplace_back(new DeflateBlockCompressor(bgzf::COMPRESSION_LEVEL));
        if (!compressors.back()->valid()) {
          compressors.clear();
          return false;
        }
      }
      for (auto& compressor : compressors) spare.push_back(compressor.get());
      ring.resize(ring_members(threads));
      for (Member& m : ring) {
        m.text.resize(bgzf::BLOCK_INPUT);
        m.packed.resize(bgzf::MAX_BLOCK);
      }
    }
  } catch (std::exception&) {  // no memory
    compressors.clear();
    spare.clear();
    helper_spare.clear();
    ring.clear();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    filled = next_to_pack = 0;
  }
  written = 0;
  member(0).used = 0;
  file = std::fopen(path, "wb");
  if (file == nullptr) {
    error_number = errno;
    return false;
  }
  std::setvbuf(file, nullptr, _IOFBF, STREAM_BUFFER_SIZE);
  return true;
}

bool BgzfOutput::put(const char* text, size_t length) {
  if (file == nullptr || failed) return false;
  while (length > 0) {
    Member& m = member(filled);
    size_t room = bgzf::BLOCK_INPUT - m.used;
    size_t n = length < room ? length : room;
    std::memcpy(m.text.data() + m.used, text, n);
    m.used += n;
    text += n;
    length -= n;
    if (m.used == bgzf::BLOCK_INPUT && !hand_over()) return false;
  }
  return true;
}

bool BgzfOutput::hand_over() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    member(filled).ready = false;
    ++filled;
  }
  // The pool starts with the first full member: an output opened before a
  // long read (a harmonization's panel) keeps no idle threads meanwhile.
  if (threads > 1 && !pool) {
    try {
      pool.reset(new ThreadPool(ThreadPool::Workers{threads - 1}));
    } catch (std::exception&) {  // no memory: packed here
    }
  }
  bool posted = false;
  if (pool && pool->size() > 0) {
    try {
      pool->post([this] { pack_one(false); });
      posted = true;
    } catch (std::exception&) {  // no memory to queue it: packed here
    }
  }
  if (!posted) pack_one(false);
  // The next member's place in the ring must be written out first.
  if (!write_members(ring.size() - 1)) failed = true;
  member(filled).used = 0;
  return !failed;
}

bool BgzfOutput::write_members(uint64_t left) {
  for (;;) {
    while (written < filled) {
      Member& m = member(written);
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!m.ready) break;
      }
      if (m.size == 0) return false;
      if (std::fwrite(m.packed.data(), 1, m.size, file) != m.size) {
        if (error_number == 0) error_number = errno;
        return false;
      }
      ++written;
    }
    if (filled - written <= left) return true;
    // The oldest is still being packed: pack another meanwhile, or wait.
    if (pack_one(false)) continue;
    std::unique_lock<std::mutex> lock(mutex);
    wait_checking_interrupts(lock, changed, [this] {
      return member(written).ready || next_to_pack < filled;
    });
  }
}

bool BgzfOutput::pack_one(bool helper) {
  DeflateBlockCompressor* compressor = nullptr;
  std::unique_ptr<DeflateBlockCompressor> made;
  if (helper) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (next_to_pack >= filled) return false;
      if (!helper_spare.empty()) {
        compressor = helper_spare.back();
        helper_spare.pop_back();
      }
    }
    if (compressor == nullptr) {
      try {
        made.reset(new DeflateBlockCompressor(bgzf::COMPRESSION_LEVEL));
      } catch (std::exception&) {
        return false;
      }
      if (!made->valid()) return false;
      compressor = made.get();
    }
  }
  Member* m;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (made) {
      try {
        compressors.push_back(std::move(made));
      } catch (std::exception&) {
        return false;  // `made` still owns it
      }
    }
    if (next_to_pack >= filled) {
      if (helper) helper_spare.push_back(compressor);
      return false;
    }
    if (!helper) {
      // never empty: a pool job, or the caller, holds at most one at a time
      compressor = spare.back();
      spare.pop_back();
    }
    m = &member(next_to_pack);
    ++next_to_pack;
    ++packing;
  }
  m->size = bgzf::pack_block(compressor, m->text.data(), m->used, m->packed.data());
  {
    std::lock_guard<std::mutex> lock(mutex);
    (helper ? helper_spare : spare).push_back(compressor);
    m->ready = true;
    --packing;
  }
  changed.notify_all();
  return true;
}

bool BgzfOutput::finish() {
  if (file == nullptr) return false;
  // An interrupt may stop this wait; the destructor then abandons quietly.
  if (!failed && member(filled).used > 0) hand_over();
  if (!failed && !write_members(0)) failed = true;
  settle();
  if (!failed && std::fwrite(bgzf::END_OF_FILE_BLOCK, 1, sizeof bgzf::END_OF_FILE_BLOCK, file) !=
                     sizeof bgzf::END_OF_FILE_BLOCK) {
    failed = true;
    if (error_number == 0) error_number = errno;
  }
  if (std::ferror(file)) {
    failed = true;
    if (error_number == 0) error_number = errno;
  }
  if (std::fclose(file) != 0) {
    failed = true;
    if (error_number == 0) error_number = errno;
  }
  file = nullptr;
  return !failed;
}
