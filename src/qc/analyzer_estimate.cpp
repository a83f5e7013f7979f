// Line count of a gzip file for sizing the value stores.
#include "analyzer_estimate.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

const unsigned int SAMPLE_BYTES = 4u << 20;  // text bytes sampled
const unsigned int INPUT_BUFFER = 16384;     // compressed bytes zlib reads ahead

// Closes the handle on every way out.
struct GzipFile {
  gzFile file;
  explicit GzipFile(const char* name) : file(gzopen(name, "rb")) {}
  ~GzipFile() {
    if (file != nullptr) gzclose(file);
  }
};

}  // namespace

unsigned int estimate_gzip_lines(const char* file_name) {
  struct stat status;
  if (file_name == nullptr || stat(file_name, &status) != 0 || status.st_size <= 0) return 0;
  GzipFile gz(file_name);
  if (gz.file == nullptr) return 0;
  gzbuffer(gz.file, INPUT_BUFFER);

  std::vector<unsigned char> block(1u << 16);
  uint64_t text_bytes = 0, lines = 0;
  bool at_end = false;
  unsigned char last = '\n';
  while (text_bytes < SAMPLE_BYTES) {
    int n = gzread(gz.file, block.data(), static_cast<unsigned int>(block.size()));
    if (n < 0) return 0;
    if (n == 0) {
      at_end = true;
      break;
    }
    for (int i = 0; i < n; ++i) lines += block[i] == '\n';
    last = block[n - 1];
    text_bytes += static_cast<uint64_t>(n);
  }
  if (at_end) {
    if (last != '\n') ++lines;  // a last line without terminator
    return lines > std::numeric_limits<unsigned int>::max()
               ? std::numeric_limits<unsigned int>::max()
               : static_cast<unsigned int>(lines);
  }
  // gzoffset counts what zlib has read ahead too: at most one input buffer.
  z_off_t consumed = gzoffset(gz.file);
  if (consumed <= 0 || lines == 0) return 0;
  // A little room: a store that is too small grows through the rest of
  // the file, one that is a little too large costs only address space.
  double estimate = 1.05 * static_cast<double>(lines) * static_cast<double>(status.st_size) /
                    static_cast<double>(consumed);
  if (estimate > static_cast<double>(std::numeric_limits<unsigned int>::max() - 1u)) {
    return std::numeric_limits<unsigned int>::max() - 1u;
  }
  return static_cast<unsigned int>(estimate) + 1u;
}
