// perform_annotation: annotates one result file with the regions near each
// marker (see annotation/annotator.h).
#include <memory>

#include "../annotation/annotator.h"
#include "../instructions/gwafile.h"
#include "arguments.h"
#include "entry_points.h"
#include "guard.h"

namespace {

// The data lines written.
double run_annotation(Descriptor* descriptor) {
  std::unique_ptr<Annotator> annotator(new Annotator());
  std::unique_ptr<GwaFile> gwafile(
      new GwaFile(descriptor, GwaFile::ANNOTATION_CHECKS, GwaFile::ANNOTATION_CHECKS_COUNT));
  annotator->open_gwafile(gwafile.get());
  annotator->process_header();
  if (annotator->has_map) annotator->index_map();
  annotator->index_regions();
  annotator->annotate();
  annotator->close_gwafile();
  const double lines = (double)annotator->data_lines_written;
  annotator.reset();  // before the GwaFile it borrows
  return lines;
}

}  // namespace

extern "C" SEXP perform_annotation_counted(SEXP descriptor_pointer) {
  Descriptor* descriptor = (Descriptor*)pointer_argument(
      descriptor_pointer, "\nThe external Descriptor pointer argument is NULL.",
      "\nThe external Descriptor pointer argument has an incorrect type.");
  FailureText failure;
  double lines = 0;
  bool ok = run_guarded(failure, [&] { lines = run_annotation(descriptor); });
  if (!ok) raise_failure(failure);
  return Rf_ScalarReal(lines);
}

// The operation's own entry point returns NULL, as it always has; the user
// function calls the counted form above.
extern "C" SEXP perform_annotation(SEXP descriptor_pointer) {
  perform_annotation_counted(descriptor_pointer);
  return R_NilValue;
}
