// Processing instructions for one input file: its paths, the column names to
// look for, properties, thresholds, new column names, output order, LD files.
// Maps iterate in byte-wise key order. Texts handed out are borrowed and stay
// valid until that entry changes or the descriptor is destroyed.
#ifndef TALVENOR_INSTRUCTIONS_DESCRIPTOR_H
#define TALVENOR_INSTRUCTIONS_DESCRIPTOR_H

#include <map>
#include <string>
#include <vector>

#include "../base/exception.h"

class Descriptor {
 public:
  typedef std::map<std::string, std::string> TextMap;
  typedef std::map<std::string, std::vector<double>> ThresholdMap;

  Descriptor() = default;
  Descriptor(const char* full_path, Descriptor& other, char path_separator);
  virtual ~Descriptor() = default;

  void set_name_and_paths(const char* full_path, char path_separator);
  char get_path_separator() const { return path_separator; }
  const char* get_name() const { return has_name ? name.c_str() : nullptr; }
  const char* get_path() const { return has_path ? path.c_str() : nullptr; }
  const char* get_full_path() const { return has_full_path ? full_path.c_str() : nullptr; }
  const char* get_abbreviation() const {
    return has_abbreviation ? abbreviation.c_str() : nullptr;
  }
  // The extension of the name with its dot, or nullptr.
  const char* get_name_extension() const;
  void set_abbreviation(const char* abbreviation);

  void add_column(const char* keyword, const char* column_name);
  void add_property(const char* keyword, const char* value);
  void add_new_column_name(const char* column_name, const char* new_name);
  void add_ld_file(const char* key, const char* path);
  const char* get_column(const char* keyword);
  const char* get_property(const char* keyword);
  const char* get_new_column_name(const char* column_name);
  const char* get_ld_files(const char* key);
  bool remove_column(const char* keyword);
  bool remove_property(const char* keyword);
  bool remove_new_column_name(const char* column_name);
  bool remove_ld_file(const char* key);

  void add_threshold(const char* keyword, double value);
  void add_threshold(const char* keyword, const char* numeric_value);
  std::vector<double>* get_threshold(const char* keyword);
  bool remove_threshold(const char* keyword);

  void add_reordered_column(const char* name);
  void remove_reordered_columns() { reordered_columns.clear(); }
  // 0-based position, or 2147483647 when absent.
  int get_reordered_column_position(const char* name, bool case_sensitive) const;
  int get_reordered_columns_count() const { return (int)reordered_columns.size(); }

  // The first keyword (in key order) whose column name equals `name`.
  const char* get_default_column(const char* name, bool case_sensitive) const;
  int get_ld_files_count() const { return (int)ld_files.size(); }
  // New list owned by the caller; its texts belong to the descriptor.
  std::vector<const char*>* get_ld_file_keys() const;

  // Read-only views for the host conversions and the reports.
  const TextMap& get_columns() const { return columns; }
  const TextMap& get_properties() const { return properties; }
  const ThresholdMap& get_thresholds() const { return thresholds; }
  const TextMap& get_renamed_columns() const { return renamed_columns; }
  const std::vector<std::string>& get_reordered_columns() const { return reordered_columns; }
  const TextMap& get_ld_files_map() const { return ld_files; }

 private:
  static void add(TextMap& map, const char* key, const char* value);
  static const char* get(TextMap& map, const char* key);
  static bool remove(TextMap& map, const char* key);
  static void add(ThresholdMap& map, const char* key, double value);

  char path_separator = '\0';
  bool has_name = false, has_path = false, has_full_path = false, has_abbreviation = false;
  std::string name, path, full_path, abbreviation;
  TextMap columns;
  TextMap properties;
  ThresholdMap thresholds;
  TextMap renamed_columns;
  std::vector<std::string> reordered_columns;
  TextMap ld_files;
};

#endif
