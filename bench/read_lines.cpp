// Reads every line of a file with the library's readers and prints the
// line count and the number of bytes delivered (so nothing is optimised away).
#include <cstdio>
#include <memory>

#include "base/platform.h"
#include "io/reader.h"

// Outside R there is no interrupt to notice.
void check_user_interrupt() {}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_lines FILE\n");
    return 2;
  }
  try {
    std::unique_ptr<Reader> reader(ReaderFactory::create(argv[1]));
    reader->open();
    long long lines = 0, bytes = 0;
    int length;
    while ((length = reader->read_line()) >= 0) {
      ++lines;
      bytes += length;
    }
    reader->close();
    std::printf("%lld lines, %lld bytes\n", lines, bytes);
  } catch (Exception& e) {
    std::fprintf(stderr, "%s", e.what());
    return 1;
  }
  return 0;
}
