// The output file of the text and CSV reports: a stream whose failures
// become the Analyzer's codes 15 (open), 17 (write) and 16 (close), each
// naming the file with the system's reason. The report is written under a
// temporary name and takes its own when the operation commits.
#ifndef TALVENOR_QC_REPORT_OUTPUT_H
#define TALVENOR_QC_REPORT_OUTPUT_H

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../base/exception.h"
#include "../io/output_files.h"

class ReportOutput {
 public:
  // Takes ownership of the malloc'ed name; nullptr gives code 14.
  ReportOutput(char* file_name, const char* method);
  ~ReportOutput() { std::free(file_name); }
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;

  // Starts the file; from then on a failed write raises. A name of the
  // file the run reads (`input`) is refused as a file that cannot be opened.
  std::ostream& open(const char* input = nullptr);
  // Runs `body` (which writes to the stream), converting every failure
  // into code 17, then closes the file (code 16).
  template <typename Body>
  void write_and_close(Body&& body);

 private:
  [[noreturn]] void fail(const Exception* cause, unsigned int code, int line, int reason = 0);

  char* file_name;
  const char* method;
  std::ofstream stream;
  PendingFile pending;
};

template <typename Body>
void ReportOutput::write_and_close(Body&& body) {
  try {
    body(stream);
    stream.flush();
  } catch (const Exception& e) {
    fail(&e, 17, __LINE__);
  } catch (const std::ios_base::failure&) {
    fail(nullptr, 17, __LINE__, errno);
  }
  try {
    stream.close();
  } catch (const std::ios_base::failure&) {
    fail(nullptr, 16, __LINE__, errno);
  }
  int reason = pending.finish();
  if (reason != 0) fail(nullptr, 16, __LINE__, reason);
}

#endif
