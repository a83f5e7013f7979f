// The one way library work runs inside an entry point.
//
//   FailureText failure;
//   Analyzer* analyzer = nullptr;             // plain pointers / RAII owners
//   bool ok = run_guarded(failure, [&] { ...library work... });
//   ...release what is still held...
//   if (!ok) raise_failure(failure);          // Rf_error, after every destructor ran
//
// No C++ exception reaches R and no R error jumps over a C++ destructor:
// the body must not call Rf_error itself.
#ifndef TALVENOR_HOST_GUARD_H
#define TALVENOR_HOST_GUARD_H

#include <cstring>
#include <new>

#include "../base/exception.h"
#include "../base/text.h"
#include "../io/output_files.h"

struct FailureText {
  char text[8192];
  FailureText() { text[0] = '\0'; }
  void set(const char* message) {
    if (message == nullptr) message = "";
    size_t length = utf8_cut_length(message, std::strlen(message), sizeof(text) - 1);
    std::memcpy(text, message, length);
    text[length] = '\0';
  }
};

// The outputs written by the body take their names only when it returns
// normally; after a failure or an interrupt they are removed, and files of
// earlier runs stay as they were.
template <typename Body>
bool run_guarded(FailureText& failure, Body&& body) noexcept {
  try {
    OutputCommit outputs;
    body();
    outputs.commit();
    return true;
  } catch (const Exception& e) {
    failure.set(e.what());
  } catch (const UserInterrupt& e) {
    failure.set(e.what());
  } catch (const std::bad_alloc&) {
    failure.set("Memory allocation error.");
  } catch (const std::exception& e) {
    failure.set(e.what());
  } catch (...) {
    failure.set("Unknown failure in the library.");
  }
  return false;
}

// Rf_error("\n%s", failure.text). Call only from frames without live C++
// objects that need destruction.
[[noreturn]] void raise_failure(const FailureText& failure);

#endif
