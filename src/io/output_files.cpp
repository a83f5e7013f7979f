// Output files that take their name only when their operation succeeded.
#include "output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "../base/exception.h"

namespace {

struct Finished {
  std::string final_name;
  std::string temporary;
};

// Worker threads may close outputs while the main thread's entry point
// holds the commit.
std::mutex lock;
int open_commits = 0;
std::vector<Finished> finished;
unsigned long counter = 0;

void remove_quietly(const std::string& path) {
  if (!path.empty()) std::remove(path.c_str());
}

}  // namespace

void PendingFile::start(const char* name) {
  abandon();
  unsigned long number;
  {
    std::lock_guard<std::mutex> hold(lock);
    number = ++counter;
  }
  final_name = name != nullptr ? name : "";
  // A device, a pipe or a directory is written (or refused) as it is: a
  // rename would put a plain file in place of /dev/null.
  struct stat existing;
  if (stat(final_name.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    temporary = final_name;
    return;
  }
  // Next to the final name, so that the rename stays on one file system;
  // the process id keeps parallel workers apart.
  char suffix[64];
  std::snprintf(suffix, sizeof(suffix), ".talvenor-%ld-%lu.tmp", (long)getpid(), number);
  temporary = final_name + suffix;
  active = true;
}

int PendingFile::finish() {
  if (!active) return 0;
  active = false;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (open_commits > 0) {
      finished.push_back(Finished{final_name, temporary});
      return 0;
    }
  }
  if (std::rename(temporary.c_str(), final_name.c_str()) != 0) {
    int reason = errno;
    remove_quietly(temporary);
    return reason != 0 ? reason : EIO;
  }
  return 0;
}

void PendingFile::abandon() {
  if (!active) return;
  active = false;
  remove_quietly(temporary);
}

OutputCommit::OutputCommit() {
  std::lock_guard<std::mutex> hold(lock);
  outermost = open_commits++ == 0;
}

OutputCommit::~OutputCommit() {
  std::vector<Finished> left;
  {
    std::lock_guard<std::mutex> hold(lock);
    --open_commits;
    if (outermost) left.swap(finished);
  }
  for (const Finished& file : left) remove_quietly(file.temporary);
}

void OutputCommit::commit() {
  if (!outermost) return;
  std::vector<Finished> files;
  {
    std::lock_guard<std::mutex> hold(lock);
    files.swap(finished);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (std::rename(files[i].temporary.c_str(), files[i].final_name.c_str()) == 0) continue;
    int reason = errno;
    for (size_t j = i; j < files.size(); ++j) remove_quietly(files[j].temporary);
    throw with_reason(
        WriterException("Writer", "close()", __LINE__, 5, files[i].final_name.c_str()), reason);
  }
}
