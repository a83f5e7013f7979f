// Output helpers shared by the XHTML pages of the quality check: a page file
// whose every failure is an AnalyzerException naming it, the copy of a
// resource file into the page, and the small text rules of the links.
#ifndef TALVENOR_PLOTS_HTML_OUTPUT_H
#define TALVENOR_PLOTS_HTML_OUTPUT_H

#include <cstdio>
#include <iosfwd>
#include <string>

#include "../io/output_files.h"

// Text read from a file (a marker name, a category, a column name) written
// into a page as text, never as markup: stream << HtmlText{value}.
struct HtmlText {
  const char* text;
};
std::ostream& operator<<(std::ostream& stream, HtmlText escaped);

// Opens, writes and closes one page. `method` is the error record's method
// text of the writer that owns the page; codes 15, 17 and 16 name the page.
class HtmlOutput {
 public:
  HtmlOutput(const char* file_name, const char* method);
  ~HtmlOutput();  // closes without reporting, for the failure path only
  HtmlOutput(const HtmlOutput&) = delete;
  HtmlOutput& operator=(const HtmlOutput&) = delete;

  // A name of the file the run reads (`input`) is refused as a page that
  // cannot be opened (code 15).
  void open(const char* input = nullptr);
  void write(const char* text);
  void write(const char* text, size_t length);
  void write_int(long value);
  void write_unsigned(unsigned long value);
  // The text with &, <, >, " and ' turned into entities, so a name cannot
  // break the page's markup, in element content or in an attribute value.
  void write_escaped(const char* text);
  // Copies the bytes of resource_path + resource_name (codes 2, 18, 20, 19).
  void copy_resource(const char* resource_path, const char* resource_name);
  void close();
  // Overrides the method text of the next write failure.
  void set_write_method(const char* text) { write_method = text; }
  const char* get_file_name() const { return file_name.c_str(); }

 private:
  std::string file_name;
  const char* method;
  const char* write_method;
  std::FILE* stream = nullptr;
  PendingFile pending;  // the page takes its name when the operation commits
};

// "file:///" when the path starts with the separator or looks like a drive
// path (letter, ':', separator); "" otherwise.
const char* link_prefix(const char* path, char separator);

// "<number>)<text>" as a report section's heading.
void write_section_name(HtmlOutput& out, int number, const char* text);

// The page name as seen from the directory of `report_file`: a relative name
// that starts with the report's own directory loses that directory, so the
// link resolves from the report instead of from the working directory.
// Absolute names (those with a "file:///" prefix) are returned unchanged.
const char* link_name_from_report(const char* report_file, const char* page_name,
                                  char separator);

// A figure `<page_name>.png` as a thumbnail of width x height that opens the
// full size when clicked, linked as seen from `report_file`.
void write_figure_link(HtmlOutput& out, const char* report_file, const char* page_name,
                       char separator, int width, int height);

// The same figure alone in its own row of the page.
void write_figure_row(HtmlOutput& out, const char* report_file, const char* page_name,
                      char separator, int width, int height);

// The local date and time in the asctime layout, with its final line feed.
std::string current_asctime();

// The XHTML 1.0 Transitional declaration and html start tag, as two lines.
extern const char* const XHTML_TRANSITIONAL_DOCTYPE;
extern const char* const XHTML_FRAMESET_DOCTYPE;
extern const char* const XHTML_HTML_START;

// The head of the per-file report and the between-study page: declaration,
// html start, head, title, the inlined script.js and the style start with the
// bytes of content_style.css (the caller closes the style element).
void write_content_head(HtmlOutput& out, const char* resource_path);

#endif
