// Output files that take their name only when their operation succeeded.
//
// Every output is written under a temporary name in its own directory
// (PendingFile) and renamed over its final name afterwards, so a failed or
// interrupted run never leaves a cut-short file under a result's name and
// never empties the result of an earlier run. While an OutputCommit is open
// (an entry point holds one around its work), finished files wait for its
// commit(); the commit renames them all, and an OutputCommit that ends
// without one removes them. Without an OutputCommit a finished file is
// renamed at once.
#ifndef TALVENOR_IO_OUTPUT_FILES_H
#define TALVENOR_IO_OUTPUT_FILES_H

#include <string>

class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() { abandon(); }

  // Picks the temporary name for `final_name` (abandoning an earlier one);
  // path() is where to write from now on. An existing name that is not a
  // plain file (a device, a pipe, a directory) is written directly.
  void start(const char* final_name);
  const char* path() const { return temporary.c_str(); }
  // The file was written and closed without error. Returns 0, or the
  // system's error number when renaming it at once failed (it is removed).
  int finish();
  // Removes the temporary file, if any is left.
  void abandon();

 private:
  std::string final_name;
  std::string temporary;
  bool active = false;
};

class OutputCommit {
 public:
  OutputCommit();
  OutputCommit(const OutputCommit&) = delete;
  OutputCommit& operator=(const OutputCommit&) = delete;
  // Removes every finished file not committed.
  ~OutputCommit();
  // Renames every finished file over its final name, in the order they were
  // finished. A failed rename throws WriterException code 5 naming the final
  // file with the system's reason; the files not renamed are removed.
  void commit();

 private:
  bool outermost;
};

// The outputs of several calls taken as one (a host that draws images for
// the reports a call wrote): from hold_outputs() to end_held_outputs(),
// finished files wait as under an OutputCommit; end_held_outputs(true)
// renames them all (throwing as commit() does), false removes them.
void hold_outputs();
void end_held_outputs(bool keep);
// Where the newest finished, not yet renamed file of `final_name` is; the
// final name itself when there is none.
std::string held_output_path(const char* final_name);

// Writes `byte_ct` bytes to a scratch file in `directory`, closes it and
// removes it. Returns 0, or the system's error number of the first step that
// failed: the reason an output there could not be written, when the writer
// (a graphics device) does not say.
int probe_directory_write(const char* directory, size_t byte_ct);

#endif
