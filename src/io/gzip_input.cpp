// Decompressed bytes of a gzip file, inflated ahead of the reader (BGZF on several threads).
#include "gzip_input.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#ifdef TALVENOR_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

#include "../base/platform.h"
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

#ifdef TALVENOR_HAVE_ISAL
// The gzip stream through ISA-L, in chunks of one size, giving what zlib's
// gzread gives for the same calls: plain members, inflated and checked, are
// its whole business. Anything else - a header zlib would refuse or check,
// corrupt data, a bad trailer, a file cut short, a read error - is left to
// zlib, which reads the file again from the start, the same calls as here,
// up to the chunks already handed out. zlib may inflate twice its buffer
// past the chunk asked for and fail that chunk for an error found there, so
// a chunk is handed out only once at least that much after it inflated
// cleanly: what was handed out is what zlib's calls return.
class FastStream {
 public:
  // Its buffers are all taken here: nothing is allocated on the producer's
  // thread.
  explicit FastStream(size_t size)
      : chunk_size(size),
        held_most((2 * STREAM_BUFFER + size - 1) / size + 1),
        input(INPUT_BUFFER),
        held(held_most, std::vector<unsigned char>(size)),
        held_lengths(held_most) {
    isal_inflate_init(&state);
    state.avail_in = 0;
    state.next_in = input.data();
  }
  ~FastStream() { close(); }
  bool open(const char* path) {
    descriptor = ::open(path, O_RDONLY);
    return descriptor >= 0;
  }
  bool close() {
    int d = descriptor;
    descriptor = -1;
    return d < 0 || ::close(d) == 0;
  }
  int64_t taken_in() const { return read_total; }
  size_t chunks_handed_out() const { return handed_out; }

  // The next chunk, swapped into `data` (of the chunk size): its length, 0
  // at the end, -1 when zlib has to take over (nothing handed out then).
  long next(std::vector<unsigned char>& data) {
    while (!finished && held_count < held_most) {
      size_t slot = (first_held + held_count) % held_most;
      if (!inflate_chunk(held[slot].data(), &held_lengths[slot])) return -1;
      if (held_lengths[slot] < chunk_size) finished = true;
      ++held_count;
    }
    if (held_count == 0) return 0;
    data.swap(held[first_held]);
    long length = (long)held_lengths[first_held];
    first_held = (first_held + 1) % held_most;
    --held_count;
    if ((size_t)length == chunk_size) ++handed_out;
    return length;
  }

 private:
  static const size_t INPUT_BUFFER = 1 << 20;

  bool refill() {
    if (at_eof) return false;
    ssize_t n;
    do {
      n = ::read(descriptor, input.data(), input.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      at_eof = true;
      read_failed = n < 0;
      return false;
    }
    state.next_in = input.data();
    state.avail_in = (uint32_t)n;
    read_total += n;
    return true;
  }

  int next_byte() {
    if (pending_position < pending_count) return pending[pending_position++];
    if (state.avail_in == 0 && !refill()) return -1;
    --state.avail_in;
    return *state.next_in++;
  }

  bool skip(size_t count) {
    for (size_t i = 0; i < count; ++i)
      if (next_byte() < 0) return false;
    return true;
  }

  bool skip_string() {
    for (;;) {
      int c = next_byte();
      if (c < 0) return false;
      if (c == 0) return true;
    }
  }

  // After a member, or at the start: false when zlib has to decide.
  bool start_member() {
    int magic0 = next_byte(), magic1 = magic0 < 0 ? -1 : next_byte();
    if (read_failed) return false;
    if (magic0 != 0x1F || magic1 != 0x8B) {
      finished_stream = true;  // bytes after the last member are ignored, as zlib does
      return true;
    }
    int method = next_byte(), flags = next_byte();
    // A header crc or unknown flags: zlib's to check or refuse
    if (method != 8 || flags < 0 || (flags & 0xE2) != 0) return false;
    if (!skip(6)) return false;
    if (flags & 4) {
      int low = next_byte(), high = next_byte();
      if (high < 0 || !skip((size_t)low | ((size_t)high << 8))) return false;
    }
    if ((flags & 8) && !skip_string()) return false;
    if ((flags & 16) && !skip_string()) return false;
    if (pending_position < pending_count) return false;
    uint8_t* next_in = state.next_in;
    uint32_t avail_in = state.avail_in;
    isal_inflate_reset(&state);
    state.next_in = next_in;
    state.avail_in = avail_in;
    state.crc_flag = ISAL_DEFLATE;
    crc = 0;
    member_length = 0;
    in_member = true;
    return true;
  }

  bool end_member() {
    // Whole bytes the inflate read past its end wait in its bit buffer.
    int remainder = state.read_in_length % 8;
    uint64_t rest = state.read_in_length > 0 ? state.read_in >> remainder : 0;
    pending_count = state.read_in_length > 0 ? state.read_in_length / 8 : 0;
    pending_position = 0;
    for (int i = 0; i < pending_count; ++i) pending[i] = (unsigned char)(rest >> (8 * i));
    state.read_in = 0;
    state.read_in_length = 0;
    uint32_t stored_crc = 0, stored_length = 0;
    for (int i = 0; i < 8; ++i) {
      int c = next_byte();
      if (c < 0) return false;
      if (i < 4)
        stored_crc |= (uint32_t)c << (8 * i);
      else
        stored_length |= (uint32_t)c << (8 * (i - 4));
    }
    in_member = false;
    return stored_crc == crc && stored_length == (uint32_t)member_length;
  }

  bool inflate_chunk(unsigned char* out, size_t* length) {
    size_t filled = 0;
    while (filled < chunk_size) {
      if (!in_member) {
        if (finished_stream) break;
        if (!start_member()) return false;
        continue;
      }
      if (state.avail_in == 0) refill();
      if (read_failed) return false;
      uint32_t avail_before = state.avail_in;
      state.next_out = out + filled;
      state.avail_out = (uint32_t)(chunk_size - filled);
      int status = isal_inflate(&state);
      size_t got = chunk_size - filled - state.avail_out;
      crc = crc32_gzip_refl(crc, out + filled, got);
      member_length += got;
      filled += got;
      if (status < 0) return false;
      if (state.block_state == ISAL_BLOCK_FINISH) {
        if (!end_member()) return false;
        continue;
      }
      // cut short, or a state it cannot leave
      if (got == 0 && state.avail_in == avail_before && (at_eof || avail_before > 0)) return false;
    }
    *length = filled;
    return true;
  }

  size_t chunk_size;
  size_t held_most;
  std::vector<unsigned char> input;
  std::vector<std::vector<unsigned char>> held;  // a ring of chunks
  std::vector<size_t> held_lengths;
  size_t first_held = 0, held_count = 0;
  struct inflate_state state;
  int descriptor = -1;
  bool at_eof = false, read_failed = false;
  bool in_member = false, finished_stream = false, finished = false;
  int64_t read_total = 0;
  size_t handed_out = 0;
  unsigned char pending[8];
  int pending_count = 0, pending_position = 0;
  uint32_t crc = 0;
  uint64_t member_length = 0;
};
#else
class FastStream {};
#endif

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
#ifdef TALVENOR_HAVE_ISAL
    // Only gzip data from the first byte: zlib copies anything else as it is.
    if (n >= 2 && header[0] == 0x1F && header[1] == 0x8B) {
      try {
        fast.reset(new FastStream(chunks[0].data.size()));
      } catch (std::exception&) {
        return false;
      }
      if (!fast->open(name)) {
        fast.reset();
        return false;
      }
    }
#endif
    if (!fast && !open_stream()) return false;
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
#ifdef TALVENOR_HAVE_ISAL
  if (fast && !fast->close()) closed = false;
#endif
  fast.reset();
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
#ifdef TALVENOR_HAVE_ISAL
  if (fast) position = fast->taken_in();
#endif
  taken_in.store(position, std::memory_order_relaxed);
}

void GzipInput::produce_stream(Chunk* chunk) {
#ifdef TALVENOR_HAVE_ISAL
  if (fast) {
    long length = fast->next(chunk->data);
    if (length > 0) {
      chunk->starts.push_back(0);
      chunk->lengths.push_back((size_t)length);
      return;
    }
    if (length == 0) {
      chunk->status = end;
      return;
    }
    if (!replay_with_zlib(chunk->data)) {
      chunk->status = failed;
      return;
    }
  }
#endif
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

bool GzipInput::open_stream() {
  gz = gzopen(path.c_str(), "rb");
  if (gz == nullptr) return false;
  gzbuffer(GZ(gz), STREAM_BUFFER);
  return true;
}

bool GzipInput::replay_with_zlib(std::vector<unsigned char>& scratch) {
#ifdef TALVENOR_HAVE_ISAL
  size_t done = fast->chunks_handed_out();
  fast.reset();
  if (!open_stream()) return false;
  const int size = (int)scratch.size();
  for (size_t c = 0; c < done; ++c) {
    // A damaged end of a large file is read again from the start: that
    // stays interruptible (on the caller) and stops with its pool.
    if (!on_worker_thread())
      check_user_interrupt();
    else if (stop_requested())
      return false;
    if (gzread(GZ(gz), scratch.data(), (unsigned int)size) != size) return false;
  }
  return true;
#else
  (void)scratch;
  return false;
#endif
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
