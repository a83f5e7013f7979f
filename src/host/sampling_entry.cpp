// perform_random_effects_analysis: samples of the markers common to several
// studies, for a list of descriptors.
#include "entry_points.h"

#include <memory>
#include <vector>

#include "../instructions/gwafile.h"
#include "../sampling/sampler.h"
#include "arguments.h"
#include "guard.h"

extern "C" SEXP perform_random_effects_analysis(SEXP descriptor_list) {
  if (Rf_isNull(descriptor_list)) Rf_error("\nThe vector of file descriptors is NULL.");
  if (TYPEOF(descriptor_list) != VECSXP)
    Rf_error("\nThe vector of file descriptors has incorrect type.");
  R_xlen_t count = Rf_xlength(descriptor_list);
  if (count < 1) Rf_error("\nThe vector of file descriptors is empty.");
  // Every element is checked before any C++ object lives: the checks raise R
  // errors, which must not jump over destructors.
  for (R_xlen_t i = 0; i < count; ++i)
    pointer_argument(VECTOR_ELT(descriptor_list, i),
                     "\nThe external Descriptor pointer argument is NULL.",
                     "\nThe external Descriptor pointer argument has incorrect type.");

  FailureText failure;
  bool ok = run_guarded(failure, [&] {
    Sampler sampler;
    std::vector<std::unique_ptr<GwaFile>> owned;
    std::vector<GwaFile*> files;
    for (R_xlen_t i = 0; i < count; ++i) {
      Descriptor* descriptor = (Descriptor*)R_ExternalPtrAddr(VECTOR_ELT(descriptor_list, i));
      std::unique_ptr<GwaFile> file(new GwaFile(descriptor, GwaFile::RANDOM_EFFECTS_CHECKS,
                                                GwaFile::RANDOM_EFFECTS_CHECKS_COUNT));
      owned.push_back(std::move(file));
      files.push_back(owned.back().get());
    }
    sampler.find_common_markers(files);
    sampler.sample_common_markers(files);
  });
  if (!ok) raise_failure(failure);
  return R_NilValue;
}
