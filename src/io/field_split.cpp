// Field splitting of data lines, 64 bytes at a time.
#include "field_split.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "../base/bits.h"

namespace {

// The mask of the bits below `count` (count <= 64).
inline uint64_t low_bits(int count) {
  return count >= 64 ? ~UINT64_C(0) : (UINT64_C(1) << count) - 1;
}

// What split_fields looks for in a block of 64 bytes: a bit a byte.
struct BlockBits {
  uint64_t separators = 0;
  uint64_t zeros = 0;
  uint64_t blanks = 0;  // blanks and tabs that are no separator
};

#if defined(__SSE2__)
// The separator in every byte, without a round trip through memory.
inline __m128i repeated(char c) {
  return _mm_shuffle_epi32(_mm_cvtsi32_si128((int)((unsigned char)c * 0x01010101u)), 0);
}

// The separator, zero and blank bits of 64 bytes: 16 bytes a compare,
// one movemask per kind.
inline BlockBits scan_block(const char* block, __m128i separator) {
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i zero = _mm_setzero_si128();
  BlockBits bits;
  for (int part = 0; part < 4; ++part) {
    __m128i bytes = _mm_loadu_si128((const __m128i*)(block + 16 * part));
    __m128i separators = _mm_cmpeq_epi8(bytes, separator);
    __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(bytes, space), _mm_cmpeq_epi8(bytes, tab));
    int shift = 16 * part;
    bits.separators |= (uint64_t)(uint32_t)_mm_movemask_epi8(separators) << shift;
    bits.zeros |= (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)) << shift;
    bits.blanks |= (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_andnot_si128(separators, blank))
                   << shift;
  }
  return bits;
}
#endif

// The bits of the bytes from `from` to the line's end or the block's.
inline BlockBits scan_bytes(const char* from, size_t count, char separator) {
  BlockBits bits;
  for (size_t k = 0; k < count && k < SPLIT_BLOCK; ++k) {
    char c = from[k];
    if (c == '\0') {
      bits.zeros |= UINT64_C(1) << k;
    } else if (c == separator) {
      bits.separators |= UINT64_C(1) << k;
    } else if (c == ' ' || c == '\t') {
      bits.blanks |= UINT64_C(1) << k;
    }
  }
  return bits;
}

}  // namespace

int split_fields(const char* line, size_t length, size_t readable, char separator, int wanted,
                 uint64_t needed, const char** starts, size_t* lengths, const char** end,
                 bool* blanks) {
  int found = 0;
  uint64_t blank_hits = 0;  // of the blocks scanned to their end
  size_t field = 0;         // start of the field being scanned
  size_t offset = 0;
  *blanks = true;
  if (wanted <= 0) {
    *end = line;
    return 0;
  }
#if defined(__SSE2__)
  const __m128i separators = repeated(separator);
#endif
  while (offset < length) {
    BlockBits bits;
#if defined(__SSE2__)
    if (offset + SPLIT_BLOCK <= readable) {
      bits = scan_block(line + offset, separators);
    } else
#endif
    {
      bits = scan_bytes(line + offset, length - offset, separator);
    }
    uint64_t hits = bits.separators;
    if (length - offset < SPLIT_BLOCK) {
      uint64_t inside = low_bits((int)(length - offset));
      hits &= inside;
      bits.zeros &= inside;
      bits.blanks &= inside;
    }
    // a zero byte ends the line's text: no separator after it counts
    size_t stop = length;
    if (bits.zeros != 0) {
      int first_zero = __builtin_ctzll(bits.zeros);
      hits &= low_bits(first_zero);
      bits.blanks &= low_bits(first_zero);
      stop = offset + (size_t)first_zero;
    }
    if (needed != ~UINT64_C(0) && hits != 0) {
      int count = bits_set(hits);
      if (found + count < wanted && found + count <= 64 &&
          ((needed >> found) & low_bits(count)) == 0) {
        // none of the fields ending in this block is asked for
        found += count;
        field = offset + (size_t)(63 - __builtin_clzll(hits)) + 1;
        hits = 0;
      }
    }
    while (hits != 0) {
      int at = __builtin_ctzll(hits);
      size_t position = offset + (size_t)at;
      hits &= hits - 1;
      starts[found] = line + field;
      lengths[found] = position - field;
      field = position + 1;
      if (++found == wanted) {
        *end = line + position;
        *blanks = (blank_hits | (bits.blanks & low_bits(at))) != 0;
        return found;
      }
    }
    blank_hits |= bits.blanks;
    if (stop < length) {
      if (field < stop) {
        starts[found] = line + field;
        lengths[found] = stop - field;
        ++found;
      }
      *end = line + stop;
      *blanks = blank_hits != 0;
      return found;
    }
    offset += SPLIT_BLOCK;
  }
  if (field < length) {
    starts[found] = line + field;
    lengths[found] = length - field;
    ++found;
  }
  *end = line + length;
  *blanks = blank_hits != 0;
  return found;
}

namespace {

inline bool is_blank_byte(char c) { return c == ' ' || c == '\t'; }

// Whether the line holds a tab, two spaces in a row or a blank at an end.
// Whole blocks of 16 bytes are read as long as the buffer (`readable`
// bytes) holds them; bits past the line's end are masked off.
bool needs_collapse(const char* line, size_t length, size_t readable) {
  if (length == 0) return false;
  if (is_blank_byte(line[0]) || is_blank_byte(line[length - 1])) return true;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  unsigned carry = 0;  // the last byte of the previous block was a space
  for (; i < length && i + 16 <= readable; i += 16) {
    __m128i bytes = _mm_loadu_si128((const __m128i*)(line + i));
    unsigned spaces = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space));
    unsigned tabs = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tab));
    if (length - i < 16) {
      unsigned inside = (1u << (length - i)) - 1;
      spaces &= inside;
      tabs &= inside;
    }
    if ((tabs | (spaces & ((spaces << 1) | carry))) != 0) return true;
    carry = spaces >> 15;
  }
  if (i >= length) return false;
#else
  (void)readable;
#endif
  for (; i < length; ++i) {
    if (line[i] == '\t') return true;
    if (line[i] == ' ' && i > 0 && line[i - 1] == ' ') return true;
  }
  return false;
}

}  // namespace

size_t collapse_blank_runs(char* line, size_t length, size_t readable) {
  if (!needs_collapse(line, length, readable)) {
    line[length] = '\0';
    return length;
  }
  size_t out = 0;
  bool pending = false;  // a run of blanks after a field, not yet written
  for (size_t i = 0; i < length; ++i) {
    char c = line[i];
    if (is_blank_byte(c)) {
      pending = out > 0;
    } else {
      if (pending) line[out++] = ' ';
      pending = false;
      line[out++] = c;
    }
  }
  line[out] = '\0';
  return out;
}

bool may_hold_blank_runs(const char* bytes, size_t length) {
  if (length == 0) return false;
  if (is_blank_byte(bytes[0]) || is_blank_byte(bytes[length - 1])) return true;
  size_t i = 0;
#if defined(__SSE2__)
  // Each byte against the one after it (a second load, one byte on): no
  // carries between blocks, one test a kilobyte.
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  __m128i found = _mm_setzero_si128();
  for (; i + 17 <= length; i += 16) {
    __m128i here = _mm_loadu_si128((const __m128i*)(bytes + i));
    __m128i next = _mm_loadu_si128((const __m128i*)(bytes + i + 1));
    __m128i here_space = _mm_cmpeq_epi8(here, space);
    __m128i next_space = _mm_cmpeq_epi8(next, space);
    __m128i here_end = _mm_or_si128(_mm_cmpeq_epi8(here, lf), _mm_cmpeq_epi8(here, cr));
    __m128i next_end = _mm_or_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(next, cr));
    // a tab; a space before a space or a line end; a line end before a space
    found = _mm_or_si128(found, _mm_cmpeq_epi8(here, tab));
    found = _mm_or_si128(found, _mm_and_si128(here_space, _mm_or_si128(next_space, next_end)));
    found = _mm_or_si128(found, _mm_and_si128(here_end, next_space));
    if ((i & 1023) == 0 && _mm_movemask_epi8(found) != 0) return true;
  }
  if (_mm_movemask_epi8(found) != 0) return true;
#endif
  for (; i < length; ++i) {
    char c = bytes[i];
    char next = i + 1 < length ? bytes[i + 1] : 'x';
    bool end = c == '\n' || c == '\r';
    bool next_end = next == '\n' || next == '\r';
    if (c == '\t') return true;
    if (c == ' ' && (next == ' ' || next_end)) return true;
    if (end && next == ' ') return true;
  }
  return false;
}

int count_blank_separated_fields(const char* line) {
  int fields = 0;
  bool in_field = false;
  for (; *line != '\0'; ++line) {
    bool blank = is_blank_byte(*line);
    if (!blank && !in_field) ++fields;
    in_field = !blank;
  }
  return fields;
}
