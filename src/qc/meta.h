// Statistics collector of one column of a result file: fed the text of its
// field on every data line, finalized once after the last line, then it
// writes its own blocks of the text and HTML reports.
#ifndef TALVENOR_QC_META_H
#define TALVENOR_QC_META_H

#include <cstring>
#include <ostream>

// Each collector starts a cache line of its own: collectors that different
// threads update line by line must not share one.
class alignas(64) Meta {
 public:
  Meta() = default;
  virtual ~Meta();
  Meta(const Meta&) = delete;
  Meta& operator=(const Meta&) = delete;

  virtual void set_column_index(int column_index);
  // Each setter stores a copy; nullptr gives MetaException 0, "" gives 1.
  virtual void set_common_name(const char* common_name);
  virtual void set_actual_name(const char* actual_name);
  virtual void set_full_name(const char* full_name);
  virtual void set_description(const char* description);
  virtual void set_na_marker(const char* na_marker);

  virtual int get_column_index() const;
  virtual const char* get_common_name() const;
  virtual const char* get_actual_name() const;
  virtual const char* get_full_name() const;
  virtual const char* get_description() const;
  virtual const char* get_na_marker() const;

  // Megabytes.
  virtual double get_memory_usage() const;

  // The field is trimmed by the caller and may be modified in place.
  virtual void put(char* field) = 0;
  virtual void finalize() = 0;
  // Whether the field of the line most recently put was missing.
  virtual bool is_current_na() const = 0;
  virtual void print_txt(std::ostream& stream) = 0;
  virtual void print_html(std::ostream& stream, char path_separator) = 0;

 protected:
  bool is_na_marker(const char* field) const { return is_na_marker(na_marker, field); }
  static bool is_na_marker(const char* marker, const char* field) {
    return marker != nullptr && field[0] == marker[0] && std::strcmp(field, marker) == 0;
  }

  int column_index = 0;
  char* common_name = nullptr;
  char* actual_name = nullptr;
  char* full_name = nullptr;
  char* description = nullptr;
  char* na_marker = nullptr;
  size_t na_marker_length = 0;  // kept for the per-field comparison
};

#endif
