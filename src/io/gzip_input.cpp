// Decompressed bytes of a gzip file, inflated ahead of the reader (BGZF on several threads).
#include "gzip_input.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "../base/thread_pool.h"
#include "block_tasks.h"

#define GZ(handle) ((gzFile)(handle))

namespace {

size_t blocks_per_batch(int threads) {
  if (threads <= 1) return 4;
  size_t blocks = 4 * (size_t)threads;
  return blocks < 16 ? 16 : (blocks > 256 ? 256 : blocks);
}

// Chunks in flight: one being read, the others filled ahead.
const int CHUNKS_AHEAD = 3;
const unsigned int STREAM_BUFFER = 262144;

}  // namespace

GzipInput::GzipInput(int thread_count)
    : threads(thread_count < 1 ? 1 : thread_count), batch_blocks(blocks_per_batch(threads)) {}

GzipInput::~GzipInput() { close(); }

bool GzipInput::open(const char* name) {
  close();
  try {
    path = name;
    if (chunks.empty()) {
      chunks.resize(threads > 1 ? CHUNKS_AHEAD : 1);
      for (Chunk& chunk : chunks) {
        chunk.data.resize(batch_blocks * bgzf::MAX_TEXT);
        chunk.starts.reserve(batch_blocks);
        chunk.lengths.reserve(batch_blocks);
      }
      packed.resize(batch_blocks * bgzf::MAX_BLOCK);
      packed_sizes.resize(batch_blocks);
      for (int t = 0; t < threads; ++t) {
        decompressors.emplace_back(new DeflateBlockDecompressor());
        if (!decompressors.back()->valid()) throw std::bad_alloc();
      }
    }
  } catch (std::exception&) {
    chunks.clear();
    decompressors.clear();
    return false;
  }

  file = std::fopen(name, "rb");
  if (file == nullptr) return false;
  unsigned char header[bgzf::HEADER_SIZE];
  size_t n = std::fread(header, 1, sizeof header, file);
  size_t block_size;
  blocks_mode = bgzf::read_header(header, n, &block_size) == bgzf::HeaderKind::block;
  found_blocks = blocks_mode;
  if (blocks_mode) {
    file_offset = 0;
    if (fseeko(file, 0, SEEK_SET) != 0) {
      std::fclose(file);
      file = nullptr;
      return false;
    }
  } else {
    std::fclose(file);
    file = nullptr;
    gz = gzopen(name, "rb");
    if (gz == nullptr) return false;
    gzbuffer(GZ(gz), STREAM_BUFFER);
  }
  opened = true;
  producer_done = false;
  taken_in.store(0, std::memory_order_relaxed);
  for (Chunk& chunk : chunks) {
    chunk.starts.clear();
    chunk.lengths.clear();
    chunk.piece = chunk.position = 0;
    chunk.status = more;
  }
  current = &chunks[0];
  if (threads > 1) {
    try {
      // A stream is inflated by the job alone.
      int workers = blocks_mode ? threads : 2;
      if (!pool || pool->size() != workers) {
        pool.reset();
        pool.reset(new ThreadPool(workers));
      }
      if (pool->size() > 0) start_producer();
    } catch (std::exception&) {  // no memory
      close();
      return false;
    }
  }
  return true;
}

bool GzipInput::close() {
  stop_producer();
  bool closed = true;
  if (file != nullptr && std::fclose(file) != 0) closed = false;
  if (gz != nullptr && gzclose(GZ(gz)) != Z_OK) closed = false;
  file = nullptr;
  gz = nullptr;
  opened = false;
  current = nullptr;
  return closed;
}

long GzipInput::read(unsigned char* target, size_t capacity) {
  if (!opened) return -1;
  size_t copied = 0;
  while (copied < capacity) {
    Chunk* chunk = current;
    if (chunk->piece == chunk->starts.size()) {
      if (chunk->status == end) break;
      if (chunk->status == failed) return copied > 0 ? (long)copied : -1;
      next_chunk();
      continue;
    }
    size_t left = chunk->lengths[chunk->piece] - chunk->position;
    size_t n = left < capacity - copied ? left : capacity - copied;
    std::memcpy(target + copied, chunk->data.data() + chunk->starts[chunk->piece] + chunk->position, n);
    copied += n;
    chunk->position += n;
    if (chunk->position == chunk->lengths[chunk->piece]) {
      ++chunk->piece;
      chunk->position = 0;
    }
  }
  return (long)copied;
}

void GzipInput::next_chunk() {
  if (!producing_ahead) {
    produce(current);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex);
  free_chunks.push_back(current);
  changed.notify_all();
  wait_checking_interrupts(lock, changed, [this] { return !ready_chunks.empty(); });
  current = ready_chunks.front();
  ready_chunks.pop_front();
}

void GzipInput::produce(Chunk* chunk) {
  chunk->starts.clear();
  chunk->lengths.clear();
  chunk->piece = chunk->position = 0;
  chunk->status = more;
  if (producer_done) {
    chunk->status = end;
    return;
  }
  if (blocks_mode) {
    produce_blocks(chunk);
  } else {
    produce_stream(chunk);
  }
  if (chunk->status != more) producer_done = true;
  int64_t position = file_offset;
  if (gz != nullptr) {
    z_off_t offset = gzoffset(GZ(gz));
    position = offset > 0 ? (int64_t)offset : 0;
  }
  taken_in.store(position, std::memory_order_relaxed);
}

void GzipInput::produce_stream(Chunk* chunk) {
  int n = gzread(GZ(gz), chunk->data.data(), (unsigned int)chunk->data.size());
  if (n < 0) {
    chunk->status = failed;
    return;
  }
  if (n == 0) {
    // zlib reports a stream cut short only through its error state
    int error = Z_OK;
    gzerror(GZ(gz), &error);
    chunk->status = error == Z_OK ? end : failed;
    return;
  }
  chunk->starts.push_back(0);
  chunk->lengths.push_back((size_t)n);
}

void GzipInput::produce_blocks(Chunk* chunk) {
  // Members are found one after the other by their sizes: cheap, so it
  // stays on this thread; the inflating is what is spread.
  size_t count = 0;
  Status after = more;
  int64_t stream_offset = -1;
  while (count < batch_blocks) {
    unsigned char* block = packed.data() + count * bgzf::MAX_BLOCK;
    size_t n = std::fread(block, 1, bgzf::HEADER_SIZE, file);
    if (n == 0) {
      after = std::ferror(file) ? failed : end;
      break;
    }
    size_t block_size = 0;
    bgzf::HeaderKind kind = bgzf::read_header(block, n, &block_size);
    if (kind == bgzf::HeaderKind::not_gzip) {
      after = end;  // bytes after the gzip data are ignored, as zlib does
      break;
    }
    if (kind == bgzf::HeaderKind::other_gzip) {
      if (n < bgzf::HEADER_SIZE) {
        after = failed;  // a member cut short in its header
      } else {
        stream_offset = file_offset;
      }
      break;
    }
    size_t rest = block_size - bgzf::HEADER_SIZE;
    if (std::fread(block + bgzf::HEADER_SIZE, 1, rest, file) != rest) {
      after = failed;
      break;
    }
    packed_sizes[count++] = block_size;
    file_offset += (int64_t)block_size;
  }

  // The job's own thread and each other worker take a run: no more runs
  // than workers, or a run would wait for a worker the job itself holds.
  size_t workers = producing_ahead ? (size_t)pool->size() : 1;
  int parts = (int)(count < workers ? count : workers);
  std::vector<long>& lengths = inflated_lengths;
  lengths.assign(count, -1);
  run_block_tasks(producing_ahead ? pool.get() : nullptr, parts, [&](int part) {
    size_t first = count * (size_t)part / (size_t)parts;
    size_t last = count * (size_t)(part + 1) / (size_t)parts;
    for (size_t b = first; b < last; ++b)
      lengths[b] = bgzf::unpack_block(decompressors[(size_t)part].get(),
                                      packed.data() + b * bgzf::MAX_BLOCK, packed_sizes[b],
                                      chunk->data.data() + b * bgzf::MAX_TEXT);
  });
  for (size_t b = 0; b < count; ++b) {
    if (lengths[b] < 0) {
      chunk->status = failed;  // the good members before it still count
      return;
    }
    if (lengths[b] == 0) continue;  // the end-of-file member, or an empty one
    chunk->starts.push_back(b * bgzf::MAX_TEXT);
    chunk->lengths.push_back((size_t)lengths[b]);
  }
  if (stream_offset >= 0 && !switch_to_stream(stream_offset)) after = failed;
  chunk->status = after;
}

bool GzipInput::switch_to_stream(int64_t offset) {
  // A gzip member without the layout: zlib's stream takes over from there.
  int descriptor = ::open(path.c_str(), O_RDONLY);
  if (descriptor < 0) return false;
  if (lseek(descriptor, (off_t)offset, SEEK_SET) != (off_t)offset) {
    ::close(descriptor);
    return false;
  }
  gz = gzdopen(descriptor, "rb");
  if (gz == nullptr) {
    ::close(descriptor);
    return false;
  }
  gzbuffer(GZ(gz), STREAM_BUFFER);
  std::fclose(file);
  file = nullptr;
  blocks_mode = false;
  return true;
}

void GzipInput::start_producer() {
  stopping = false;
  free_chunks.clear();
  ready_chunks.clear();
  for (size_t c = 1; c < chunks.size(); ++c) free_chunks.push_back(&chunks[c]);
  // The reader's first chunk starts used up: its first read asks for one.
  current->status = more;
  producing = true;
  producing_ahead = true;
  pool->post([this] { produce_ahead(); });
}

void GzipInput::produce_ahead() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    changed.wait(lock, [this] { return stopping || !free_chunks.empty(); });
    if (stopping) break;
    Chunk* chunk = free_chunks.front();
    free_chunks.pop_front();
    lock.unlock();
    produce(chunk);
    lock.lock();
    ready_chunks.push_back(chunk);
    if (chunk->status != more) break;  // nothing follows an end or a failure
    changed.notify_all();
  }
  producing = false;
  changed.notify_all();
}

void GzipInput::stop_producer() {
  if (!producing_ahead) return;
  std::unique_lock<std::mutex> lock(mutex);
  stopping = true;
  changed.notify_all();
  // Bounded by one batch: the job looks at `stopping` between chunks.
  changed.wait(lock, [this] { return !producing; });
  free_chunks.clear();
  ready_chunks.clear();
  producing_ahead = false;
}
