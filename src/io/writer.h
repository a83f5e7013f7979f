// Writers for plain and gzip output. write() is printf-style into one
// preallocated buffer; put() appends raw bytes without formatting (the fast
// path for copying input fields through).
#ifndef TALVENOR_IO_WRITER_H
#define TALVENOR_IO_WRITER_H

#include <cstddef>
#include <cstdio>

#include "../base/exception.h"
#include "output_files.h"

class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  virtual ~Writer();

  void set_file_name(const char* file_name);
  const char* get_file_name() const { return file_name; }

  virtual void open() = 0;
  virtual void close() = 0;
  virtual void write(const char* format, ...) = 0;
  virtual void put(const char* text, size_t length) = 0;
  void put(const char* text);
  // Any thread: a worker of the pass that feeds this writer offers its
  // time between blocks to the writer's own work (a gzip writer packs a
  // waiting member). False when there was none (always, for a writer
  // without such work).
  virtual bool lend_worker() { return false; }

  char* file_name = nullptr;
};

class TextWriter : public Writer {
 public:
  explicit TextWriter(unsigned int buffer_size);
  ~TextWriter() override;
  void open() override;
  void close() override;
  void write(const char* format, ...) override;
  void put(const char* text, size_t length) override;
  using Writer::put;

 private:
  FILE* stream = nullptr;
  PendingFile pending;  // written under a temporary name until close()
  unsigned int buffer_size = 0;
  char* buffer = nullptr;
  char* stream_buffer = nullptr;  // large stdio buffer: fewer system calls
};

class BgzfOutput;

// Writes the BGZF layout (see bgzf_writer.h) on `threads` threads.
class GzipWriter : public Writer {
 public:
  explicit GzipWriter(unsigned int buffer_size, int threads = 1);
  ~GzipWriter() override;
  void open() override;
  void close() override;
  void write(const char* format, ...) override;
  void put(const char* text, size_t length) override;
  using Writer::put;
  bool lend_worker() override;

 private:
  BgzfOutput* output = nullptr;
  PendingFile pending;  // written under a temporary name until close()
  unsigned int buffer_size = 0;
  char* buffer = nullptr;
};

class WriterFactory {
 public:
  static const unsigned int DEFAULT_BUFFER_SIZE = 16777216;
  // "TEXT" or "GZIP", any case; unopened and without file name.
  static Writer* create(const char* type);
  // A gzip writer when the name ends in ".gz", a text writer otherwise, with
  // the file name set. Output names derived from a compressed input keep its
  // ".gz", and must not lie about their content.
  static Writer* create_for_name(const char* file_name);
};

// Thread counts for a pass and for the outputs it feeds, which together keep
// to thread_count(). Packing a gzip output is most of the work (about five
// times formatting its lines): the pass gets a quarter of the threads, at
// least one (it then runs on the caller), and the gzip outputs share the
// rest, each counting the caller among its own; the pass's workers may
// still pack members when they are ahead. Without a gzip output both stay
// at thread_count(). Each count goes in a ThreadCountScope around what it
// sizes: creating a writer, running the pass.
struct OutputPassThreads {
  int pass;
  int output;  // for the output numbered `which` (from 0) of the gzip ones
};
OutputPassThreads output_pass_threads(int gzip_outputs, int which = 0);
// For a pass that feeds one output, gzip when its name ends in ".gz".
OutputPassThreads output_pass_threads(const char* file_name);
// Whether an output of that name is written gzip (it ends in ".gz").
bool is_gzip_name(const char* file_name);
// Whether `writer` compresses (a GzipWriter).
bool is_gzip_writer(const Writer* writer);

#endif
