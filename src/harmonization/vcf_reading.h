// VCF reading steps that both harmonizers perform identically. Each driver
// keeps its own methods (and exception class); these templates hold the one
// copy of the rules they share.
#ifndef TALVENOR_HARMONIZATION_VCF_READING_H
#define TALVENOR_HARMONIZATION_VCF_READING_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../base/text.h"
#include "../io/reader.h"
#include "vcf_reference.h"

namespace harmonization {

// Checks the file-format line and the meta-information up to and including
// the "#CHROM" line. Ends quietly at the end of the file.
template <class E>
void validate_vcf_header(Reader* reader, int* line_count, int* column_count,
                         const char* class_name, const char* method_name) {
  *line_count = 0;
  *column_count = 0;
  int length = reader->read_line();
  char* line = reader->line;
  if (length == 0) throw E(class_name, method_name, __LINE__, 9);
  if (length > 0) {
    ++*line_count;
    char* equals = std::strchr(line, '=');
    if (equals != nullptr) *equals = '\0';
    char* key_end = line + std::strlen(line);
    while (key_end > line && is_blank_char(key_end[-1])) --key_end;
    *key_end = '\0';
    if (compare_ignore_case(line, "##fileformat") != 0)
      throw E(class_name, method_name, __LINE__, 8);
  }
  while ((length = reader->read_line()) >= 0) {
    line = reader->line;
    if (length == 0) throw E(class_name, method_name, __LINE__, 13, *line_count + 1);
    ++*line_count;
    if (length == 1) throw E(class_name, method_name, __LINE__, 12, *line_count);
    if (line[0] != '#') throw E(class_name, method_name, __LINE__, 10);
    if (line[1] == '#') continue;
    char* cursor = line;
    char* field = nullptr;
    int k = 0;
    while ((field = tokenize_next(&cursor, '\t')) != nullptr) {
      if (k < VCF_COLUMN_COUNT && compare_ignore_case(field, VCF_COLUMNS[k]) != 0)
        throw E(class_name, method_name, __LINE__, 11, VCF_COLUMNS[k], k + 1);
      ++k;
    }
    *column_count = k;
    return;
  }
}

// Splits a record at tabs, keeping the first nine fields (missing ones are
// nullptr); returns the number of fields of the whole line.
inline int split_vcf_record(char* line, char** fields) {
  char* cursor = line;
  int k = 0;
  for (; k < VCF_COLUMN_COUNT; ++k) {
    fields[k] = tokenize_next(&cursor, '\t');
    if (fields[k] == nullptr) break;
  }
  for (int i = k; i < VCF_COLUMN_COUNT; ++i) fields[i] = nullptr;
  if (k < VCF_COLUMN_COUNT) return k;
  return k + count_fields(cursor, '\t');
}

// The record filters: FILTER PASS or ".", REF of A/C/G/T, ALT of A/C/G/T or
// <DEL> (or <INS> when `accept_ins`). Multi-allelic ALT fail the last rule.
inline bool vcf_record_accepted(char** fields, bool accept_ins, size_t* ref_length,
                                size_t* alt_length, bool* alt_symbolic_del) {
  const char* filter = fields[VCF_FILTER];
  const char* ref = fields[VCF_REF];
  const char* alt = fields[VCF_ALT];
  if (filter == nullptr || ref == nullptr || alt == nullptr) return false;
  if (compare_ignore_case(filter, "PASS") != 0 && compare_ignore_case(filter, ".") != 0)
    return false;
  if (*ref == '\0' || !is_acgt_sequence(ref, ref_length)) return false;
  *alt_symbolic_del = false;
  if (*alt != '\0' && is_acgt_sequence(alt, alt_length)) return true;
  if (compare_ignore_case(alt, "<DEL>") == 0) {
    *alt_symbolic_del = true;
  } else if (!(accept_ins && compare_ignore_case(alt, "<INS>") == 0)) {
    return false;
  }
  *alt_length = std::strlen(alt);
  return true;
}

// POS must be a whole base-10 integer; values outside 32 bits are refused
// rather than wrapped onto another position.
inline bool parse_vcf_position(const char* text, uint32_t* position) {
  if (text == nullptr || *text == '\0') return false;
  const char* c = text;
  while (*c == ' ' || (*c >= '\t' && *c <= '\r')) ++c;
  bool negative = false;
  if (*c == '+' || *c == '-') negative = *c++ == '-';
  if (*c < '0' || *c > '9') return false;
  uint64_t value = 0;
  for (; *c >= '0' && *c <= '9'; ++c) {
    value = value * 10 + (uint64_t)(*c - '0');
    if (value > UINT32_MAX) return false;
  }
  if (*c != '\0') return false;
  if (negative && value > (uint64_t)INT32_MAX + 1) return false;
  *position = negative ? (uint32_t)(-(int64_t)value) : (uint32_t)value;
  return true;
}

}  // namespace harmonization

#endif
