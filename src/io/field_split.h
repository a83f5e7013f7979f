// Field splitting of data lines, a block of 64 bytes at a time: the
// separators of a block are found at once, not field by field.
#ifndef TALVENOR_IO_FIELD_SPLIT_H
#define TALVENOR_IO_FIELD_SPLIT_H

#include <cstddef>
#include <cstdint>

// Bytes split_fields scans at once; a block may reach past the line's end
// where the buffer holds it.
const size_t SPLIT_BLOCK = 64;

// The first `wanted` fields of a data line in one scan, with the
// tokenizers' rules (a zero byte ends the line, a separator at the very end
// opens no further field), but leaving the line untouched: fields are known
// by start and length. Returns the number of fields found; *end gets the line's end
// when the scan reached it (else the end of the last field found).
// `readable` is the size of the buffer the line starts, so that whole blocks
// of 64 bytes can be read past the line's end. *blanks is false when no
// field found can need trimming (no blank or tab in them but separators).
// Only the fields whose bits are set in `needed` (index < 64; all beyond)
// are sure to get their start and length.
int split_fields(const char* line, size_t length, size_t readable, char separator, int wanted,
                 uint64_t needed, const char** starts, size_t* lengths, const char** end,
                 bool* blanks);

// Whitespace-separated tables as PLINK and others write them: a run of
// blanks and tabs is one separator and blanks around the line are no field
// (as awk and R's read.table(sep = "") read them). Rewrites the first
// `length` bytes of `line` in place so that single spaces separate the
// fields, zero-terminates it and returns the new length. A line that needs
// no change (single spaces, no tab, no blank at either end) is only scanned,
// in blocks that may read past the line's end within the `readable` bytes
// of its buffer (length + 1 at least).
size_t collapse_blank_runs(char* line, size_t length, size_t readable);

// Whether some line within `bytes` could need collapse_blank_runs: a tab,
// two spaces in a row, or a blank at a line's start or end (or at either
// end of the bytes). False lets a reader skip the per-line scan for every
// line that lies wholly within them.
bool may_hold_blank_runs(const char* bytes, size_t length);

// Number of fields of `line` under the rule above.
int count_blank_separated_fields(const char* line);

#endif
