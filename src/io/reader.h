// Line readers for plain and gzip text.
//
// Contract of read_line(): after a successful call `line` holds the line
// without its terminator, zero-terminated, and the result is its length; an
// empty line gives 0 and the end of input -1. "\n", "\r\n" and a lone "\r"
// all end a line. A line longer than the buffer is returned in pieces of
// buffer_size characters, or fails the read (code 4) for a reader of whole
// lines (set_whole_lines): a piece of a record must not pass for a record
// of its own. A UTF-8 byte-order mark opening the input is skipped, so no
// header line carries one. The buffer stays valid (and writable: tokenizers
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
  // The input from where the last read_line stopped, as raw bytes (lines
  // with their terminators): up to `capacity` bytes into `target`; 0 at the
  // end. Throws code 4 when reading fails. For callers that split lines
  // themselves (the quality check's threaded data pass); read_line must not
  // be mixed in after it.
  virtual long read_raw(char* target, size_t capacity) = 0;
  // The bytes read ahead from where the last read_line stopped, when every
  // line ended by a '\n' in them is exactly what read_line would return for
  // it (no '\r', nothing to collapse, no byte-order mark to skip); nullptr
  // otherwise, and read_line serves. A caller taking many lines at once
  // splits them there and consumes them with take_ahead: one copy for all,
  // instead of one per line.
  virtual const char* lines_ahead(size_t* size) {
    *size = 0;
    return nullptr;
  }
  // Consumes `bytes` (whole lines with their '\n') of lines_ahead's bytes.
  virtual void take_ahead(size_t bytes) { (void)bytes; }
  virtual void reset() = 0;
  virtual bool eof() = 0;
  virtual bool sof() = 0;
  virtual bool is_open() = 0;
  virtual bool is_compressed() = 0;
  virtual int get_buffer_size() = 0;
  virtual unsigned int estimate_lines_count();
  // How far the reading has come in the file on disk, in bytes (for gzip
  // the compressed bytes taken in): what a progress line shows.
  virtual int64_t get_input_position() { return 0; }
  void set_whole_lines(bool on) { whole_lines = on; }
  // For tables whose separator is the whitespace: every run of blanks and
  // tabs comes as one space and blanks around a line are dropped
  // (collapse_blank_runs). `header` rules the first line after open or
  // reset, `data` the others; a line cut at the buffer size stays as read.
  void set_blank_runs(bool header, bool data) {
    header_blank_runs = header;
    data_blank_runs = data;
  }
  // The table's separators; the whitespace one (' ') reads as above.
  void use_separators(char header_separator, char data_separator) {
    set_blank_runs(header_separator == ' ', data_separator == ' ');
  }
  // Fills both characters when the separators can be told; see reader.cpp.
  virtual void detect_field_separators(char* header_separator, char* data_separator);

  char* file_name = nullptr;
  char* line = nullptr;  // buffer of buffer_size + 1 bytes

 protected:
  bool whole_lines = false;
  bool header_blank_runs = false;
  bool data_blank_runs = false;
  bool first_line = true;  // the next line is the first after open or reset
  // Shared detection over whatever stream the subclass reads; `class_name`
  // names the subclass in error records.
  void detect_separators(const char* class_name, char* header_separator,
                         char* data_separator);
};

// Shared line assembly over a block of read-ahead bytes; the subclasses only
// say how to open, rewind and fill a block.
class BlockReader : public Reader {
 public:
  ~BlockReader() override;
  int read_line() override;
  long read_raw(char* target, size_t capacity) override;
  const char* lines_ahead(size_t* size) override;
  void take_ahead(size_t bytes) override { block_position += bytes; }
  bool eof() override { return at_end; }
  bool sof() override { return block_offset + (int64_t)block_position == 0; }
  int get_buffer_size() override { return buffer_size; }
  int64_t get_input_position() override { return block_offset + (int64_t)block_position; }

 protected:
  BlockReader(int buffer_size, const char* class_name, const char* constructor_name);
  // Reads up to `capacity` bytes; returns 0 at the end, -1 on a read failure.
  virtual long fill(unsigned char* target, size_t capacity) = 0;
  int next_byte();           // -1 at the end of input or on a failure
  void unread_byte() { --block_position; }  // only right after next_byte() >= 0
  // After a '\r': a '\n' right behind it belongs to the same terminator.
  void take_lf_after_cr();
  // At a full buffer: whether the line ends there (its terminator is taken).
  bool ends_line();
  void drop_block(int64_t offset);  // after a seek to `offset`
  // A UTF-8 byte-order mark at the start of the input belongs to no line:
  // left in, it would be part of the first column name.
  void skip_byte_order_mark();
  void reset_state() { drop_block(0); }
  const char* class_name;

  int buffer_size = 0;
  bool at_end = false;  // a fill found the end of input
  bool failed = false;  // a fill failed

 private:
  bool refill();
  unsigned char* block = nullptr;
  size_t block_length = 0;
  size_t block_position = 0;
  int64_t block_offset = 0;  // offset of block[0] in the (uncompressed) input
  size_t refill_size;        // small right after a seek, growing when sequential
  bool block_has_cr = true;  // whether the current block holds a '\r' anywhere
  // Whether a line of the current block may need its blank runs collapsed;
  // judged once a block, when blank runs are asked for at all.
  bool block_has_blank_runs = true;
};

class TextReader : public BlockReader {
 public:
  explicit TextReader(int buffer_size);
  ~TextReader() override;

  void open() override;
  void close() override;
  void reset() override;
  bool is_open() override { return stream != nullptr; }
  bool is_compressed() override { return false; }
  // File sizes and offsets are 64-bit.
  unsigned int estimate_lines_count() override;
  void detect_field_separators(char* header_separator, char* data_separator) override;

 protected:
  long fill(unsigned char* target, size_t capacity) override;

 private:
  void seek_to(int64_t offset, const char* method);
  // Length of the line at the read position, one terminator character
  // included; stops after limit + 1 bytes (an endless device such as
  // /dev/zero reports size 0 and never ends a line).
  int64_t measure_line(const char* method, int64_t limit, bool* terminated);

  FILE* stream = nullptr;
};

class GzipInput;

// Decompresses on `threads` threads (see gzip_input.h).
class GzipReader : public BlockReader {
 public:
  explicit GzipReader(int buffer_size, int threads = 1);
  ~GzipReader() override;

  void open() override;
  void close() override;
  void reset() override;
  bool is_open() override;
  bool is_compressed() override { return true; }
  int64_t get_input_position() override;
  void detect_field_separators(char* header_separator, char* data_separator) override;

 protected:
  long fill(unsigned char* target, size_t capacity) override;

 private:
  GzipInput* input = nullptr;
};

class ReaderFactory {
 public:
  static const int DEFAULT_BUFFER_SIZE = 16777216;
  // A GzipReader for gzip files, else a TextReader; unopened, owned by the caller.
  static Reader* create(const char* file_name);
  // The same, reading whole lines only: for the tables whose lines are records.
  static Reader* create_for_records(const char* file_name);
  static bool is_gzip(const char* file_name);
};

#endif
