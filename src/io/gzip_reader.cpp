// The line reader of gzip files.
#include <cerrno>

#include "gzip_input.h"
#include "reader.h"

// Joins BlockReader's line splitting to a GzipInput, which does the decompression. BlockReader's
// refill() calls fill(), which hands the request straight to input->read(); the 0 and -1 that come
// back are what refill() takes for the end and for a failure. open() and reset() call
// reset_state() only once the input is open again.
GzipReader::GzipReader(int buffer_size, int threads)
    : BlockReader(buffer_size, "GzipReader", "GzipReader( int )") {
  try {
    input = new GzipInput(threads);
  } catch (std::exception&) {
    throw ReaderException("GzipReader", "GzipReader( int )", __LINE__, 2, (int)sizeof(GzipInput));
  }
}

GzipReader::~GzipReader() { delete input; }

bool GzipReader::is_open() { return input->is_open(); }

void GzipReader::open() {
  if (input->is_open()) close();
  // Cleared first, so that a failure which sets no errno is not reported with the reason of some
  // earlier call.
  errno = 0;
  if (!input->open(file_name))
    throw with_reason(ReaderException("GzipReader", "open()", __LINE__, 3, file_name), errno);
  reset_state();
}

void GzipReader::close() {
  if (!input->is_open()) return;
  if (!input->close()) throw ReaderException("GzipReader", "close()", __LINE__, 5, file_name);
}

void GzipReader::reset() {
  if (!input->is_open()) return;
  // Back to the first byte: read from the start again, the threads too.
  if (!input->close() || !input->open(file_name))
    throw ReaderException("GzipReader", "reset()", __LINE__, 6, file_name);
  reset_state();
}

long GzipReader::fill(unsigned char* target, size_t capacity) { return input->read(target, capacity); }

int64_t GzipReader::get_input_position() { return input->is_open() ? input->compressed_position() : 0; }

void GzipReader::detect_field_separators(char* header_separator, char* data_separator) {
  detect_separators("GzipReader", header_separator, data_separator);
}
