// Raw deflate of one independent block, through libdeflate or zlib.
#include "deflate_block.h"

#include <zlib.h>

#ifdef TALVENOR_HAVE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <cstdlib>
#include <initializer_list>
#endif

#ifdef TALVENOR_HAVE_LIBDEFLATE

// Both compressors are made up front or none is kept: when the second is missing the first is
// freed, and a null `state` marks the failure.
DeflateBlockCompressor::DeflateBlockCompressor(int compression_level) : level(compression_level) {
  state = libdeflate_alloc_compressor(level);
  stored = libdeflate_alloc_compressor(0);
  if (stored == nullptr) {
    libdeflate_free_compressor((libdeflate_compressor*)state);
    state = nullptr;
  }
}

DeflateBlockCompressor::~DeflateBlockCompressor() {
  libdeflate_free_compressor((libdeflate_compressor*)state);
  libdeflate_free_compressor((libdeflate_compressor*)stored);
}

size_t DeflateBlockCompressor::compress(const unsigned char* in, size_t length,
                                        unsigned char* out, size_t capacity) {
  size_t n = libdeflate_deflate_compress((libdeflate_compressor*)state, in, length, out, capacity);
  // A result of 0 means the output did not fit in `capacity`, as with text that hardly compresses;
  // level 0 then stores it with only a few bytes added.
  if (n == 0) n = libdeflate_deflate_compress((libdeflate_compressor*)stored, in, length, out, capacity);
  return n;
}

DeflateBlockDecompressor::DeflateBlockDecompressor() { state = libdeflate_alloc_decompressor(); }

DeflateBlockDecompressor::~DeflateBlockDecompressor() {
  libdeflate_free_decompressor((libdeflate_decompressor*)state);
}

bool DeflateBlockDecompressor::decompress(const unsigned char* in, size_t length,
                                          unsigned char* out, size_t expected) {
  // With no place given for the actual output size, libdeflate succeeds only if exactly `expected`
  // bytes come out, so a short text fails too.
  size_t in_used = 0;
  // The _ex form also demands that the stream end exactly at the block's end.
  return libdeflate_deflate_decompress_ex((libdeflate_decompressor*)state, in, length, out,
                                          expected, &in_used, nullptr) == LIBDEFLATE_SUCCESS &&
         in_used == length;
}

#else

namespace {

z_stream* new_stream() {
  // The zeroed memory matters: null allocator fields make zlib use its own, and inflateInit2 looks
  // at the input fields as well.
  z_stream* stream = (z_stream*)std::calloc(1, sizeof(z_stream));
  return stream;
}

}  // namespace

DeflateBlockCompressor::DeflateBlockCompressor(int compression_level) : level(compression_level) {
  z_stream* stream = new_stream();
  if (stream == nullptr) return;
  // Negative window bits select raw deflate with a 32 KiB window and no zlib wrapper, since
  // pack_block writes the gzip header and trailer itself.
  if (deflateInit2(stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    std::free(stream);
    return;
  }
  // Set only once the stream is initialised, so the destructor never ends a stream that zlib did
  // not set up.
  state = stream;
}

DeflateBlockCompressor::~DeflateBlockCompressor() {
  if (state == nullptr) return;
  deflateEnd((z_stream*)state);
  std::free(state);
}

size_t DeflateBlockCompressor::compress(const unsigned char* in, size_t length,
                                        unsigned char* out, size_t capacity) {
  z_stream* stream = (z_stream*)state;
  for (int attempt_level : {level, 0}) {
    // The reset drops whatever a failed attempt left behind. The level stays with the stream
    // between calls, so it is set every time; otherwise one block stored at level 0 would leave
    // the following ones uncompressed.
    if (deflateReset(stream) != Z_OK || deflateParams(stream, attempt_level, Z_DEFAULT_STRATEGY) != Z_OK)
      return 0;
    stream->next_in = (Bytef*)in;
    stream->avail_in = (uInt)length;
    stream->next_out = out;
    stream->avail_out = (uInt)capacity;
    // Z_STREAM_END comes only when the whole block fitted; any other result moves on to level 0,
    // which starts again at the beginning of `in` and `out`.
    if (deflate(stream, Z_FINISH) == Z_STREAM_END) return capacity - stream->avail_out;
  }
  return 0;
}

DeflateBlockDecompressor::DeflateBlockDecompressor() {
  z_stream* stream = new_stream();
  if (stream == nullptr) return;
  if (inflateInit2(stream, -15) != Z_OK) {
    std::free(stream);
    return;
  }
  state = stream;
}

DeflateBlockDecompressor::~DeflateBlockDecompressor() {
  if (state == nullptr) return;
  inflateEnd((z_stream*)state);
  std::free(state);
}

bool DeflateBlockDecompressor::decompress(const unsigned char* in, size_t length,
                                          unsigned char* out, size_t expected) {
  z_stream* stream = (z_stream*)state;
  if (inflateReset(stream) != Z_OK) return false;
  unsigned char spare;  // lets an empty block report its end
  stream->next_in = (Bytef*)in;
  stream->avail_in = (uInt)length;
  // For an empty block, `spare` offers one byte of room: a truly empty stream leaves it unused and
  // produced is 1 - 1 = 0, while a stream that yields a byte gives 1 - 0 = 1 and is refused.
  stream->next_out = expected > 0 ? out : &spare;
  stream->avail_out = expected > 0 ? (uInt)expected : 1;
  int result = inflate(stream, Z_FINISH);
  size_t produced = (expected > 0 ? expected : 1) - stream->avail_out;
  // Input left over after the stream's end is refused as well, as in the libdeflate branch, so
  // both builds accept the same blocks.
  return result == Z_STREAM_END && stream->avail_in == 0 && produced == expected;
}

#endif

uint32_t block_crc32(const unsigned char* data, size_t length) {
#ifdef TALVENOR_HAVE_LIBDEFLATE
  // Both libraries compute the CRC-32 that gzip uses, starting from 0, so the trailer does not
  // depend on which one is built in.
  return libdeflate_crc32(0, data, length);
#else
  return (uint32_t)crc32(0L, data, (uInt)length);
#endif
}
