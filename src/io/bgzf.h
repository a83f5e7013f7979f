// The BGZF layout of gzip files (bgzip's, what tabix indexes): a series of
// complete gzip members, each holding at most 64 KiB of text and naming its
// own compressed size in a "BC" extra field, closed by an empty member. Any
// gzip reader reads it as one stream; a reader that knows the layout can
// find every member without inflating and inflate them independently.
#ifndef TALVENOR_IO_BGZF_H
#define TALVENOR_IO_BGZF_H

#include <cstddef>
#include <cstdint>

#include "deflate_block.h"

namespace bgzf {

// Text per member, as bgzip cuts it: small enough for any member, stored
// uncompressed, to fit in 64 KiB.
const size_t BLOCK_INPUT = 0xff00;
const size_t MAX_BLOCK = 65536;        // a whole member, header to trailer
const size_t MAX_TEXT = 65536;         // the largest text one member may hold
const size_t HEADER_SIZE = 18;         // with the 6-byte extra field
const size_t TRAILER_SIZE = 8;         // CRC-32 and text length
const int COMPRESSION_LEVEL = 6;       // zlib's default, bgzip's too
extern const unsigned char END_OF_FILE_BLOCK[28];

// Packs `length` (at most BLOCK_INPUT) bytes into one member in `out`
// (MAX_BLOCK bytes); returns its size, 0 when the compressor failed.
size_t pack_block(DeflateBlockCompressor* compressor, const unsigned char* text, size_t length,
                  unsigned char* out);

// What the first bytes of a member say.
enum class HeaderKind {
  block,       // a BGZF member; *block_size is its whole size
  other_gzip,  // a gzip member without the layout
  not_gzip     // no gzip magic: the end of the gzip data
};
// Reads the first HEADER_SIZE bytes of a member (fewer when `available`
// is smaller: then only the magic is judged).
HeaderKind read_header(const unsigned char* bytes, size_t available, size_t* block_size);

// Inflates a whole member (its header already read) into `out` (MAX_TEXT
// bytes); the text length, or -1 when the member is corrupt.
long unpack_block(DeflateBlockDecompressor* decompressor, const unsigned char* block,
                  size_t block_size, unsigned char* out);

}  // namespace bgzf

#endif
