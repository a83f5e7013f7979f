// The matching rule of allele alignment: which panel entry a marker is.
#include "allele_matcher.h"

#include <cmath>
#include <cstring>

#include "../base/statistics.h"
#include "../base/text.h"

using harmonization::is_base_char;
using harmonization::upper_char;

namespace {

// Decides which panel record a marker is, and whether its alleles must be exchanged or
// complemented to fit it. match finds the chromosome and the first record at the position, then
// compares the alleles with the records there by one of four rules: SNP, R/D/I code, deletion
// marker or plain text. An exact SNP match returns at once, while strand and palindromic
// candidates wait until the records at the position have been seen. The matcher keeps the last
// chromosome and a search hint between calls, so one object must not be shared by threads. These
// names are indexed by AlleleStatus and must keep its order.
const char* const STATUS_NAMES[ALLELE_STATUS_COUNT] = {
    "kept", "swapped", "flipped", "flipped_swapped", "palindromic_resolved",
    "ambiguous", "not_found", "allele_mismatch"};

char complement(char base) {
  switch (base) {
    case 'A': return 'T';
    case 'T': return 'A';
    case 'C': return 'G';
    default: return 'C';  // 'G'; only called on bases
  }
}

bool same(const char* a, const char* b) { return compare_ignore_case(a, b) == 0; }

bool is_deletion_marker(const char* text) {
  return same(text, "-") || same(text, ".") || same(text, "<DEL>");
}

// An empty allele is no sequence; lower-case bases are accepted.
bool is_sequence(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (!is_base_char(upper_char(*text))) return false;
  }
  return true;
}

// 'D' for a deletion (ALT <DEL>, or REF longer than ALT), 'I' for an
// insertion, 0 for a SNP or MNP.
char indel_kind(const AlleleRecord& record) {
  // Tested before the lengths, because "<DEL>" has five characters and would pass for an insertion
  // beside a REF of "A".
  if (same(record.alt, "<DEL>")) return 'D';
  size_t ref_length = std::strlen(record.ref), alt_length = std::strlen(record.alt);
  if (ref_length > alt_length) return 'D';
  if (alt_length > ref_length) return 'I';
  return 0;
}

// "Further than the margin" as every threshold of the library is read: by
// more than the relative tolerance, so that 0.42 is not 0.08 from 0.5.
bool far_from_half(double frequency, double margin) {
  // A missing frequency (NaN) counts as not far, which leads to the ambiguous status.
  return !std::isnan(frequency) && definitely_greater(std::fabs(frequency - 0.5), margin);
}

AlleleMatch matched(AlleleStatus status, const AlleleRecord& record, bool exchange,
                    bool complement_strand) {
  AlleleMatch m;
  m.status = status;
  m.record = &record;
  m.exchange = exchange;
  m.complement = complement_strand;
  // The frequency of the panel allele that the study's effect allele stands for: REF when the
  // alleles are exchanged, otherwise ALT.
  m.reference_frequency = exchange ? record.ref_frequency : record.alt_frequency;
  return m;
}

}  // namespace

const char* allele_status_name(AlleleStatus status) {
  return STATUS_NAMES[(int)status];
}

const AlleleChromosome* AlleleMatcher::chromosome_for(const char* name) {
  if (last_known && std::strcmp(last_name, name) == 0) return last_chromosome;
  const AlleleChromosome* chromosome = reference->find_chromosome(name);
  size_t length = std::strlen(name);
  // A name too long for the buffer is not remembered and is looked up each time, so a shortened
  // copy cannot match another chromosome.
  last_known = length < sizeof(last_name);
  if (last_known) std::memcpy(last_name, name, length + 1);
  // The hint is a place in one chromosome's records and means nothing in another's; two spellings
  // that lead to the same chromosome keep it.
  if (chromosome != last_chromosome) hint = 0;
  last_chromosome = chromosome;
  return chromosome;
}

AlleleMatch AlleleMatcher::match(const char* chromosome_name, uint64_t position,
                                 const char* effect_allele, const char* other_allele,
                                 double effect_frequency) {
  AlleleMatch result;
  const AlleleChromosome* chromosome = chromosome_for(chromosome_name);
  if (chromosome == nullptr) return result;
  const std::vector<AlleleRecord>& records = chromosome->records;
  size_t first = AlleleReference::find_position(*chromosome, position, &hint);
  if (first == records.size()) return result;
  // The position exists in the panel, so from here on a failure is one of the alleles.
  result.status = AlleleStatus::allele_mismatch;

  const size_t effect_length = std::strlen(effect_allele);
  const size_t other_length = std::strlen(other_allele);
  const char e = upper_char(effect_allele[0]), o = upper_char(other_allele[0]);
  const bool snp = effect_length == 1 && other_length == 1 && is_base_char(e) && is_base_char(o);
  // A/T and C/G read the same on both strands, so the letters cannot tell the strand and the
  // frequencies have to.
  const bool palindromic = snp && e == complement(o);
  // R/D/I coding: the letter that is not R names the indel's kind.
  char coded_kind = 0;
  bool coded_effect_is_ref = false;
  if (effect_length == 1 && other_length == 1) {
    // Effect R with other D means that the effect allele is REF and the marker a deletion: the
    // first deletion at the position matches as swapped.
    if (e == 'R' && (o == 'D' || o == 'I')) {
      coded_kind = o;
      coded_effect_is_ref = true;
    } else if (o == 'R' && (e == 'D' || e == 'I')) {
      coded_kind = e;
    }
  }
  const bool effect_marker = !snp && coded_kind == 0 && is_deletion_marker(effect_allele);
  const bool other_marker = !snp && coded_kind == 0 && is_deletion_marker(other_allele);

  const AlleleRecord* strand_match = nullptr;
  bool strand_exchange = false;
  const AlleleRecord* palindromic_match = nullptr;
  // Relies on records of one position standing next to each other.
  for (size_t i = first; i < records.size() && records[i].position == records[first].position;
       ++i) {
    const AlleleRecord& r = records[i];
    if (snp) {
      if (r.ref[1] != '\0' || r.alt[1] != '\0') continue;
      const char ref = r.ref[0], alt = r.alt[0];
      if (palindromic) {
        if (palindromic_match == nullptr && ((alt == e && ref == o) || (alt == o && ref == e)))
          palindromic_match = &r;
        continue;
      }
      if (alt == e && ref == o) return matched(AlleleStatus::kept, r, false, false);
      if (ref == e && alt == o) return matched(AlleleStatus::swapped, r, true, false);
      // Held back, since a later record may fit without a flip. For effect A and other G, a record
      // with REF C and ALT T is noted here, but REF G and ALT A after it returns kept.
      if (strand_match == nullptr) {
        const char ke = complement(e), ko = complement(o);
        if (alt == ke && ref == ko) {
          strand_match = &r;
          strand_exchange = false;
        } else if (ref == ke && alt == ko) {
          strand_match = &r;
          strand_exchange = true;
        }
      }
      continue;
    }
    if (coded_kind != 0) {
      if (indel_kind(r) == coded_kind)
        return matched(coded_effect_is_ref ? AlleleStatus::swapped : AlleleStatus::kept, r,
                       coded_effect_is_ref, false);
      continue;
    }
    if (effect_marker || other_marker) {
      // A marker names no sequence of its own, so the opposite allele must equal REF; two markers
      // together match nothing.
      if (!same(r.alt, "<DEL>")) continue;
      if (effect_marker && !other_marker && is_sequence(other_allele) && same(r.ref, other_allele))
        return matched(AlleleStatus::kept, r, false, false);
      if (other_marker && !effect_marker && is_sequence(effect_allele) &&
          same(r.ref, effect_allele))
        return matched(AlleleStatus::swapped, r, true, false);
      continue;
    }
    // Compares whole texts without regard to case; the other strand is not tried for these
    // alleles.
    if (same(r.alt, effect_allele) && same(r.ref, other_allele))
      return matched(AlleleStatus::kept, r, false, false);
    if (same(r.ref, effect_allele) && same(r.alt, other_allele))
      return matched(AlleleStatus::swapped, r, true, false);
  }

  if (palindromic_match != nullptr) {
    const AlleleRecord& r = *palindromic_match;
    // Read on the study's strand, the effect allele is ALT or REF; on the
    // other strand, the other one.
    const bool same_strand_exchange = r.ref[0] == e;
    const double same_strand_frequency =
        same_strand_exchange ? r.ref_frequency : r.alt_frequency;
    // Both frequencies must be clear of 0.5. With a margin of 0.08, effect A at 0.3 and a panel
    // ALT A at 0.7 lie on opposite sides, so the strand differs: exchange and complement are both
    // set. The letters come out as A and T again, but the effect changes sign.
    if (far_from_half(effect_frequency, margin) && far_from_half(same_strand_frequency, margin)) {
      const bool same_strand = (effect_frequency > 0.5) == (same_strand_frequency > 0.5);
      return same_strand ? matched(AlleleStatus::palindromic_resolved, r, same_strand_exchange, false)
                         : matched(AlleleStatus::palindromic_resolved, r, !same_strand_exchange, true);
    }
    // Keeps the record for the caller, without asking for an exchange or a complement.
    result.status = AlleleStatus::ambiguous;
    result.record = &r;
    return result;
  }
  if (strand_match != nullptr) {
    return matched(strand_exchange ? AlleleStatus::flipped_swapped : AlleleStatus::flipped,
                   *strand_match, strand_exchange, true);
  }
  return result;
}
