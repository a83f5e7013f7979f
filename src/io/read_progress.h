// The progress line of one pass over a reader's file: begun when made,
// cleared when it goes out of scope (an exception unwinding the pass
// included). update() goes next to the pass's check_user_interrupt().
#ifndef TALVENOR_IO_READ_PROGRESS_H
#define TALVENOR_IO_READ_PROGRESS_H

#include <sys/stat.h>

#include <cstdint>

#include "../base/platform.h"
#include "reader.h"

class ReadProgress {
 public:
  explicit ReadProgress(Reader* reader) : reader(reader) {
    const char* name = reader->get_file_name();
    progress_begin(name != nullptr ? name : "", file_size(name));
  }
  ~ReadProgress() { progress_end(); }
  ReadProgress(const ReadProgress&) = delete;
  ReadProgress& operator=(const ReadProgress&) = delete;

  void update(uint64_t lines_done) { progress_update(reader->get_input_position(), lines_done); }
  // Where another thread reads the file: the position it reported.
  void update(uint64_t lines_done, int64_t input_position) {
    progress_update(input_position, lines_done);
  }

 private:
  // 64-bit sizes on every system (Windows' plain stat has 32 bits).
  static int64_t file_size(const char* name) {
    if (name == nullptr) return 0;
#ifdef _WIN32
    struct _stati64 facts;
    if (_stati64(name, &facts) != 0 || (facts.st_mode & _S_IFREG) == 0) return 0;
#else
    struct stat facts;
    if (stat(name, &facts) != 0 || !S_ISREG(facts.st_mode)) return 0;
#endif
    return (int64_t)facts.st_size;
  }
  Reader* reader;
};

#endif
