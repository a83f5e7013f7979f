// Processing instructions for one input file.
#include "descriptor.h"

#include <cstdlib>
#include <cstring>

#include "../base/platform.h"
#include "../base/text.h"

namespace {

const char* const CLASS_NAME = "Descriptor";

// Re-records a failure of the generic map operations under the public
// operation that called them.
template <typename Operation>
auto with_code(const char* method, int line, unsigned int code, Operation operation)
    -> decltype(operation()) {
  // Only DescriptorException gets the extra record; others, such as std::bad_alloc, pass through
  // unchanged. The catch is by reference and the rethrow is bare, so the caller receives the same
  // object with both records, the inner cause first.
  try {
    return operation();
  } catch (DescriptorException& e) {
    e.add_message(CLASS_NAME, method, line, code);
    throw;
  }
}

// Code 0 stands for a null key and 1 for an empty one. The line comes from the caller, so the
// record points at the operation that was given the key.
void check_key(const char* key, const char* method, int line) {
  if (key == nullptr) throw DescriptorException(CLASS_NAME, method, line, 0, "key");
  if (key[0] == '\0') throw DescriptorException(CLASS_NAME, method, line, 1, "key");
}

const char* const ADD_METHOD = "add( map<const char* const, char*>&, const char* key, const char* value )";
const char* const GET_METHOD = "const char* get( map<const char* const, char*> )";
const char* const REMOVE_METHOD = "bool remove( map<const char* const, char*>& , const char* )";

}  // namespace

// Makes a descriptor for another file with the same instructions. The maps and lists are copied by
// value, so later changes to one descriptor do not reach the other; the abbreviation is not
// copied.
Descriptor::Descriptor(const char* full_path_text, Descriptor& other, char separator) {
  const char* method = "Descriptor( const char*, Descriptor&, char )";
  if (full_path_text == nullptr) throw DescriptorException(CLASS_NAME, method, __LINE__, 0, "full_path");
  if (full_path_text[0] == '\0') throw DescriptorException(CLASS_NAME, method, __LINE__, 1, "full_path");
  try {
    set_name_and_paths(full_path_text, separator);
    columns = other.columns;
    properties = other.properties;
    thresholds = other.thresholds;
    renamed_columns = other.renamed_columns;
    reordered_columns = other.reordered_columns;
    ld_files = other.ld_files;
  } catch (DescriptorException& e) {
    e.add_message(CLASS_NAME, method, __LINE__, 3);
    throw;
  } catch (std::bad_alloc&) {
    // Memory failure is reported as a DescriptorException too, with code 3 on top as in the branch
    // above. It needs "throw e", since a bare throw would send the bad_alloc on.
    DescriptorException e(CLASS_NAME, method, __LINE__, 2, 0);
    e.add_message(CLASS_NAME, method, __LINE__, 3);
    throw e;
  }
}

// Splits the text at its last separator. With '/', "data/a.txt" gives path "data/" and name
// "a.txt"; "a.txt" gives a name and no path; "data/" gives a path and no name.
void Descriptor::set_name_and_paths(const char* text, char separator) {
  const char* method = "set_name_and_paths( const char*, char )";
  if (text == nullptr) throw DescriptorException(CLASS_NAME, method, __LINE__, 0, "full_path");
  if (text[0] == '\0') throw DescriptorException(CLASS_NAME, method, __LINE__, 1, "full_path");
  full_path = text;
  has_full_path = true;
  path_separator = separator;
  const char* last = std::strrchr(text, separator);
  // strrchr finds the terminator when asked for '\0', which would make the name empty and the
  // whole text the path. With null here the whole text becomes the name.
  if (separator == '\0') last = nullptr;
  size_t length = std::strlen(text);
  // name: after the last separator; absent when the path ends with one
  has_name = text[length - 1] != separator;
  name = has_name ? std::string(last != nullptr ? last + 1 : text) : std::string();
  // path: up to and including the last separator
  has_path = last != nullptr;
  // The added 1 keeps the separator, so path followed by name gives the full path again.
  path = has_path ? std::string(text, (size_t)(last - text) + 1) : std::string();
}

// The extension includes its dot and starts at the last one: "a.tar.gz" gives ".gz", and a name
// without a dot gives null. The pointer leads into name and holds only until name changes.
const char* Descriptor::get_name_extension() const {
  if (!has_name) return nullptr;
  return std::strrchr(name.c_str(), '.');
}

void Descriptor::set_abbreviation(const char* text) {
  const char* method = "set_abbreviation( const char* )";
  if (text == nullptr) throw DescriptorException(CLASS_NAME, method, __LINE__, 0, "abbreviation");
  if (text[0] == '\0') throw DescriptorException(CLASS_NAME, method, __LINE__, 1, "abbreviation");
  abbreviation = text;
  has_abbreviation = true;
}

// A key that is already present has its value replaced. Empty values are refused, as are null
// ones, before the map is touched.
void Descriptor::add(TextMap& map, const char* key, const char* value) {
  check_key(key, ADD_METHOD, __LINE__);
  if (value == nullptr) throw DescriptorException(CLASS_NAME, ADD_METHOD, __LINE__, 0, "value");
  if (value[0] == '\0') throw DescriptorException(CLASS_NAME, ADD_METHOD, __LINE__, 1, "value");
  map[key] = value;
}

// An unknown key gives null, while a null or empty key throws. The returned text belongs to the
// map and is valid until that entry is replaced or removed.
const char* Descriptor::get(TextMap& map, const char* key) {
  check_key(key, GET_METHOD, __LINE__);
  TextMap::const_iterator found = map.find(key);
  return found == map.end() ? nullptr : found->second.c_str();
}

bool Descriptor::remove(TextMap& map, const char* key) {
  check_key(key, REMOVE_METHOD, __LINE__);
  return map.erase(key) > 0;
}

// Unlike the text maps, a repeated key collects values: adding 0.01 and then 0.05 leaves both, in
// that order, and duplicates are kept. The first use of a key creates its vector.
void Descriptor::add(ThresholdMap& map, const char* key, double value) {
  check_key(key, "add( map<const char* const, vector<double>*>&, const char*, double )", __LINE__);
  map[key].push_back(value);
}

// Defines the public add, get and remove members for one text map, each wrapping the shared
// operation in with_code. __LINE__ is the line where the macro is used, so the three members
// record the same line and are told apart by their method text and code.
#define TEXT_MAP_OPERATIONS(add_name, get_name_, remove_name, map, add_code, get_code,    \
                            remove_code, add_text, get_text, remove_text)                 \
  void Descriptor::add_name(const char* key, const char* value) {                        \
    with_code(add_text, __LINE__, add_code, [&] { add(map, key, value); });              \
  }                                                                                      \
  const char* Descriptor::get_name_(const char* key) {                                   \
    return with_code(get_text, __LINE__, get_code, [&] { return get(map, key); });       \
  }                                                                                      \
  bool Descriptor::remove_name(const char* key) {                                        \
    return with_code(remove_text, __LINE__, remove_code, [&] { return remove(map, key); }); \
  }

// The codes are given in the order add, get, remove, which is not their numerical order. For
// example, add_column with a null value throws code 0 from add, and with_code then adds code 5.
TEXT_MAP_OPERATIONS(add_column, get_column, remove_column, columns, 5, 11, 8,
                    "add_column( const char*, const char* )", "const char* get_column( const char* )",
                    "bool remove_column( const char* )")
TEXT_MAP_OPERATIONS(add_property, get_property, remove_property, properties, 6, 12, 9,
                    "add_property( const char*, const char* )",
                    "const char* get_property( const char* )", "bool remove_property( const char* )")
TEXT_MAP_OPERATIONS(add_new_column_name, get_new_column_name, remove_new_column_name,
                    renamed_columns, 16, 18, 17, "add_new_column_name( const char*, const char* )",
                    "const char* get_new_column_name( const char* )",
                    "bool remove_new_column_name( const char* )")
TEXT_MAP_OPERATIONS(add_ld_file, get_ld_files, remove_ld_file, ld_files, 20, 22, 21,
                    "add_ld_file( const char*, const char* )", "const char* get_ld_files( const char* )",
                    "bool remove_ld_file( const char* )")

void Descriptor::add_threshold(const char* keyword, double value) {
  with_code("add_threshold( const char*, double )", __LINE__, 7,
            [&] { add(thresholds, keyword, value); });
}

// Takes the value as text and stores it only if the whole text is one number: "0.05" is accepted,
// "0.05x" and "abc" throw code 4.
void Descriptor::add_threshold(const char* keyword, const char* numeric_value) {
  const char* method = "add_threshold( const char*, const char* )";
  if (numeric_value == nullptr)
    throw DescriptorException(CLASS_NAME, method, __LINE__, 0, "numeric_value");
  // Without this check an empty text would be stored as 0, because strtod would stop right at the
  // terminator.
  if (numeric_value[0] == '\0')
    throw DescriptorException(CLASS_NAME, method, __LINE__, 1, "numeric_value");
  char* end = nullptr;
  double value = std::strtod(numeric_value, &end);
  if (end == nullptr || *end != '\0')
    throw DescriptorException(CLASS_NAME, method, __LINE__, 4, numeric_value);
  // Only failures of the keyword gain code 7 here; a bad number has already thrown with code 0, 1
  // or 4 alone.
  with_code(method, __LINE__, 7, [&] { add(thresholds, keyword, value); });
}

// Gives the stored vector itself, not a copy, so changes made through the pointer alter the
// descriptor. It is null for an unknown keyword and dangles once remove_threshold erases that
// keyword.
std::vector<double>* Descriptor::get_threshold(const char* keyword) {
  return with_code("vector<double>* get_threshold( const char* )", __LINE__, 13, [&] {
    check_key(keyword, "vector<double>* get( map<const char* const, vector<double>*>&, const char* )",
              __LINE__);
    ThresholdMap::iterator found = thresholds.find(keyword);
    return found == thresholds.end() ? (std::vector<double>*)nullptr : &found->second;
  });
}

// Drops all values of the keyword together and returns false if there were none.
bool Descriptor::remove_threshold(const char* keyword) {
  return with_code("bool remove_threshold( const char* )", __LINE__, 10, [&] {
    check_key(keyword, "bool remove( map<const char* const, vector<double>*>&, const char* )",
              __LINE__);
    return thresholds.erase(keyword) > 0;
  });
}

// The order of the calls sets the positions that get_reordered_column_position returns. Names are
// not checked for duplicates.
void Descriptor::add_reordered_column(const char* column_name) {
  const char* method = "add_reordered_column( const char* )";
  // The checks stand inside the try block, so a null or empty name also gets code 19.
  try {
    if (column_name == nullptr) throw DescriptorException(CLASS_NAME, method, __LINE__, 0, "name");
    if (column_name[0] == '\0') throw DescriptorException(CLASS_NAME, method, __LINE__, 1, "name");
    reordered_columns.push_back(column_name);
  } catch (DescriptorException& e) {
    e.add_message(CLASS_NAME, method, __LINE__, 19);
    throw;
  }
}

// Positions count from 0 and the first match wins. After adding "A" and "B", "B" gives 1, "b"
// gives 1 only when case is ignored, and "C" gives the largest 32-bit int, which sorts after every
// listed column.
int Descriptor::get_reordered_column_position(const char* column_name, bool case_sensitive) const {
  const int NOT_FOUND = 2147483647;
  if (column_name == nullptr || column_name[0] == '\0') return NOT_FOUND;
  for (size_t i = 0; i < reordered_columns.size(); ++i) {
    const char* entry = reordered_columns[i].c_str();
    if (case_sensitive ? std::strcmp(entry, column_name) == 0
                       : compare_ignore_case(entry, column_name) == 0)
      return (int)i;
  }
  return NOT_FOUND;
}

// Searches backwards, from a column's value in the map to its key, by going through the entries.
// If several keys share the value, the first in the map's order is returned. The pointer belongs
// to the map.
const char* Descriptor::get_default_column(const char* column_name, bool case_sensitive) const {
  if (column_name == nullptr || column_name[0] == '\0') return nullptr;
  for (const TextMap::value_type& entry : columns) {
    const char* value = entry.second.c_str();
    if (case_sensitive ? std::strcmp(value, column_name) == 0
                       : compare_ignore_case(value, column_name) == 0)
      return entry.first.c_str();
  }
  return nullptr;
}

// The caller has to delete the returned vector but not the texts in it, which are the map's own
// keys and last only as long as their entries. Without LD files the vector is empty, not null.
std::vector<const char*>* Descriptor::get_ld_file_keys() const {
  std::vector<const char*>* keys = new std::vector<const char*>();
  keys->reserve(ld_files.size());
  for (const TextMap::value_type& entry : ld_files) keys->push_back(entry.first.c_str());
  return keys;
}
