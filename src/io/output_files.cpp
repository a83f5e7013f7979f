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

// Held files may be renamed after the working directory changed: their
// names are kept whole, and as given for the lookup by the host.
struct Finished {
  std::string final_name;
  std::string temporary;
  std::string given_name;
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

std::string whole_path(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char directory[4096];
  if (getcwd(directory, sizeof(directory)) == nullptr) return path;
  return std::string(directory) + "/" + path;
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
      finished.push_back(Finished{whole_path(final_name), whole_path(temporary), final_name});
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

namespace {

// Renames `files` in order; a failed rename removes the files not renamed
// and throws WriterException code 5 naming the final file.
void rename_finished(const std::vector<Finished>& files) {
  for (size_t i = 0; i < files.size(); ++i) {
    if (std::rename(files[i].temporary.c_str(), files[i].final_name.c_str()) == 0) continue;
    int reason = errno;
    for (size_t j = i; j < files.size(); ++j) remove_quietly(files[j].temporary);
    throw with_reason(
        WriterException("Writer", "close()", __LINE__, 5, files[i].final_name.c_str()), reason);
  }
}

int held_ct = 0;

}  // namespace

void OutputCommit::commit() {
  if (!outermost) return;
  std::vector<Finished> files;
  {
    std::lock_guard<std::mutex> hold(lock);
    files.swap(finished);
  }
  rename_finished(files);
}

void hold_outputs() {
  std::lock_guard<std::mutex> hold(lock);
  ++held_ct;
  ++open_commits;
}

void end_held_outputs(bool keep) {
  std::vector<Finished> files;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (held_ct == 0) return;
    --held_ct;
    if (--open_commits == 0) files.swap(finished);
  }
  if (keep) {
    rename_finished(files);
  } else {
    for (const Finished& file : files) remove_quietly(file.temporary);
  }
}

std::string held_output_path(const char* final_name) {
  std::lock_guard<std::mutex> hold(lock);
  for (size_t i = finished.size(); i > 0; --i) {
    const Finished& file = finished[i - 1];
    if (file.given_name == final_name || file.final_name == final_name) return file.temporary;
  }
  return final_name;
}

int probe_directory_write(const char* directory, size_t byte_ct) {
  std::string name = directory != nullptr && directory[0] != '\0' ? directory : ".";
  if (name.back() != '/') name += '/';
  name += ".talvenor-probe";
  PendingFile probe;
  probe.start(name.c_str());
  errno = 0;
  std::FILE* stream = std::fopen(probe.path(), "wb");
  if (stream == nullptr) return errno != 0 ? errno : EIO;
  static const char zeros[4096] = {0};
  int reason = 0;
  for (size_t written = 0; written < byte_ct && reason == 0; written += sizeof(zeros)) {
    size_t count = byte_ct - written < sizeof(zeros) ? byte_ct - written : sizeof(zeros);
    if (std::fwrite(zeros, 1, count, stream) != count) reason = errno != 0 ? errno : EIO;
  }
  // file systems that allocate late say so only when the data goes out
  if (reason == 0 && std::fflush(stream) != 0) reason = errno != 0 ? errno : EIO;
  if (reason == 0 && fsync(fileno(stream)) != 0) reason = errno;
  if (std::fclose(stream) != 0 && reason == 0) reason = errno != 0 ? errno : EIO;
  probe.abandon();
  return reason;
}
