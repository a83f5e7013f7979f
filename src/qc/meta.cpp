// The statistics collector of one column: the names and settings every collector shares.
#include "meta.h"

#include <cstdlib>
#include <cstring>

#include "../base/exception.h"

namespace {

// Replaces *slot with a copy of text; the checks of every text setter.
void store_text(char** slot, const char* text, const char* method, const char* argument,
                int line) {
  // Both checks come before the free, so a null or empty text throws and leaves the old one in
  // place.
  if (text == nullptr) throw MetaException("Meta", method, line, 0, argument);
  if (text[0] == '\0') throw MetaException("Meta", method, line, 1, argument);
  size_t length = std::strlen(text);
  std::free(*slot);
  *slot = static_cast<char*>(std::malloc(length + 1));
  // After a failed malloc the slot holds null, not the freed pointer, so the destructor can still
  // free it.
  if (*slot == nullptr) throw MetaException("Meta", method, line, 2, (int)(length + 1));
  std::memcpy(*slot, text, length + 1);
}

}  // namespace

Meta::~Meta() {
  // The texts come from malloc in store_text, hence free and not delete; free ignores a null slot.
  std::free(common_name);
  std::free(actual_name);
  std::free(full_name);
  std::free(description);
  std::free(na_marker);
}

void Meta::set_column_index(int column_index) { this->column_index = column_index; }

void Meta::set_common_name(const char* common_name) {
  // __LINE__ is taken in the setter, so the exception carries the setter's line rather than one in
  // store_text.
  store_text(&this->common_name, common_name, "set_common_name( const char* )", "common_name",
             __LINE__);
}

void Meta::set_actual_name(const char* actual_name) {
  store_text(&this->actual_name, actual_name, "set_actual_name( const char* )", "actual_name",
             __LINE__);
}

void Meta::set_full_name(const char* full_name) {
  store_text(&this->full_name, full_name, "set_full_name( const char* )", "full_name", __LINE__);
}

void Meta::set_description(const char* description) {
  store_text(&this->description, description, "set_description( const char* )", "description",
             __LINE__);
}

void Meta::set_na_marker(const char* na_marker) {
  // Zero until the new marker is stored: if store_text runs out of memory, no length is left over
  // for a text that is gone.
  na_marker_length = 0;
  store_text(&this->na_marker, na_marker, "set_na_marker( const char* )", "na_marker", __LINE__);
  na_marker_length = std::strlen(this->na_marker);
}

int Meta::get_column_index() const { return column_index; }
// The text stays owned by the collector: the pointer is good until the next set_common_name or the
// destructor.
const char* Meta::get_common_name() const { return common_name; }
const char* Meta::get_actual_name() const { return actual_name; }
const char* Meta::get_full_name() const { return full_name; }
const char* Meta::get_description() const { return description; }
const char* Meta::get_na_marker() const { return na_marker; }

// The heap copies of the names are not counted.
double Meta::get_memory_usage() const { return 0.0; }
