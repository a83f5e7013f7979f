// The BGZF layout of gzip files: packing and unpacking one member.
#include "bgzf.h"

#include <cstring>

namespace bgzf {

const unsigned char END_OF_FILE_BLOCK[28] = {0x1f, 0x8b, 0x08, 0x04, 0, 0, 0, 0, 0, 0xff,
                                             0x06, 0,    0x42, 0x43, 0x02, 0, 0x1b, 0,
                                             0x03, 0,    0,    0,    0,    0, 0,    0, 0, 0};

namespace {

// Shifting the bytes out one by one gives little-endian order on every host and needs no alignment
// of `at`; le16 and le32 read the same way.
void put_le16(unsigned char* at, unsigned int value) {
  at[0] = (unsigned char)(value & 0xff);
  at[1] = (unsigned char)((value >> 8) & 0xff);
}

void put_le32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = (unsigned char)((value >> (8 * i)) & 0xff);
}

unsigned int le16(const unsigned char* at) { return (unsigned int)at[0] | ((unsigned int)at[1] << 8); }

uint32_t le32(const unsigned char* at) {
  return (uint32_t)at[0] | ((uint32_t)at[1] << 8) | ((uint32_t)at[2] << 16) | ((uint32_t)at[3] << 24);
}

}  // namespace

size_t pack_block(DeflateBlockCompressor* compressor, const unsigned char* text, size_t length,
                  unsigned char* out) {
  // The compressor writes straight behind the space left for the header, so nothing is moved
  // afterwards. The capacity is 65536 - 18 - 8 = 65510 bytes, which keeps the whole member within
  // MAX_BLOCK.
  size_t compressed = compressor->compress(text, length, out + HEADER_SIZE,
                                           MAX_BLOCK - HEADER_SIZE - TRAILER_SIZE);
  if (compressed == 0) return 0;
  size_t size = HEADER_SIZE + compressed + TRAILER_SIZE;
  // Fixed header: no time stamp, no name, so equal text gives equal bytes.
  static const unsigned char header[12] = {0x1f, 0x8b, 0x08, 0x04, 0, 0, 0, 0, 0, 0xff, 0x06, 0};
  std::memcpy(out, header, 12);
  out[12] = 'B';
  out[13] = 'C';
  put_le16(out + 14, 2);
  // The field holds the size less one, so that the largest member, 65536 bytes, still fits 16 bits
  // as 65535; read_header adds the one back.
  put_le16(out + 16, (unsigned int)(size - 1));
  put_le32(out + size - 8, block_crc32(text, length));
  put_le32(out + size - 4, (uint32_t)length);
  return size;
}

HeaderKind read_header(const unsigned char* bytes, size_t available, size_t* block_size) {
  if (available < 2 || bytes[0] != 0x1f || bytes[1] != 0x8b) return HeaderKind::not_gzip;
  // Only FEXTRA among the flags: a name or comment would sit between the
  // extra field and the data, which no BGZF writer produces.
  if (available < HEADER_SIZE || bytes[2] != 8 || bytes[3] != 4 || le16(bytes + 10) != 6 ||
      bytes[12] != 'B' || bytes[13] != 'C' || le16(bytes + 14) != 2)
    return HeaderKind::other_gzip;
  *block_size = (size_t)le16(bytes + 16) + 1;
  // A size below 26 cannot hold header and trailer, and unpack_block's unsigned subtraction of
  // both would wrap to a huge length. *block_size is already set here, so it means something only
  // when the result is `block`.
  if (*block_size < HEADER_SIZE + TRAILER_SIZE) return HeaderKind::other_gzip;
  return HeaderKind::block;
}

long unpack_block(DeflateBlockDecompressor* decompressor, const unsigned char* block,
                  size_t block_size, unsigned char* out) {
  const unsigned char* trailer = block + block_size - TRAILER_SIZE;
  uint32_t length = le32(trailer + 4);
  // The length comes from the file and becomes the output size of the decompressor, so it must be
  // checked against the room in `out` before inflating.
  if (length > MAX_TEXT) return -1;
  if (!decompressor->decompress(block + HEADER_SIZE, block_size - HEADER_SIZE - TRAILER_SIZE, out,
                                length))
    return -1;
  // Data can inflate to the right length and still be wrong; only the checksum of the text shows
  // that.
  if (block_crc32(out, length) != le32(trailer)) return -1;
  return (long)length;
}

}  // namespace bgzf
