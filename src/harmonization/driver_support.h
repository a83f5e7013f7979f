// Small pieces both harmonizers use around their files and owned texts.
#ifndef TALVENOR_HARMONIZATION_DRIVER_SUPPORT_H
#define TALVENOR_HARMONIZATION_DRIVER_SUPPORT_H

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../io/file_identity.h"
#include "../io/writer.h"

namespace harmonization {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

inline char* copy_text(const char* text) {
  size_t length = std::strlen(text);
  char* copy = (char*)std::malloc(length + 1);
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

inline const char* name_or_null(const char* name) { return name != nullptr ? name : "NULL"; }

// Checks one text argument of an open method (code 0 absent, 1 empty) and
// replaces *slot with a copy (code 2).
template <class E>
void take_text(char** slot, const char* text, const char* parameter, const char* class_name,
               const char* method) {
  if (text == nullptr) throw E(class_name, method, __LINE__, 0, parameter);
  if (*text == '\0') throw E(class_name, method, __LINE__, 1, parameter);
  std::free(*slot);
  *slot = copy_text(text);
  if (*slot == nullptr) throw E(class_name, method, __LINE__, 2, (int)(std::strlen(text) + 1));
}

// Refuses, as a file that cannot be opened, a name of one of the files a run
// still reads (intact): opening it would empty it.
inline Writer* open_writer(const char* file_name, bool gzip,
                           const std::vector<std::string>& intact) {
  for (const std::string& path : intact) {
    if (names_same_file(file_name, path.c_str()))
      throw WriterException(gzip ? "GzipWriter" : "TextWriter", "open()", __LINE__, 3, file_name);
  }
  std::unique_ptr<Writer> writer(WriterFactory::create(gzip ? "GZIP" : "TEXT"));
  writer->set_file_name(file_name);
  writer->open();
  return writer.release();
}

// The writer is deleted even when closing it fails.
inline void close_writer(Writer** slot) {
  std::unique_ptr<Writer> writer(*slot);
  *slot = nullptr;
  if (writer) writer->close();
}

}  // namespace harmonization

#endif
