// Reads a file with the line readers, the whitespace rule off and on in
// turn, in one process (no start-up or page-cache noise between them), and
// prints the median seconds of each and the median per-round ratio.
// Usage: blank_runs FILE [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "io/reader.h"

static double read_all(const char* path, bool blank_runs, long long* bytes) {
  std::unique_ptr<Reader> reader(ReaderFactory::create_for_records(path));
  reader->set_blank_runs(blank_runs, blank_runs);
  reader->open();
  auto start = std::chrono::steady_clock::now();
  long long total = 0;
  int length;
  while ((length = reader->read_line()) >= 0) total += length;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  reader->close();
  *bytes = total;
  return seconds;
}

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: blank_runs FILE [ROUNDS]\n");
    return 2;
  }
  int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  std::vector<double> off, on, ratio;
  long long bytes_off = 0, bytes_on = 0;
  try {
    for (int round = 0; round < rounds; ++round) {
      off.push_back(read_all(argv[1], false, &bytes_off));
      on.push_back(read_all(argv[1], true, &bytes_on));
      ratio.push_back(on.back() / off.back());
    }
  } catch (Exception& e) {
    std::fprintf(stderr, "%s", e.what());
    return 1;
  }
  std::printf("reader, rule off %.3f s, on %.3f s, on/off %.3f (bytes %lld / %lld)\n", median(off),
              median(on), median(ratio), bytes_off, bytes_on);
  return 0;
}
