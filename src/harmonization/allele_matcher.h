// The matching rule of allele alignment: which reference entry a study's
// marker is, and how the study's alleles relate to its REF and ALT.
//
// Use:
//   AlleleReference reference;
//   reference.load("panel.vcf.gz", "AF");            // once
//   AlleleMatcher matcher(&reference);               // one per thread
//   AlleleMatch m = matcher.match("1", 12345, "C", "T", 0.31);
//   if (m.exchange) ...                              // effect allele is REF
//
// Given the study's chromosome, position, effect allele, other allele and
// (optionally, NaN for none) the frequency of its effect allele, match()
// returns one of these statuses:
//   kept                  effect = ALT, other = REF
//   swapped               effect = REF, other = ALT
//   flipped               on the other strand: complements are ALT and REF
//   flipped_swapped       on the other strand, and effect = REF
//   palindromic_resolved  an A/T or C/G SNP whose strand the frequencies tell
//                         (study and reference both further than the margin
//                         from 0.5: same side means effect = ALT)
//   ambiguous             an A/T or C/G SNP the frequencies cannot resolve
//   not_found             no entry at this chromosome and position
//   allele_mismatch       entries there, but none whose alleles fit
//
// Alleles compare ignoring case. SNPs (one base each) are tried on both
// strands, an exact match at any entry of the position winning over a
// strand match. Longer alleles (indels, MNPs) match on the exact REF/ALT
// texts, one orientation or the other, never on the other strand. The R/D/I
// coding matches an indel by its kind: D a deletion (REF longer than ALT, or
// ALT <DEL>), I an insertion; R is REF. A deletion marker ("-", "." or
// "<DEL>") with a sequence matches an ALT <DEL> whose REF is the sequence.
// A multi-allelic record is one entry per ALT: the ALT that matches is used.
//
// The matcher reads the reference only; it keeps a search position per
// chromosome so that a study sorted by position costs a few comparisons a
// marker. It never fails and never allocates.
#ifndef TALVENOR_HARMONIZATION_ALLELE_MATCHER_H
#define TALVENOR_HARMONIZATION_ALLELE_MATCHER_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "allele_reference.h"

enum class AlleleStatus : uint8_t {
  kept,
  swapped,
  flipped,
  flipped_swapped,
  palindromic_resolved,
  ambiguous,
  not_found,
  allele_mismatch
};
const int ALLELE_STATUS_COUNT = 8;

// "kept", "swapped", ... as written in outputs.
const char* allele_status_name(AlleleStatus status);

struct AlleleMatch {
  AlleleStatus status = AlleleStatus::not_found;
  // The entry matched; nullptr for not_found and allele_mismatch. For
  // ambiguous, the entry whose alleles fit (its orientation is unknown).
  const AlleleRecord* record = nullptr;
  // What aligning takes: exchange = the effect allele is REF (exchange the
  // alleles, negate effects, 1 - f); complement = the study's alleles are
  // on the other strand. Both false for ambiguous, not_found, mismatch.
  bool exchange = false;
  bool complement = false;
  // The reference frequency of the study's effect allele (ALT's or REF's);
  // NaN when the panel gives none, and for the last three statuses.
  double reference_frequency = NAN;
};

class AlleleMatcher {
 public:
  static constexpr double DEFAULT_PALINDROMIC_MARGIN = 0.08;

  explicit AlleleMatcher(const AlleleReference* reference,
                         double palindromic_margin = DEFAULT_PALINDROMIC_MARGIN)
      : reference(reference), margin(palindromic_margin) {}

  // Zero-terminated texts, trimmed by the caller. `effect_frequency` is the
  // study's frequency of its effect allele, NaN when the study has none.
  AlleleMatch match(const char* chromosome, uint64_t position, const char* effect_allele,
                    const char* other_allele, double effect_frequency);
  // Where the next search in the same chromosome starts (an index into its
  // records), for a caller that knows it better than the previous marker.
  void set_hint(size_t index) { hint = index; }

 private:
  const AlleleChromosome* chromosome_for(const char* name);

  const AlleleReference* reference;
  double margin;
  // The last chromosome looked up (names up to 63 bytes are remembered),
  // and where its previous search ended.
  char last_name[64] = {};
  bool last_known = false;
  const AlleleChromosome* last_chromosome = nullptr;
  size_t hint = 0;
};

#endif
