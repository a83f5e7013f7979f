// Whether two paths name one file.
#include "file_identity.h"

#include <sys/stat.h>

#include <cstring>

bool names_same_file(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  if (std::strcmp(a, b) == 0) return true;
  struct stat first, second;
  if (stat(a, &first) != 0 || stat(b, &second) != 0) return false;
  // Systems without inode numbers report 0 for every file.
  return first.st_ino != 0 && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
