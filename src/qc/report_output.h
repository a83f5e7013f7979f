// The output file of the text and CSV reports: a stream whose failures
// become the Analyzer's codes 15 (open), 17 (write) and 16 (close), each
// naming the file. A partly written file stays on disk.
#ifndef TALVENOR_QC_REPORT_OUTPUT_H
#define TALVENOR_QC_REPORT_OUTPUT_H

#include <cstdlib>
#include <fstream>
#include <string>

#include "../base/exception.h"

class ReportOutput {
 public:
  // Takes ownership of the malloc'ed name; nullptr gives code 14.
  ReportOutput(char* file_name, const char* method);
  ~ReportOutput() { std::free(file_name); }
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;

  // Creates or truncates the file; from then on a failed write raises.
  std::ostream& open();
  // Runs `body` (which writes to the stream), converting every failure
  // into code 17, then closes the file (code 16).
  template <typename Body>
  void write_and_close(Body&& body);

 private:
  [[noreturn]] void fail(const Exception* cause, unsigned int code, int line);

  char* file_name;
  const char* method;
  std::ofstream stream;
};

template <typename Body>
void ReportOutput::write_and_close(Body&& body) {
  try {
    body(stream);
    stream.flush();
  } catch (const Exception& e) {
    fail(&e, 17, __LINE__);
  } catch (const std::ios_base::failure&) {
    fail(nullptr, 17, __LINE__);
  }
  try {
    stream.close();
  } catch (const std::ios_base::failure&) {
    fail(nullptr, 16, __LINE__);
  }
}

#endif
