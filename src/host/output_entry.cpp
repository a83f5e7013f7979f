// place_output: copies a file drawn elsewhere (an image R drew into its
// session directory) to its final name, the way the library writes its own
// outputs: under a temporary name next to it, renamed when complete, and a
// failure named with the system's reason. place_text: the same for a text
// made in R. output_hold: the outputs of several calls taken as one.
// write_probe: why a directory cannot take a file, for writers that do not
// say (a graphics device).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "../io/output_files.h"
#include "../io/writer.h"
#include "arguments.h"
#include "entry_points.h"
#include "guard.h"

namespace {

struct InputFile {
  std::FILE* stream = nullptr;
  ~InputFile() {
    if (stream != nullptr) std::fclose(stream);
  }
};

void copy_into_place(const char* source, const char* target) {
  InputFile input;
  input.stream = std::fopen(source, "rb");
  if (input.stream == nullptr)
    throw with_reason(ReaderException("TextReader", "open()", __LINE__, 3, source), errno);
  std::unique_ptr<Writer> writer(WriterFactory::create("TEXT"));
  writer->set_file_name(target);
  writer->open();
  char buffer[65536];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof(buffer), input.stream)) > 0)
    writer->put(buffer, count);
  if (std::ferror(input.stream))
    throw with_reason(ReaderException("TextReader", "int read_line()", __LINE__, 4, source),
                      errno);
  writer->close();
}

void write_text(const char* text, size_t length, const char* target) {
  std::unique_ptr<Writer> writer(WriterFactory::create("TEXT"));
  writer->set_file_name(target);
  writer->open();
  writer->put(text, length);
  writer->close();
}

}  // namespace

extern "C" SEXP place_output(SEXP source_argument, SEXP target_argument) {
  const char* source = string_argument(source_argument, "The source file");
  const char* target = string_argument(target_argument, "The output file");
  FailureText failure;
  bool ok = run_guarded(failure, [&] { copy_into_place(source, target); });
  if (!ok) raise_failure(failure);
  return R_NilValue;
}

// "" when `byte_count` bytes could be written to a scratch file in
// `directory` (removed again), otherwise the system's reason.
extern "C" SEXP write_probe(SEXP directory_argument, SEXP byte_count_argument) {
  const char* directory = string_argument(directory_argument, "The directory");
  if (!Rf_isNumeric(byte_count_argument) || Rf_length(byte_count_argument) != 1)
    Rf_error("\nThe byte count is not one number.");
  double byte_count = Rf_asReal(byte_count_argument);
  if (!(byte_count >= 0 && byte_count <= 1e9)) Rf_error("\nThe byte count is out of range.");
  int reason = probe_directory_write(directory, static_cast<size_t>(byte_count));
  return Rf_mkString(reason == 0 ? "" : std::strerror(reason));
}

extern "C" SEXP place_text(SEXP text_argument, SEXP target_argument) {
  if (!Rf_isString(text_argument) || Rf_length(text_argument) != 1 ||
      STRING_ELT(text_argument, 0) == NA_STRING)
    Rf_error("\nThe text is not one string.");
  SEXP text = STRING_ELT(text_argument, 0);
  const char* target = string_argument(target_argument, "The output file");
  FailureText failure;
  bool ok = run_guarded(failure, [&] {
    write_text(CHAR(text), static_cast<size_t>(XLENGTH(text)), target);
  });
  if (!ok) raise_failure(failure);
  return R_NilValue;
}

// "hold": outputs finished from now on wait; "keep": they take their names;
// "drop": they are removed. Returns the R null value.
extern "C" SEXP output_hold(SEXP action_argument) {
  const char* action = string_argument(action_argument, "The action");
  if (std::strcmp(action, "hold") == 0) {
    hold_outputs();
    return R_NilValue;
  }
  if (std::strcmp(action, "keep") != 0 && std::strcmp(action, "drop") != 0)
    Rf_error("\nThe action is not hold, keep or drop.");
  bool keep = std::strcmp(action, "keep") == 0;
  FailureText failure;
  bool ok = true;
  try {
    end_held_outputs(keep);
  } catch (const Exception& e) {
    failure.set(e.what());
    ok = false;
  }
  if (!ok) raise_failure(failure);
  return R_NilValue;
}

// Where `file` is while it waits for "keep": its temporary name, or the
// name itself.
extern "C" SEXP output_in_progress(SEXP file_argument) {
  const char* file = string_argument(file_argument, "The output file");
  FailureText path;
  bool ok = run_guarded(path, [&] { path.set(held_output_path(file).c_str()); });
  if (!ok) raise_failure(path);
  return Rf_mkString(path.text);
}
