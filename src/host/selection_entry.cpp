// perform_snps_independization: LD-based selection of independent markers
// for one descriptor.
#include "entry_points.h"

#include "../instructions/gwafile.h"
#include "../selection/selector.h"
#include "arguments.h"
#include "guard.h"

// Loads the descriptor's file into a selector, then selects markers and makes them independent, in
// that order. R gets NULL back.
extern "C" SEXP perform_snps_independization(SEXP descriptor_pointer) {
  Descriptor* descriptor = (Descriptor*)pointer_argument(
      descriptor_pointer, "\nThe external Descriptor pointer argument is NULL.",
      "\nThe external Descriptor pointer argument has an incorrect type.");

  FailureText failure;
  bool ok = run_guarded(failure, [&] {
    // The selector and the file are locals of the body, so both are destroyed before raise_failure
    // runs. The selector is lent the file's address and does not receive ownership of it.
    Selector selector;
    GwaFile gwafile(descriptor, GwaFile::INDEPENDIZATION_CHECKS,
                    GwaFile::INDEPENDIZATION_CHECKS_COUNT);
    selector.open_gwafile(&gwafile);
    selector.process_header();
    selector.process_data();
    selector.select_markers();
    selector.independize();
    selector.close_gwafile();
  });
  if (!ok) raise_failure(failure);
  return R_NilValue;
}
