// Line readers for plain and gzip text.
//
// Contract of read_line(): after a successful call `line` holds the line
// without its terminator, zero-terminated, and the result is its length; an
// empty line gives 0 and the end of input -1. "\n", "\r\n" and a lone "\r"
// all end a line. A line longer than the buffer is returned in pieces of
// buffer_size characters. The buffer stays valid (and writable: tokenizers
// split it in place) until the next read. Nothing is allocated per line.
#ifndef TALVENOR_IO_READER_H
#define TALVENOR_IO_READER_H

#include <cstdint>
#include <cstdio>

#include "../base/exception.h"

class Reader {
 public:
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  virtual ~Reader();

  void set_file_name(const char* file_name);
  const char* get_file_name() const { return file_name; }
  char* get_line() const { return line; }

  virtual void open() = 0;
  virtual void close() = 0;
  virtual int read_line() = 0;
  virtual void reset() = 0;
  virtual bool eof() = 0;
  virtual bool sof() = 0;
  virtual bool is_open() = 0;
  virtual bool is_compressed() = 0;
  virtual int get_buffer_size() = 0;
  virtual unsigned int estimate_lines_count();
  // Fills both characters when the separators can be told; see reader.cpp.
  virtual void detect_field_separators(char* header_separator, char* data_separator);

  char* file_name = nullptr;
  char* line = nullptr;  // buffer of buffer_size + 1 bytes

 protected:
  // Shared detection over whatever stream the subclass reads; `class_name`
  // names the subclass in error records.
  void detect_separators(const char* class_name, char* header_separator,
                         char* data_separator);
};

// Buffered block reader over a plain file. Files are measured with 64-bit
// offsets.
class TextReader : public Reader {
 public:
  explicit TextReader(int buffer_size);
  ~TextReader() override;

  void open() override;
  void close() override;
  int read_line() override;
  void reset() override;
  bool eof() override;
  bool sof() override;
  bool is_open() override;
  bool is_compressed() override { return false; }
  int get_buffer_size() override { return buffer_size; }
  unsigned int estimate_lines_count() override;
  void detect_field_separators(char* header_separator, char* data_separator) override;

 private:
  int next_byte();       // -1 at end of input or on a read failure
  void unread_byte();    // undoes the last next_byte() that returned a byte
  void seek_to(int64_t offset, const char* method);  // drops the block

  FILE* stream = nullptr;
  int buffer_size = 0;
  unsigned char* block = nullptr;  // read-ahead block
  size_t block_length = 0;
  size_t block_position = 0;
  int64_t block_offset = 0;  // file offset of block[0]
  bool at_end = false;       // the stream reported end of file
  bool failed = false;       // the stream reported a read error
};

class GzipReader : public Reader {
 public:
  explicit GzipReader(int buffer_size);
  ~GzipReader() override;

  void open() override;
  void close() override;
  int read_line() override;
  void reset() override;
  bool eof() override;
  bool sof() override;
  bool is_open() override;
  bool is_compressed() override { return true; }
  int get_buffer_size() override { return buffer_size; }
  void detect_field_separators(char* header_separator, char* data_separator) override;

 private:
  int next_byte();
  void unread_byte();

  void* gz = nullptr;  // gzFile, kept opaque so that callers need not see zlib.h
  bool open_flag = false;
  int buffer_size = 0;
  unsigned char* block = nullptr;
  size_t block_length = 0;
  size_t block_position = 0;
  int64_t block_offset = 0;  // uncompressed offset of block[0]
  bool at_end = false;
  bool failed = false;
};

class ReaderFactory {
 public:
  static const int DEFAULT_BUFFER_SIZE = 16777216;
  // A GzipReader for gzip files, else a TextReader; unopened, owned by the caller.
  static Reader* create(const char* file_name);
  static bool is_gzip(const char* file_name);
};

#endif
