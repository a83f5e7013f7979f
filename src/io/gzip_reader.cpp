#include <zlib.h>

#include "reader.h"

#define GZ(handle) ((gzFile)(handle))

GzipReader::GzipReader(int buffer_size)
    : BlockReader(buffer_size, "GzipReader", "GzipReader( int )") {}

GzipReader::~GzipReader() {
  if (open_flag) gzclose(GZ(gz));
}

void GzipReader::open() {
  if (open_flag) close();
  gz = gzopen(file_name, "rb");
  if (gz == nullptr) throw ReaderException("GzipReader", "open()", __LINE__, 3, file_name);
  gzbuffer(GZ(gz), 262144);
  open_flag = true;
  reset_state();
}

void GzipReader::close() {
  if (!open_flag) return;
  int result = gzclose(GZ(gz));
  gz = nullptr;
  open_flag = false;
  if (result != Z_OK) throw ReaderException("GzipReader", "close()", __LINE__, 5, file_name);
}

void GzipReader::reset() {
  if (!open_flag) return;
  if (gzseek(GZ(gz), 0, SEEK_SET) < 0)
    throw ReaderException("GzipReader", "reset()", __LINE__, 6, file_name);
  reset_state();
}

long GzipReader::fill(unsigned char* target, size_t capacity) {
  int n = gzread(GZ(gz), target, (unsigned int)capacity);
  if (n < 0) return -1;  // corrupt stream
  if (n == 0) {
    // zlib reports a stream cut short only through its error state
    int error = Z_OK;
    gzerror(GZ(gz), &error);
    if (error != Z_OK) return -1;
  }
  return (long)n;
}

int64_t GzipReader::get_input_position() {
  if (!open_flag) return 0;
  z_off_t offset = gzoffset(GZ(gz));
  return offset > 0 ? (int64_t)offset : 0;
}

void GzipReader::detect_field_separators(char* header_separator, char* data_separator) {
  detect_separators("GzipReader", header_separator, data_separator);
}
