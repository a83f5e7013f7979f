/*
 * Checks the file name, opens the stream and builds the exceptions for failures. open must run
 * before write_and_close, because it switches on the stream exceptions that write_and_close
 * catches.
 */
#include "report_output.h"

namespace {
const char* const CLASS_NAME = "Analyzer";
}

ReportOutput::ReportOutput(char* file_name, const char* method)
    : file_name(file_name), method(method) {
  if (file_name == nullptr) throw AnalyzerException(CLASS_NAME, method, __LINE__, 14);
}

std::ostream& ReportOutput::open() {
  stream.open(file_name, std::ios::out | std::ios::trunc);
  if (!stream.is_open()) fail(nullptr, 15, __LINE__);
  // Set after the check above, so that a failed open gives code 15 and not a bare stream
  // exception.
  stream.exceptions(std::ios::failbit | std::ios::badbit);
  return stream;
}

void ReportOutput::fail(const Exception* cause, unsigned int code, int line) {
  // With a cause, its copy gains one more message instead of being replaced.
  if (cause != nullptr) {
    AnalyzerException failure(*cause);
    failure.add_message(CLASS_NAME, method, line, code, file_name);
    throw failure;
  }
  throw AnalyzerException(CLASS_NAME, method, line, code, file_name);
}
