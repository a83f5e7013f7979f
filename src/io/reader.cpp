// Line readers: the shared line splitting, separator detection and the factory.
#include "reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "../base/thread_pool.h"
#include "field_split.h"

namespace {

// Turns the bytes that fill() delivers into lines, guesses a table's separators from its first
// lines, and picks the reader class for a file. BlockReader keeps one block and a place in it;
// refill() replaces the block once it is used up, and read_line(), lines_ahead() and read_raw() go
// on from that same place. An end or a failure stays noted in at_end or failed until drop_block()
// clears it. Detection makes a pass of its own from open() to close() and leaves the reader
// closed.
const char* const DETECT_METHOD = "detect_field_separators( char*, char* )";
const size_t BLOCK_SIZE = 262144;
const size_t SEEK_REFILL_SIZE = 4096;

// Candidates in the order in which matches are looked for.
const char CANDIDATES[] = {',', '\t', ' ', ';'};
const int CANDIDATE_COUNT = 4;
const long INCONSISTENT = -1;  // a value no count can equal

// Counts plain occurrences, with no regard for quotes: a comma inside a quoted field counts like
// one between fields.
void count_candidates(const char* line, long counts[CANDIDATE_COUNT]) {
  for (int c = 0; c < CANDIDATE_COUNT; ++c) counts[c] = 0;
  for (; *line != '\0'; ++line)
    for (int c = 0; c < CANDIDATE_COUNT; ++c)
      if (*line == CANDIDATES[c]) ++counts[c];
}

// Padded tables (PLINK lines its columns up with runs of spaces) give no
// count that agrees from line to line. They are told by their fields: every
// line inspected has as many blank-separated fields as the header, some
// line holds a space, and none a comma or a semicolon.
struct PaddingEvidence {
  int header_fields = 0;
  int data_fields = -1;  // of the first data line; -1 without one
  bool consistent = true;
  bool space = false;
  bool other_separator = false;

  void see(const char* line, bool header) {
    int fields = count_blank_separated_fields(line);
    if (header) {
      header_fields = fields;
    } else if (data_fields < 0) {
      data_fields = fields;
    } else if (fields != data_fields) {
      consistent = false;
    }
    space = space || std::strchr(line, ' ') != nullptr;
    other_separator = other_separator || std::strpbrk(line, ",;") != nullptr;
  }

  // A header of 3 fields and 5 spaces over a line of 3 fields and 6 spaces passes here, although
  // the space counts disagree. A single column does not pass; a header without data lines can.
  bool padded() const {
    return space && !other_separator && consistent && header_fields >= 2 &&
           (data_fields < 0 || data_fields == header_fields);
  }
};

}  // namespace

Reader::~Reader() {
  std::free(file_name);
  std::free(line);
}

void Reader::set_file_name(const char* name) {
  if (name == nullptr)
    throw ReaderException("Reader", "set_file_name( const char* )", __LINE__, 0, "file_name");
  if (name[0] == '\0')
    throw ReaderException("Reader", "set_file_name( const char* )", __LINE__, 1, "file_name");
  size_t size = std::strlen(name) + 1;
  char* copy = (char*)std::malloc(size);
  if (copy == nullptr)
    throw ReaderException("Reader", "set_file_name( const char* )", __LINE__, 2, (int)size);
  std::memcpy(copy, name, size);
  // Freed only after the copy is made: a failed allocation leaves the old name in place, and
  // `name` may be file_name itself.
  std::free(file_name);
  file_name = copy;
}

unsigned int Reader::estimate_lines_count() { return 0; }


void Reader::detect_field_separators(char*, char*) {}

void Reader::detect_separators(const char* reader_class, char* header_separator,
                               char* data_separator) {
  if (header_separator == nullptr)
    throw ReaderException(reader_class, DETECT_METHOD, __LINE__, 0, "header_separator");
  if (data_separator == nullptr)
    throw ReaderException(reader_class, DETECT_METHOD, __LINE__, 0, "data_separator");

  // The caller's place in the file is lost: an open reader is closed and read from its start.
  if (is_open()) close();
  open();

  long header_counts[CANDIDATE_COUNT], data_counts[CANDIDATE_COUNT], counts[CANDIDATE_COUNT];
  bool has_header = false, has_data = false;
  PaddingEvidence padding;
  try {
    reset();
    int length;
    while ((length = read_line()) >= 0) {
      if (length == 0) continue;
      count_candidates(line, header_counts);
      padding.see(line, true);
      has_header = true;
      break;
    }
    if (has_header) {
      while ((length = read_line()) >= 0) {
        if (length == 0) continue;
        count_candidates(line, data_counts);
        padding.see(line, false);
        has_data = true;
        break;
      }
    }
    if (has_data) {
      int further = 0;
      while (further < 10 && (length = read_line()) >= 0) {
        if (length == 0) continue;
        ++further;
        count_candidates(line, counts);
        padding.see(line, false);
        // Once set, the mark stays, since no later count equals -1. Comma counts of 3, 3, 2, 3 end
        // as INCONSISTENT although the last line agrees with the first.
        for (int c = 0; c < CANDIDATE_COUNT; ++c)
          if (counts[c] != data_counts[c]) data_counts[c] = INCONSISTENT;
      }
    }
  } catch (ReaderException& e) {
    e.add_message(reader_class, DETECT_METHOD, __LINE__, 7, file_name);
    // A second failure, while closing, is dropped so that the rethrow below still carries the read
    // error and its added message.
    try {
      close();
    } catch (Exception&) {
    }
    line[0] = '\0';
    throw;
  }
  close();
  line[0] = '\0';
  // A file with nothing but empty lines leaves the caller's separators as they were.
  if (!has_header) return;

  int matches = 0;
  char header_choice = '\0', data_choice = '\0';
  bool any_nonzero = false;
  for (int h = 0; h < CANDIDATE_COUNT; ++h) {
    if (header_counts[h] != 0) any_nonzero = true;
    if (has_data) {
      if (data_counts[h] != 0) any_nonzero = true;
      for (int d = 0; d < CANDIDATE_COUNT; ++d) {
        // Header and data may differ in their separator: "a,b,c" over "1 2 3" has 2 commas against
        // 2 spaces, which is one match and gives ',' and ' '. Asking for a header count above 0
        // keeps absent candidates from matching each other.
        if (header_counts[h] > 0 && header_counts[h] == data_counts[d]) {
          ++matches;
          header_choice = CANDIDATES[h];
          data_choice = CANDIDATES[d];
        }
      }
    } else if (header_counts[h] > 0) {
      ++matches;
      header_choice = data_choice = CANDIDATES[h];
    }
  }
  // A single match decides. With several matches, or none although a candidate occurs, the padding
  // evidence may still settle on a space; otherwise code 8 is thrown. Where no candidate occurs at
  // all, as in a single plain column, both outputs stay untouched.
  if (matches == 1) {
    *header_separator = header_choice;
    *data_separator = data_choice;
  } else if ((matches > 1 || any_nonzero) && padding.padded()) {
    *header_separator = *data_separator = ' ';
  } else if (matches > 1 || any_nonzero) {
    throw ReaderException(reader_class, DETECT_METHOD, __LINE__, 8, file_name);
  }
}

// ---------------------------------------------------------------------------

BlockReader::BlockReader(int size, const char* reader_class, const char* constructor_name)
    : class_name(reader_class), buffer_size(size), refill_size(BLOCK_SIZE) {
  // One byte more than `size`, for the closing zero. A size of 0 or less still gets that byte,
  // because read_line() writes an empty string before it returns -1.
  size_t bytes = size > 0 ? (size_t)size + 1 : 1;
  line = (char*)std::malloc(bytes);
  if (line == nullptr)
    throw ReaderException(reader_class, constructor_name, __LINE__, 2, (int)bytes);
  line[0] = '\0';
  // If this allocation fails, the throw still runs the destructor of the Reader base, which frees
  // `line`.
  block = (unsigned char*)std::malloc(BLOCK_SIZE);
  if (block == nullptr)
    throw ReaderException(reader_class, constructor_name, __LINE__, 2, (int)BLOCK_SIZE);
}

BlockReader::~BlockReader() { std::free(block); }

void BlockReader::drop_block(int64_t offset) {
  // Only a start at offset 0 has a header line; after a jump elsewhere the next line follows the
  // data setting for blank runs.
  first_line = offset == 0;
  block_offset = offset;
  block_length = 0;
  block_position = 0;
  at_end = false;
  failed = false;
  refill_size = offset == 0 ? BLOCK_SIZE : SEEK_REFILL_SIZE;
}

bool BlockReader::refill() {
  if (at_end || failed || !is_open()) return false;
  // Done before the length is cleared: block_offset is the stream offset of block[0], so it has to
  // move past the block just used up.
  block_offset += (int64_t)block_length;
  block_length = 0;
  block_position = 0;
  long n = fill(block, refill_size);
  // After a jump the requests grow from 4096 to 16384, 65536 and then 262144 bytes, so a short
  // look at one place does not cost a full block.
  if (refill_size < BLOCK_SIZE) refill_size *= 4;
  if (refill_size > BLOCK_SIZE) refill_size = BLOCK_SIZE;
  if (n < 0) {
    failed = true;
    return false;
  }
  if (n == 0) {
    at_end = true;
    return false;
  }
  block_length = (size_t)n;
  // Most files hold no '\r' at all: one scan of the block spares one per line.
  block_has_cr = std::memchr(block, '\r', block_length) != nullptr;
  block_has_blank_runs = (header_blank_runs || data_blank_runs) &&
                         may_hold_blank_runs((const char*)block, block_length);
  return true;
}

int BlockReader::next_byte() {
  if (block_position == block_length && !refill()) return -1;
  return block[block_position++];
}

// Makes "\r\n" one terminator even when the pair is split between two blocks, as next_byte()
// refills in between. A read failure met here does not spoil the line already found; it is raised
// by the next read_line().
void BlockReader::take_lf_after_cr() {
  int next = next_byte();
  if (next >= 0 && next != '\n') unread_byte();  // stays for the next call
}

// Asked when the line buffer is exactly full: does the line stop here? The end of the input counts
// as a line end, a failed read does not. A byte that belongs to the line is put back.
bool BlockReader::ends_line() {
  int next = next_byte();
  if (next < 0) return !failed;
  if (next == '\r') take_lf_after_cr();
  if (next == '\r' || next == '\n') return true;
  unread_byte();
  return false;
}

void BlockReader::skip_byte_order_mark() {
  if (block_length == 0 && !refill()) return;
  if (block_length >= 3 && std::memcmp(block, "\xEF\xBB\xBF", 3) == 0) block_position = 3;
}

int BlockReader::read_line() {
  if (buffer_size <= 0) {
    line[0] = '\0';
    return -1;
  }
  if (block_offset == 0 && block_position == 0) skip_byte_order_mark();
  const bool runs_asked = first_line ? header_blank_runs : data_blank_runs;
  first_line = false;
  // Lines within a block without irregular blanks need no collapsing; a line
  // across blocks is scanned on its own.
  bool blank_runs = false;
  size_t length = 0;
  const size_t capacity = (size_t)buffer_size;
  for (;;) {
    if (block_position == block_length) {
      if (!refill()) break;
      if (length > 0) blank_runs = runs_asked;
    }
    // The flag speaks for the whole block, so a line may be collapsed for a run elsewhere in it. A
    // line that crosses into a new block is always treated as suspect when runs matter, since a
    // run cut by the boundary shows in neither block.
    if (block_has_blank_runs) blank_runs = runs_asked;
    const unsigned char* start = block + block_position;
    size_t n = block_length - block_position;
    if (n > capacity - length) n = capacity - length;
    // memchr is vectorised; a lone '\r' is rare, so look for '\n' first
    const unsigned char* end = (const unsigned char*)std::memchr(start, '\n', n);
    size_t segment = end != nullptr ? (size_t)(end - start) : n;
    const unsigned char* cr =
        block_has_cr ? (const unsigned char*)std::memchr(start, '\r', segment) : nullptr;
    if (cr != nullptr) segment = (size_t)(cr - start);
    std::memcpy(line + length, start, segment);
    length += segment;
    block_position += segment;
    // Here a terminator was found within the n bytes searched; it is consumed but not copied.
    if (segment < n) {
      int terminator = block[block_position++];
      if (terminator == '\r') take_lf_after_cr();
      if (blank_runs) return (int)collapse_blank_runs(line, length, capacity + 1);
      line[length] = '\0';
      return (int)length;
    }
    if (length == capacity) {
      line[length] = '\0';
      // Without whole_lines a long line comes in pieces: with a capacity of 4, "abcdef" gives
      // "abcd" and then "ef". With it, a line that goes on past the buffer raises code 4.
      if (whole_lines) {
        if (!ends_line()) throw ReaderException(class_name, "int read_line()", __LINE__, 4, file_name);
        if (blank_runs) return (int)collapse_blank_runs(line, length, capacity + 1);
      }
      return (int)length;
    }
  }
  line[length] = '\0';
  if (failed) throw ReaderException(class_name, "int read_line()", __LINE__, 4, file_name);
  // Nothing was collected before the end, so a file that closes with a newline yields no extra
  // empty line.
  if (length == 0) return -1;
  // a last line without terminator
  return blank_runs ? (int)collapse_blank_runs(line, length, capacity + 1) : (int)length;
}

// Lends the unread bytes of the block without consuming them; the caller reports what it used
// through take_ahead(), as LineBlock does. Null sends it back to read_line(), which handles the
// byte order mark, the header and blank runs, and reports an end or a failure.
const char* BlockReader::lines_ahead(size_t* size) {
  *size = 0;
  // A line within one block is never cut at the buffer size.
  if (first_line || buffer_size < (int)BLOCK_SIZE) return nullptr;
  if (block_position == block_length && !refill()) return nullptr;
  // The caller splits at '\n' alone and copies the bytes unchanged, so a block with a '\r' or with
  // runs to collapse cannot be lent.
  if (block_has_cr || (data_blank_runs && block_has_blank_runs)) return nullptr;
  *size = block_length - block_position;
  return (const char*)block + block_position;
}

long BlockReader::read_raw(char* target, size_t capacity) {
  if (capacity == 0) return 0;
  // What the line reads left in the block first, then straight from the
  // stream.
  if (block_position < block_length) {
    size_t n = block_length - block_position;
    if (n > capacity) n = capacity;
    std::memcpy(target, block + block_position, n);
    block_position += n;
    return (long)n;
  }
  if (at_end || !is_open()) return 0;
  if (failed) throw ReaderException(class_name, "int read_line()", __LINE__, 4, file_name);
  // The emptied block is added to the offset here and the bytes read directly are added below, so
  // that block_offset still names the stream offset of the next byte.
  block_offset += (int64_t)block_length;
  block_length = block_position = 0;
  long n = fill((unsigned char*)target, capacity);
  if (n < 0) {
    failed = true;
    throw ReaderException(class_name, "int read_line()", __LINE__, 4, file_name);
  }
  if (n == 0) at_end = true;
  block_offset += n;
  return n;
}

// ---------------------------------------------------------------------------

Reader* ReaderFactory::create(const char* file_name) {
  // Stays null when is_gzip() or a constructor throws, which makes the delete in the handler do
  // nothing.
  Reader* reader = nullptr;
  try {
    if (is_gzip(file_name)) {
      reader = new GzipReader(DEFAULT_BUFFER_SIZE, thread_count());
    } else {
      reader = new TextReader(DEFAULT_BUFFER_SIZE);
    }
    reader->set_file_name(file_name);
  } catch (ReaderException& e) {
    delete reader;
    e.add_message("ReaderFactory", "create( const char* )", __LINE__, 10, file_name);
    throw;
  }
  return reader;
}

Reader* ReaderFactory::create_for_records(const char* file_name) {
  Reader* reader = create(file_name);
  reader->set_whole_lines(true);
  return reader;
}

// Goes by the first two bytes, not by the file's name. A file shorter than that, an empty one
// included, raises code 4 instead of counting as plain text.
bool ReaderFactory::is_gzip(const char* file_name) {
  const char* method = "is_gzip( const char* )";
  if (file_name == nullptr) throw ReaderException("ReaderFactory", method, __LINE__, 0, "file_name");
  FILE* file = std::fopen(file_name, "rb");
  if (file == nullptr)
    throw with_reason(ReaderException("ReaderFactory", method, __LINE__, 3, file_name), errno);
  unsigned char magic[2];
  size_t n = std::fread(magic, 1, 2, file);
  if (n != 2) {
    // a directory opens, and fails on the first read
    int reason = std::ferror(file) ? errno : 0;
    std::fclose(file);
    throw with_reason(ReaderException("ReaderFactory", method, __LINE__, 4, file_name), reason);
  }
  if (std::fclose(file) != 0) throw ReaderException("ReaderFactory", method, __LINE__, 5, file_name);
  return magic[0] == 0x1F && magic[1] == 0x8B;
}
