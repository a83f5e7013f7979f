// Writers for plain and gzip output, and their factory.
#include "writer.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "../base/text.h"
#include "../base/thread_pool.h"
#include "bgzf_writer.h"

namespace {

// Enough for the small writes of reports; the operations hand over blocks
// of a megabyte, which stdio copies into its buffer up to the buffer's size
// before writing them out: a small buffer spares most of that copy.
const size_t STREAM_BUFFER_SIZE = 1 << 16;

// The extra byte is for the terminating zero. The size is widened before the addition, so the
// largest unsigned value does not wrap to 0. The caller owns the buffer and releases it with
// free().
char* allocate_buffer(const char* writer_class, const char* method, unsigned int buffer_size) {
  char* buffer = (char*)std::malloc((size_t)buffer_size + 1);
  if (buffer == nullptr)
    throw WriterException(writer_class, method, __LINE__, 2, (int)(buffer_size + 1));
  buffer[0] = '\0';
  return buffer;
}

// Formats into `buffer`; returns the length written (cut at buffer_size), or
// -1 when the format cannot be applied.
long format_into(char* buffer, unsigned int buffer_size, const char* format, va_list arguments) {
  // vsnprintf() returns the length the whole text needs, not what it wrote: with a buffer_size of
  // 10 and a text of 14 characters it gives 14, and 10 is returned.
  int n = std::vsnprintf(buffer, (size_t)buffer_size + 1, format, arguments);
  if (n < 0) return -1;
  return n > (int)buffer_size ? (long)buffer_size : (long)n;
}

}  // namespace

Writer::~Writer() { std::free(file_name); }

void Writer::set_file_name(const char* name) {
  if (name == nullptr)
    throw WriterException("Writer", "set_file_name( const char* )", __LINE__, 0, "file_name");
  size_t size = std::strlen(name) + 1;
  char* copy = (char*)std::malloc(size);
  if (copy == nullptr)
    throw WriterException("Writer", "set_file_name( const char* )", __LINE__, 2, (int)size);
  std::memcpy(copy, name, size);
  // The old name goes only after the copy is made: `name` may point to it, and a failed allocation
  // leaves it in place.
  std::free(file_name);
  file_name = copy;
}

void Writer::put(const char* text) { put(text, std::strlen(text)); }

// ---------------------------------------------------------------------------

TextWriter::TextWriter(unsigned int size)
    : buffer_size(size), buffer(allocate_buffer("TextWriter", "TextWriter( unsigned int )", size)) {}

TextWriter::~TextWriter() {
  // A writer never closed (a failing or interrupted run) leaves no file.
  if (stream != nullptr) std::fclose(stream);
  pending.abandon();
  std::free(buffer);
  // Freed after fclose(), which still writes out what stdio holds in this buffer.
  std::free(stream_buffer);
}

void TextWriter::open() {
  if (stream != nullptr) close();
  // The data goes to the path that `pending` gives, while errors name the file the caller asked
  // for.
  pending.start(file_name);
  stream = std::fopen(pending.path(), "wb");
  if (stream == nullptr) {
    // Saved first, since the clean-up in abandon() may change errno.
    int reason = errno;
    pending.abandon();
    throw with_reason(WriterException("TextWriter", "open()", __LINE__, 3, file_name), reason);
  }
  // Kept for later opens of the same writer. A failed allocation is no error, as stdio then uses
  // its own buffer. setvbuf() has to come before the first write to the stream.
  if (stream_buffer == nullptr) stream_buffer = (char*)std::malloc(STREAM_BUFFER_SIZE);
  if (stream_buffer != nullptr) std::setvbuf(stream, stream_buffer, _IOFBF, STREAM_BUFFER_SIZE);
}

void TextWriter::close() {
  if (stream == nullptr) return;
  int reason = 0;
  // Asked before fclose(), after which the stream can no longer be examined. fclose() itself can
  // fail too, when the last buffered bytes cannot be written, so both results count.
  bool failed = std::ferror(stream) != 0;
  if (failed) reason = errno;
  if (std::fclose(stream) != 0 && !failed) {
    failed = true;
    reason = errno;
  }
  // Cleared before anything below throws, so that neither the destructor nor a second close()
  // touches the closed stream.
  stream = nullptr;
  if (failed) {
    pending.abandon();
    throw with_reason(WriterException("TextWriter", "close()", __LINE__, 5, file_name), reason);
  }
  // Reached only when all bytes were written and the stream is closed; a file with a failed write
  // is abandoned above instead.
  reason = pending.finish();
  if (reason != 0)
    throw with_reason(WriterException("TextWriter", "close()", __LINE__, 5, file_name), reason);
}

void TextWriter::write(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // A text longer than buffer_size is cut without an error; put() has no such limit.
  long n = format_into(buffer, buffer_size, format, arguments);
  va_end(arguments);
  if (n < 0) throw WriterException("TextWriter", "write( const char* )", __LINE__, 4, file_name);
  put(buffer, (size_t)n);
}

void TextWriter::put(const char* text, size_t length) {
  if (stream == nullptr)
    throw WriterException("TextWriter", "write( const char* )", __LINE__, 4, file_name);
  // The error flag of the stream stays set, so after one failed write every later put() fails as
  // well, even when its own bytes fit into the buffer.
  if (std::fwrite(text, 1, length, stream) != length || std::ferror(stream))
    throw with_reason(WriterException("TextWriter", "write( const char* )", __LINE__, 4, file_name),
                      errno);
}

// ---------------------------------------------------------------------------

GzipWriter::GzipWriter(unsigned int size, int threads)
    : buffer_size(size), buffer(allocate_buffer("GzipWriter", "GzipWriter( unsigned int )", size)) {
  try {
    output = new BgzfOutput(threads);
  } catch (std::exception&) {
    // The destructor does not run for an object whose constructor throws, so the buffer has to be
    // released here.
    std::free(buffer);
    throw WriterException("GzipWriter", "GzipWriter( unsigned int )", __LINE__, 2,
                          (int)sizeof(BgzfOutput));
  }
}

GzipWriter::~GzipWriter() {
  // Callers close; an output left open by an unwinding error is dropped
  // here, its threads stopped.
  delete output;
  // Comes after the output is deleted, so that nothing is still writing when the pending file is
  // dropped.
  pending.abandon();
  std::free(buffer);
}

void GzipWriter::open() {
  if (output->is_open()) close();
  pending.start(file_name);
  if (!output->open(pending.path())) {
    pending.abandon();
    throw with_reason(WriterException("GzipWriter", "open()", __LINE__, 3, file_name),
                      output->reason());
  }
}

void GzipWriter::close() {
  if (!output->is_open()) return;
  // As in TextWriter, the output must be finished before pending.finish(), and a failure on the
  // way abandons the file.
  if (!output->finish()) {
    pending.abandon();
    throw with_reason(WriterException("GzipWriter", "close()", __LINE__, 5, file_name),
                      output->reason());
  }
  int reason = pending.finish();
  if (reason != 0)
    throw with_reason(WriterException("GzipWriter", "close()", __LINE__, 5, file_name), reason);
}

void GzipWriter::write(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  long n = format_into(buffer, buffer_size, format, arguments);
  va_end(arguments);
  if (n < 0) throw WriterException("GzipWriter", "write( const char* )", __LINE__, 4, file_name);
  put(buffer, (size_t)n);
}

void GzipWriter::put(const char* text, size_t length) {
  if (!output->put(text, length))
    throw with_reason(WriterException("GzipWriter", "write( const char* )", __LINE__, 4, file_name),
                      output->reason());
}

// The open check comes first, so a writer that is not yet open or already closed answers false
// without asking the output for work.
bool GzipWriter::lend_worker() { return output->is_open() && output->help(); }

// ---------------------------------------------------------------------------

Writer* WriterFactory::create(const char* type) {
  if (type == nullptr) throw WriterException("WriterFactory", "create( const char* )", __LINE__, 0, "type");
  if (compare_ignore_case(type, "TEXT") == 0) return new TextWriter(DEFAULT_BUFFER_SIZE);
  // The thread count is read here, when the writer is created, and not at open().
  if (compare_ignore_case(type, "GZIP") == 0) return new GzipWriter(DEFAULT_BUFFER_SIZE, thread_count());
  throw WriterException("WriterFactory", "create( const char* )", __LINE__, 6, type);
}

Writer* WriterFactory::create_for_name(const char* file_name) {
  // A null name counts as not gzip here and is then refused by set_file_name(); the writer made in
  // between is deleted below.
  Writer* writer = create(is_gzip_name(file_name) ? "GZIP" : "TEXT");
  try {
    writer->set_file_name(file_name);
  } catch (...) {
    delete writer;
    throw;
  }
  return writer;
}

OutputPassThreads output_pass_threads(int gzip_outputs, int which) {
  const int threads = thread_count();
  if (threads <= 1 || gzip_outputs <= 0) return {threads, threads};
  // With 16 threads and 5 gzip outputs the pass gets 4 and 12 remain for packing: 2 for each
  // output and one more for outputs 0 and 1. Counting the caller, the outputs get 4, 4, 3, 3 and
  // 3. With more outputs than threads left some get no packing thread, and their count is 1.
  const int pass = threads / 4 > 1 ? threads / 4 : 1;
  // the first outputs take what does not divide evenly
  const int packing = (threads - pass) / gzip_outputs + (which < (threads - pass) % gzip_outputs);
  return {pass, packing + 1};
}

OutputPassThreads output_pass_threads(const char* file_name) {
  return output_pass_threads(is_gzip_name(file_name) ? 1 : 0);
}

bool is_gzip_name(const char* file_name) {
  return file_name != nullptr && ends_with(file_name, ".gz");
}

bool is_gzip_writer(const Writer* writer) {
  // Goes by the type of the object, not by its file name; a null writer gives false.
  return dynamic_cast<const GzipWriter*>(writer) != nullptr;
}
