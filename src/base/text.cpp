// Text helpers shared by every subsystem: tokenizing, case-insensitive compares, file names.
#include "text.h"

#include <cstdlib>
#include <cstring>

// "a,,b" gives "a", an empty field and "b". "a," gives only "a", because the cursor then rests on
// the final zero and the next call returns nullptr.
char* tokenize_next(char** cursor, char separator) {
  if (cursor == nullptr || *cursor == nullptr || **cursor == '\0') return nullptr;
  char* field = *cursor;
  // strchr is vectorised; the hot loops of every driver go through here
  char* end = std::strchr(field, separator);
  // With a zero separator strchr finds the terminator itself, and stepping over it would leave the
  // text.
  if (separator != '\0' && end != nullptr) {
    *end = '\0';
    *cursor = end + 1;
  } else {
    *cursor = field + std::strlen(field);
  }
  return field;
}

// The signed char cast makes bytes above 127 negative on every platform, also where plain char is
// unsigned.
static inline int fold(char c) {
  return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : (int)(signed char)c;
}

int compare_ignore_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // The ends are tested before folding, so a prefix sorts first even when the longer text goes
    // on with a negative byte.
    if (*a == '\0') return *b == '\0' ? 0 : -1;
    if (*b == '\0') return 1;
    int x = fold(*a), y = fold(*b);
    if (x < y) return -1;
    if (x > y) return 1;
  }
}

// Equal first n bytes give 0, and so does n of zero or less.
int compare_ignore_case_n(const char* a, const char* b, int n) {
  for (int i = 0; i < n; ++i, ++a, ++b) {
    if (*a == '\0') return *b == '\0' ? 0 : -1;
    if (*b == '\0') return 1;
    int x = fold(*a), y = fold(*b);
    if (x < y) return -1;
    if (x > y) return 1;
  }
  return 0;
}

char* make_file_name(char** slot, const char* prefix, const char* name, const char* suffix,
                     bool keep_extension) {
  if (slot == nullptr || name == nullptr) return nullptr;
  size_t name_length = std::strlen(name);
  if (!keep_extension) {
    const char* dot = std::strrchr(name, '.');
    if (dot != nullptr) name_length = (size_t)(dot - name);
  }
  size_t prefix_length = prefix != nullptr ? std::strlen(prefix) : 0;
  size_t suffix_length = suffix != nullptr ? std::strlen(suffix) : 0;
  // The old pointer in *slot is overwritten, not freed. With prefix "x_", name "a.b.txt" and
  // suffix ".html" the text becomes "x_a.b.html".
  char* text = (char*)std::malloc(prefix_length + name_length + suffix_length + 1);
  *slot = text;
  if (text == nullptr) return nullptr;
  if (prefix_length > 0) std::memcpy(text, prefix, prefix_length);
  std::memcpy(text + prefix_length, name, name_length);
  if (suffix_length > 0) std::memcpy(text + prefix_length + name_length, suffix, suffix_length);
  text[prefix_length + name_length + suffix_length] = '\0';
  return text;
}

bool ends_with(const char* text, const char* suffix) {
  if (text == nullptr || suffix == nullptr) return false;
  size_t n = std::strlen(text), m = std::strlen(suffix);
  // The length test comes first so that the pointer cannot fall before text. An empty suffix
  // matches.
  return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

int count_fields(const char* text, char separator) {
  if (text == nullptr || *text == '\0') return 0;
  if (separator == '\0') return 1;
  int fields = 1;
  const char* last = nullptr;
  for (const char* c = std::strchr(text, separator); c != nullptr; c = std::strchr(c + 1, separator)) {
    ++fields;
    last = c;
  }
  // tokenize_next gives no field after a separator that ends the text
  if (last != nullptr && last[1] == '\0') --fields;
  return fields;
}

size_t utf8_cut_length(const char* text, size_t length, size_t max_bytes) {
  if (length <= max_bytes) return length;
  // Only the bytes before the cut are read, so a text cut short elsewhere
  // (a formatting buffer) can be mended too. Find the lead byte of the last
  // character kept (at most three continuation bytes back) and drop that
  // character when its bytes run past the cut.
  const unsigned char* bytes = (const unsigned char*)text;
  size_t lead = max_bytes;
  while (lead > 0 && max_bytes - lead < 4) {
    unsigned char byte = bytes[--lead];
    if ((byte & 0xC0) != 0x80) {
      size_t size = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return lead + size > max_bytes ? lead : max_bytes;
    }
  }
  return max_bytes;
}

bool read_whole_number(const char* text, uint64_t* value) {
  if (*text < '0' || *text > '9') return false;
  uint64_t number = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const uint64_t digit = static_cast<uint64_t>(*text - '0');
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  if (*text != '\0') return false;
  *value = number;
  return true;
}

uint64_t count_lines(const char* text, size_t size) {
  uint64_t count = 0;
  const char* end = text + size;
  for (const char* p = text; p < end; ++p) {
    p = static_cast<const char*>(std::memchr(p, '\n', (size_t)(end - p)));
    if (p == nullptr) break;
    ++count;
  }
  return count;
}
