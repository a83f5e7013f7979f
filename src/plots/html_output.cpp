// Output helpers shared by the XHTML pages of the quality check.
#include "html_output.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <ostream>

#include "../base/exception.h"
#include "../base/version.h"
#include "../io/file_identity.h"

// Gives the page writers checked file output, escaping of text and the building of links. An
// HtmlOutput is opened, written and closed in that order. Its data goes to the path named by
// pending, and close calls finish only if the stream reported no error. Everything written passes
// through the write that takes a length, which turns a short write into an exception. The free
// functions below add page parts to an output that is already open.
const char* const XHTML_TRANSITIONAL_DOCTYPE =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";
const char* const XHTML_FRAMESET_DOCTYPE =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd\">";
const char* const XHTML_HTML_START = "<html xmlns=\"http://www.w3.org/1999/xhtml\">";

HtmlOutput::HtmlOutput(const char* file_name, const char* method)
    : file_name(file_name ? file_name : ""), method(method), write_method(method) {}

HtmlOutput::~HtmlOutput() {
  // The stream is still set only if close did not run, as when an exception unwinds the page
  // writer.
  if (stream != nullptr) std::fclose(stream);
  pending.abandon();
}

void HtmlOutput::open(const char* input) {
  // Tested before pending starts and before fopen, so a page named like its input is refused while
  // the input is still untouched.
  if (names_same_file(file_name.c_str(), input))
    throw AnalyzerException("Analyzer", method, __LINE__, 15, file_name.c_str());
  pending.start(file_name.c_str());
  stream = std::fopen(pending.path(), "wb");
  if (stream == nullptr) {
    // errno is saved first because abandon may change it.
    int reason = errno;
    pending.abandon();
    throw with_reason(AnalyzerException("Analyzer", method, __LINE__, 15, file_name.c_str()),
                      reason);
  }
}

void HtmlOutput::write(const char* text, size_t length) {
  // Adjacent special characters make write_page_text hand over empty pieces, which end here.
  if (length == 0) return;
  if (std::fwrite(text, 1, length, stream) != length)
    throw with_reason(AnalyzerException("Analyzer", write_method, __LINE__, 17, file_name.c_str()),
                      errno);
}

void HtmlOutput::write(const char* text) { write(text, std::strlen(text)); }

void HtmlOutput::write_int(long value) {
  // The longest 64-bit value takes 20 characters with its sign, so 32 bytes are enough.
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%ld", value);
  write(buffer);
}

void HtmlOutput::write_unsigned(unsigned long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%lu", value);
  write(buffer);
}

namespace {

// Hands `text` to write(start, length) in pieces, &, <, >, " and ' as their
// entities: safe in element content and in attribute values of either quote.
template <class Write>
void write_page_text(const char* text, Write write) {
  // start marks the first character not yet handed over: a<b goes out as the pieces a, &lt; and b.
  const char* start = text;
  for (const char* c = text; *c != '\0'; ++c) {
    const char* entity;
    switch (*c) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      // continue applies to the for loop, so an ordinary character just extends the current piece
      // and the writes below are skipped.
      default: continue;
    }
    write(start, (size_t)(c - start));
    write(entity, std::strlen(entity));
    start = c + 1;
  }
  write(start, std::strlen(start));
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, HtmlText escaped) {
  write_page_text(escaped.text, [&stream](const char* piece, size_t length) {
    stream.write(piece, (std::streamsize)length);
  });
  return stream;
}

void HtmlOutput::write_escaped(const char* text) {
  write_page_text(text, [this](const char* piece, size_t length) { write(piece, length); });
}

// The two names are joined without a separator, so a resource_path that names a directory must end
// in one. The bytes are copied unescaped into the page.
void HtmlOutput::copy_resource(const char* resource_path, const char* resource_name) {
  size_t length = std::strlen(resource_path) + std::strlen(resource_name) + 1;
  std::string path_text;
  try {
    path_text.reserve(length);
    path_text.assign(resource_path);
    path_text.append(resource_name);
  } catch (const std::bad_alloc&) {
    throw AnalyzerException("Analyzer", method, __LINE__, 2, (int)length);
  }

  std::FILE* input = std::fopen(path_text.c_str(), "rb");
  if (input == nullptr)
    throw with_reason(AnalyzerException("Analyzer", method, __LINE__, 18, path_text.c_str()),
                      errno);
  char buffer[16384];
  try {
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof(buffer), input)) > 0) write(buffer, count);
    // fread returns 0 at the end of the file and on an error alike. Without this test a resource
    // cut short by a read error would pass as complete.
    if (std::ferror(input))
      throw with_reason(AnalyzerException("Analyzer", method, __LINE__, 20, path_text.c_str()),
                        errno);
  } catch (...) {
    // write can throw as well as the read check, and the input has to be closed in both cases.
    std::fclose(input);
    throw;
  }
  if (std::fclose(input) != 0)
    throw AnalyzerException("Analyzer", method, __LINE__, 19, path_text.c_str());
}

void HtmlOutput::close() {
  std::FILE* closing = stream;
  // Cleared before anything can fail, so neither a second close nor the destructor closes the same
  // stream twice.
  stream = nullptr;
  if (closing == nullptr) return;
  // a write error that stdio kept to itself shows at the latest here
  int reason = std::ferror(closing) ? errno : 0;
  // The first error is the one reported. EIO stands in when errno is 0, because a reason of 0
  // would count as success.
  if (std::fclose(closing) != 0 && reason == 0) reason = errno ? errno : EIO;
  if (reason == 0) reason = pending.finish();
  else pending.abandon();
  if (reason != 0)
    throw with_reason(AnalyzerException("Analyzer", method, __LINE__, 16, file_name.c_str()),
                      reason);
}

// With a backslash as separator, C:\r\a.html gets the prefix, while C:a.html and r\a.html do not.
const char* link_prefix(const char* path, char separator) {
  if (path == nullptr || path[0] == '\0') return "";
  if (path[0] == separator) return "file:///";
  // The cast matters because isalpha is undefined for negative char values. The length test
  // guarantees that index 2 is a real character.
  if (std::strlen(path) > 2 && std::isalpha((unsigned char)path[0]) && path[1] == ':' &&
      path[2] == separator)
    return "file:///";
  return "";
}

// Makes page_name relative to the directory of the report: for out/r.html, the page out/plots/p
// becomes plots/p. Absolute names and names outside that directory come back unchanged. The result
// points into page_name and lives only as long as it does.
const char* link_name_from_report(const char* report_file, const char* page_name,
                                  char separator) {
  if (report_file == nullptr || page_name == nullptr) return page_name;
  if (link_prefix(page_name, separator)[0] != '\0') return page_name;
  const char* last = std::strrchr(report_file, separator);
  if (last == nullptr) return page_name;
  // The count includes the separator, so the directory out/ does not match output/p.
  size_t directory_length = (size_t)(last - report_file) + 1;
  if (std::strncmp(page_name, report_file, directory_length) != 0) return page_name;
  return page_name + directory_length;
}

// page_name comes without its extension, since .png is added at each use.
void write_figure_link(HtmlOutput& out, const char* report_file, const char* page_name,
                       char separator, int width, int height) {
  const char* name = link_name_from_report(report_file, page_name, separator);
  const char* prefix = link_prefix(name, separator);
  char size[64];
  // The text begins with a quote because it closes the title attribute that the write before it
  // leaves open. Two int values of 11 characters each fit in the buffer.
  std::snprintf(size, sizeof size, "\" width = \"%d\" height = \"%d\" />", width, height);
  out.write("<div class = \"float\"><a href = \"");
  out.write(prefix);
  out.write_escaped(name);
  out.write(".png\"><img src = \"");
  out.write(prefix);
  out.write_escaped(name);
  out.write(".png\" alt = \"");
  out.write_escaped(name);
  out.write(".png\" title = \"Click to enlarge the figure");
  out.write(size);
  out.write("</a></div>");
}

void write_figure_row(HtmlOutput& out, const char* report_file, const char* page_name,
                      char separator, int width, int height) {
  out.write("<div class = \"container\"><div class = \"spacer\">&nbsp;</div>");
  write_figure_link(out, report_file, page_name, separator, width, height);
  out.write("<div class = \"spacer\">&nbsp;</div></div>");
}

std::string current_asctime() {
  std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  // asctime returns a shared static buffer ending in a newline, so the text is copied at once. The
  // fallback keeps the newline.
  const char* text = local != nullptr ? std::asctime(local) : nullptr;
  return text != nullptr ? std::string(text) : std::string("\n");
}

// Ends inside the open style element so that a caller can append rules of its own. The caller must
// then close style and head.
void write_content_head(HtmlOutput& out, const char* resource_path) {
  out.write(XHTML_TRANSITIONAL_DOCTYPE);
  out.write("\n");
  out.write(XHTML_HTML_START);
  out.write("\n");
  out.write("<head>\n");
  out.write("<title>" TALVENOR_BANNER "</title>\n");
  out.write("<script type = \"text/javascript\">\n");
  // The CDATA section lets the script contain < and & in XHTML, and the slashes hide the markers
  // from JavaScript.
  out.write("// <![CDATA[\n");
  out.copy_resource(resource_path, "script.js");
  // Keeps the closing marker off the last script line if script.js does not end in a newline.
  out.write("\n");
  out.write("// ]]>\n");
  out.write("</script>\n");
  out.write("<style type = \"text/css\">\n");
  out.copy_resource(resource_path, "content_style.css");
}

// text goes out unescaped, so it must already be valid markup.
void write_section_name(HtmlOutput& out, int number, const char* text) {
  out.write("<p class = \"sectionname\">");
  out.write_int(number);
  out.write(")");
  out.write(text);
  out.write("</p>");
}
