// The line reader of plain text files, with its line-count estimate.
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "reader.h"

namespace {

// Private generator for the line-count sampling (rand() is not ours to
// reseed inside R).
class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state;
};

// Up to 450 lines are sampled: 30 in a round, 15 rounds. The mean of the round means is the line
// length that the estimate divides by.
const int ESTIMATION_ROUNDS = 15;
const int SAMPLES_PER_ROUND = 30;
const char* const ESTIMATE_METHOD = "unsigned int estimate_lines_count()";

// Runs in the constructor's initializer list, so a zero size throws before BlockReader is
// constructed with it.
int validated_size(int buffer_size) {
  if (buffer_size == 0)
    throw ReaderException("TextReader", "TextReader( int )", __LINE__, 1, "buffer_size");
  return buffer_size;
}

}  // namespace

TextReader::TextReader(int buffer_size)
    : BlockReader(validated_size(buffer_size), "TextReader", "TextReader( int )") {}

TextReader::~TextReader() {
  if (stream != nullptr) std::fclose(stream);
}

void TextReader::open() {
  if (stream != nullptr) close();
  stream = std::fopen(file_name, "rb");
  if (stream == nullptr)
    throw with_reason(ReaderException("TextReader", "open()", __LINE__, 3, file_name), errno);
  // Bytes read ahead from an earlier stream must not be served as the start of this one.
  reset_state();
}

void TextReader::close() {
  if (stream == nullptr) return;
  int result = std::fclose(stream);
  // Cleared before the throw, so that the destructor does not close the same stream again.
  stream = nullptr;
  if (result != 0) throw ReaderException("TextReader", "close()", __LINE__, 5, file_name);
}

void TextReader::reset() {
  if (stream == nullptr) return;
  // fseeko() clears the end-of-file flag but not the error flag. Left set, the error flag would
  // make fill() report a later plain end of input as a failure.
  std::clearerr(stream);
  if (fseeko(stream, 0, SEEK_SET) != 0)
    throw ReaderException("TextReader", "reset()", __LINE__, 6, file_name);
  reset_state();
}

long TextReader::fill(unsigned char* target, size_t capacity) {
  size_t n = std::fread(target, 1, capacity, stream);
  // Bytes that arrive before an error are still handed over. The failure shows at the next call,
  // which reads nothing and finds the error flag set.
  if (n == 0 && std::ferror(stream)) return -1;
  return (long)n;
}

void TextReader::detect_field_separators(char* header_separator, char* data_separator) {
  detect_separators("TextReader", header_separator, data_separator);
}

void TextReader::seek_to(int64_t offset, const char* method) {
  std::clearerr(stream);
  if (fseeko(stream, (off_t)offset, SEEK_SET) != 0)
    throw ReaderException("TextReader", method, __LINE__, 6, file_name);
  drop_block(offset);
}

int64_t TextReader::measure_line(const char* method, int64_t limit, bool* terminated) {
  int64_t length = 0;
  *terminated = false;
  int c;
  // "ab\r\n" gives 3: the '\n' after the '\r' is consumed but not counted. At the end of input the
  // result is 0.
  while (length <= limit && (c = next_byte()) >= 0) {
    ++length;
    if (c == '\n') {
      *terminated = true;
      return length;
    }
    if (c == '\r') {
      take_lf_after_cr();
      *terminated = true;
      return length;
    }
  }
  // next_byte() gives -1 both at the end and on a failure; only `failed` tells them apart.
  if (failed) throw ReaderException("TextReader", method, __LINE__, 4, file_name);
  return length;
}

unsigned int TextReader::estimate_lines_count() {
  // The estimate works on a stream of its own and leaves the reader closed, so open() must come
  // before any reading.
  if (stream != nullptr) close();
  stream = std::fopen(file_name, "rb");
  if (stream == nullptr)
    throw with_reason(ReaderException("TextReader", ESTIMATE_METHOD, __LINE__, 3, file_name),
                      errno);
  unsigned int estimate = 0;
  try {
    if (fseeko(stream, 0, SEEK_END) != 0)
      throw ReaderException("TextReader", ESTIMATE_METHOD, __LINE__, 6, file_name);
    int64_t size = (int64_t)ftello(stream);
    if (size >= 0) {
      seek_to(0, ESTIMATE_METHOD);
      bool terminated;
      int64_t header_length = measure_line(ESTIMATE_METHOD, size, &terminated);
      // The header is not counted: an empty file or one with a header alone gives 0.
      if (header_length < size) {
        // Seeded from the clocks, so two calls on the same file may give different estimates.
        SplitMix64 random((uint64_t)std::chrono::steady_clock::now().time_since_epoch().count() ^
                          (uint64_t)std::chrono::system_clock::now().time_since_epoch().count());
        std::vector<double> round_means;
        for (int round = 0; round < ESTIMATION_ROUNDS; ++round) {
          double sum = 0.0;
          int recorded = 0;
          for (int sample = 0; sample < SAMPLES_PER_ROUND; ++sample) {
            // One of 3000 evenly spaced offsets, always below `size`: with 6000000 bytes and a
            // draw of 1500 it is 3000000.
            int64_t position =
                (int64_t)((double)size * ((double)(random.next() % 3000u) / 3000.0));
            seek_to(position, ESTIMATE_METHOD);
            measure_line(ESTIMATE_METHOD, size, &terminated);  // the rest of the line at P
            int64_t length = measure_line(ESTIMATE_METHOD, size, &terminated);
            if (length > 0) {
              sum += (double)length;
              ++recorded;
            }
          }
          // A round whose samples all fell into the last line recorded nothing and is left out,
          // which also avoids a division by zero.
          if (recorded > 0) round_means.push_back(sum / recorded);
        }
        if (!round_means.empty()) {
          double mean = 0.0;
          for (double m : round_means) mean += m;
          mean /= (double)round_means.size();
          // With 1000100 bytes, a header of 100 and a mean of 50 this gives 20000 lines. The cap
          // below is needed because converting a larger double to unsigned int is undefined.
          double lines = std::ceil((double)(size - header_length) / mean);
          estimate = lines >= 4294967295.0 ? 4294967295u : (unsigned int)lines;
        }
      }
    }
  } catch (ReaderException&) {
    // Not close(), which may throw an error of its own in place of the one being passed on.
    std::fclose(stream);
    stream = nullptr;
    throw;
  }
  close();
  return estimate;
}
