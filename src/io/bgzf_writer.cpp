// Gzip output in the BGZF layout, compressed in blocks on the output's threads.
#include "bgzf_writer.h"

#include <cerrno>

#include <cstring>

#include "../base/thread_pool.h"
#include "block_tasks.h"

namespace {

// Members per batch on several threads: enough for every thread to take a
// few, few enough that the first batch does not keep them waiting long.
size_t blocks_per_batch(int threads) {
  if (threads <= 1) return 1;
  size_t blocks = 4 * (size_t)threads;
  return blocks < 16 ? 16 : (blocks > 256 ? 256 : blocks);
}

const size_t STREAM_BUFFER_SIZE = 1 << 20;

}  // namespace

BgzfOutput::BgzfOutput(int thread_count)
    : threads(thread_count < 1 ? 1 : thread_count), batch_blocks(blocks_per_batch(threads)) {}

BgzfOutput::~BgzfOutput() { abandon(); }

void BgzfOutput::abandon() {
  if (file == nullptr) return;
  if (pool) wait_idle(true);
  std::fclose(file);
  file = nullptr;
  batches[0].used = batches[1].used = 0;
  std::lock_guard<std::mutex> lock(mutex);
  job_failed = false;
}

bool BgzfOutput::open(const char* path) {
  if (file != nullptr) finish();
  failed = false;
  error_number = 0;
  try {
    if (compressors.empty()) {
      for (int t = 0; t < threads; ++t) {
        compressors.emplace_back(new DeflateBlockCompressor(bgzf::COMPRESSION_LEVEL));
        if (!compressors.back()->valid()) {
          compressors.clear();
          return false;
        }
      }
      for (Batch& batch : batches) {
        batch.text.resize(batch_blocks * bgzf::BLOCK_INPUT);
        batch.packed.resize(batch_blocks * bgzf::MAX_BLOCK);
        batch.sizes.resize(batch_blocks);
      }
    }
    if (threads > 1 && !pool) pool.reset(new ThreadPool(threads));
  } catch (std::exception&) {  // no memory
    compressors.clear();
    return false;
  }
  for (Batch& batch : batches) batch.used = 0;
  filling = 0;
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
    Batch& batch = batches[filling];
    size_t room = batch.text.size() - batch.used;
    size_t n = length < room ? length : room;
    std::memcpy(batch.text.data() + batch.used, text, n);
    batch.used += n;
    text += n;
    length -= n;
    if (batch.used == batch.text.size() && !hand_over()) return false;
  }
  return true;
}

bool BgzfOutput::hand_over() {
  Batch* batch = &batches[filling];
  if (!pool || pool->size() == 0) {
    if (!write_batch(batch)) failed = true;
  } else {
    wait_idle(false);
    if (failed) return false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      queued = batch;
    }
    pool->post([this, batch] {
      bool written = write_batch(batch);
      std::lock_guard<std::mutex> lock(mutex);
      if (!written) job_failed = true;
      queued = nullptr;
      changed.notify_all();
    });
    filling = 1 - filling;
  }
  batches[filling].used = 0;
  return !failed;
}

void BgzfOutput::wait_idle(bool quietly) {
  std::unique_lock<std::mutex> lock(mutex);
  if (quietly) {
    changed.wait(lock, [this] { return queued == nullptr; });
  } else {
    wait_checking_interrupts(lock, changed, [this] { return queued == nullptr; });
  }
  if (job_failed) failed = true;
}

bool BgzfOutput::write_batch(Batch* batch) {
  size_t blocks = (batch->used + bgzf::BLOCK_INPUT - 1) / bgzf::BLOCK_INPUT;
  // The job's own thread and each other worker take a run: no more runs
  // than workers, or a run would wait for a worker the job itself holds.
  size_t workers = pool && pool->size() > 0 ? (size_t)pool->size() : 1;
  int parts = (int)(blocks < workers ? blocks : workers);
  // Contiguous runs of members per thread, each with its own compressor.
  run_block_tasks(pool.get(), parts, [&](int part) {
    size_t first = blocks * (size_t)part / (size_t)parts;
    size_t last = blocks * (size_t)(part + 1) / (size_t)parts;
    for (size_t b = first; b < last; ++b) {
      size_t offset = b * bgzf::BLOCK_INPUT;
      size_t length = batch->used - offset < bgzf::BLOCK_INPUT ? batch->used - offset : bgzf::BLOCK_INPUT;
      batch->sizes[b] = bgzf::pack_block(compressors[(size_t)part].get(), batch->text.data() + offset,
                                         length, batch->packed.data() + b * bgzf::MAX_BLOCK);
    }
  });
  for (size_t b = 0; b < blocks; ++b) {
    if (batch->sizes[b] == 0) return false;
    if (std::fwrite(batch->packed.data() + b * bgzf::MAX_BLOCK, 1, batch->sizes[b], file) !=
        batch->sizes[b]) {
      if (error_number == 0) error_number = errno;
      return false;
    }
  }
  return true;
}

bool BgzfOutput::finish() {
  if (file == nullptr) return false;
  // An interrupt may stop this wait; the destructor then abandons quietly.
  if (pool) wait_idle(false);
  if (!failed && batches[filling].used > 0 && !write_batch(&batches[filling])) failed = true;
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
  {
    std::lock_guard<std::mutex> lock(mutex);
    job_failed = false;
  }
  batches[0].used = batches[1].used = 0;
  return !failed;
}
