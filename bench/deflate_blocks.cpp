// The BGZF packing and unpacking of a text file, one thread, timed: the
// compressor's own cost. Built by bench/formatting.sh (on libdeflate where
// installed, zlib alone otherwise); prints the median seconds of packing and
// unpacking, and the packed size over the text size.
//
// Usage: deflate_blocks FILE ROUNDS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "io/bgzf.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) return 2;
  std::vector<unsigned char> text;
  unsigned char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.insert(text.end(), buffer, buffer + n);
  std::fclose(in);
  int rounds = std::atoi(argv[2]);

  DeflateBlockCompressor compressor(bgzf::COMPRESSION_LEVEL);
  DeflateBlockDecompressor decompressor;
  std::vector<unsigned char> packed(bgzf::MAX_BLOCK), unpacked(bgzf::MAX_TEXT);
  std::vector<double> pack_seconds, unpack_seconds;
  size_t packed_total = 0;
  using Clock = std::chrono::steady_clock;
  for (int round = 0; round < rounds; ++round) {
    double pack = 0, unpack = 0;
    packed_total = 0;
    for (size_t at = 0; at < text.size(); at += bgzf::BLOCK_INPUT) {
      size_t length = text.size() - at < bgzf::BLOCK_INPUT ? text.size() - at : bgzf::BLOCK_INPUT;
      auto t0 = Clock::now();
      size_t size = bgzf::pack_block(&compressor, text.data() + at, length, packed.data());
      auto t1 = Clock::now();
      long back = bgzf::unpack_block(&decompressor, packed.data(), size, unpacked.data());
      auto t2 = Clock::now();
      if (size == 0 || back != (long)length) return 1;
      packed_total += size;
      pack += std::chrono::duration<double>(t1 - t0).count();
      unpack += std::chrono::duration<double>(t2 - t1).count();
    }
    pack_seconds.push_back(pack);
    unpack_seconds.push_back(unpack);
  }
  std::sort(pack_seconds.begin(), pack_seconds.end());
  std::sort(unpack_seconds.begin(), unpack_seconds.end());
  std::printf("%.3f %.3f %.4f\n", pack_seconds[rounds / 2], unpack_seconds[rounds / 2],
              (double)packed_total / (double)text.size());
  return 0;
}
