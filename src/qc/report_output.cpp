// The output file of the text and CSV reports.
#include "report_output.h"

#include "../io/file_identity.h"

namespace {
const char* const CLASS_NAME = "Analyzer";
}

ReportOutput::ReportOutput(char* file_name, const char* method)
    : file_name(file_name), method(method) {
  if (file_name == nullptr) throw AnalyzerException(CLASS_NAME, method, __LINE__, 14);
}

std::ostream& ReportOutput::open(const char* input) {
  // Compared before the pending file is started, so a refusal leaves the input untouched.
  if (names_same_file(file_name, input)) fail(nullptr, 15, __LINE__);
  pending.start(file_name);
  stream.open(pending.path(), std::ios::out | std::ios::trunc);
  if (!stream.is_open()) fail(nullptr, 15, __LINE__, errno);
  // Turned on after the open check, so a failed open is reported as code 15 with errno instead of
  // a stream exception.
  stream.exceptions(std::ios::failbit | std::ios::badbit);
  return stream;
}

void ReportOutput::fail(const Exception* cause, unsigned int code, int line, int reason) {
  // what was written stays under the temporary name, which goes
  if (stream.is_open()) {
    // With the exception mask cleared, a failing close cannot throw from here and hide the failure
    // being reported.
    stream.exceptions(std::ios::goodbit);
    stream.close();
  }
  pending.abandon();
  if (cause != nullptr) {
    // The copy keeps what the cause already says and adds this report's method, code and file
    // name.
    AnalyzerException failure(*cause);
    failure.add_message(CLASS_NAME, method, line, code, file_name);
    throw failure;
  }
  throw with_reason(AnalyzerException(CLASS_NAME, method, line, code, file_name), reason);
}
