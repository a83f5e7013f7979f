// A figure page: the figures the host draws into one image.
#include "plot.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "../base/exception.h"

namespace {

// Holds the name, title and borrowed figures of one page. Text is set either verbatim or through a
// printf template that format_text expands. Null arguments are refused with code 0 and empty text
// with code 1, before the page changes. The has_name and has_title flags decide whether the
// getters return the text or nullptr, so each setter has to keep its flag in step with its string.
const char* const CLASS_NAME = "Plot";
const int FORMATTED_SIZE = 8000;

// Fills `target` from a printf template into an 8000-byte buffer; false
// when the formatting itself fails.
bool format_text(std::string& target, const char* format, va_list arguments) {
  char* buffer = new char[FORMATTED_SIZE];
  int written = std::vsnprintf(buffer, FORMATTED_SIZE, format, arguments);
  // vsnprintf returns the length the full text would have had, so truncation still counts as
  // success: a 9000-character result is stored as its first 7999 characters. Only a negative
  // return means failure.
  bool ok = written >= 0;
  if (ok) target.assign(buffer);
  delete[] buffer;
  return ok;
}

}  // namespace

void Plot::set_name(const char* name) {
  static const char* const METHOD = "set_name( const char* )";
  if (name == nullptr) throw PlotException(CLASS_NAME, METHOD, __LINE__, 0, "name");
  if (name[0] == '\0') throw PlotException(CLASS_NAME, METHOD, __LINE__, 1, "name");
  try {
    // The parameter hides the member, hence this->. The flag is set after the assignment, so a
    // failed allocation leaves the earlier name and flag as they were.
    this->name = name;
    has_name = true;
  } catch (const std::bad_alloc&) {
    // Code 2 carries the bytes asked for, terminator included: "abc" reports 4.
    throw PlotException(CLASS_NAME, METHOD, __LINE__, 2, (int)(std::strlen(name) + 1));
  }
}

void Plot::set_title(const char* title) {
  static const char* const METHOD = "set_title( const char* )";
  if (title == nullptr) throw PlotException(CLASS_NAME, METHOD, __LINE__, 0, "title");
  if (title[0] == '\0') throw PlotException(CLASS_NAME, METHOD, __LINE__, 1, "title");
  try {
    this->title = title;
    has_title = true;
  } catch (const std::bad_alloc&) {
    throw PlotException(CLASS_NAME, METHOD, __LINE__, 2, (int)(std::strlen(title) + 1));
  }
}

void Plot::set_formatted_name(const char* format, ...) {
  static const char* const METHOD = "set_formatted_name( const char* , ... )";
  if (format == nullptr) throw PlotException(CLASS_NAME, METHOD, __LINE__, 0, "name");
  if (format[0] == '\0') throw PlotException(CLASS_NAME, METHOD, __LINE__, 1, "name");
  // The old name is dropped before formatting, so after a failure get_name() gives nullptr and not
  // a stale name. The arguments must therefore not point into this page's own name.
  has_name = false;
  name.clear();
  bool ok;
  va_list arguments;
  va_start(arguments, format);
  try {
    ok = format_text(name, format, arguments);
  } catch (const std::bad_alloc&) {
    // Every way out after va_start needs its va_end, so the handler runs it before throwing.
    va_end(arguments);
    throw PlotException(CLASS_NAME, METHOD, __LINE__, 2, FORMATTED_SIZE);
  }
  va_end(arguments);
  if (!ok) throw PlotException(CLASS_NAME, "set_formatted_name( const char*, ... )", __LINE__, 4);
  has_name = true;
}

void Plot::set_formatted_title(const char* format, ...) {
  static const char* const METHOD = "set_formatted_title( const char* , ... )";
  if (format == nullptr) throw PlotException(CLASS_NAME, METHOD, __LINE__, 0, "title");
  if (format[0] == '\0') throw PlotException(CLASS_NAME, METHOD, __LINE__, 1, "title");
  has_title = false;
  title.clear();
  bool ok;
  va_list arguments;
  va_start(arguments, format);
  try {
    ok = format_text(title, format, arguments);
  } catch (const std::bad_alloc&) {
    va_end(arguments);
    throw PlotException(CLASS_NAME, METHOD, __LINE__, 2, FORMATTED_SIZE);
  }
  va_end(arguments);
  if (!ok) throw PlotException(CLASS_NAME, METHOD, __LINE__, 4);
  has_title = true;
}

void Plot::add_histogram(Histogram* histogram) {
  if (histogram == nullptr)
    throw PlotException(CLASS_NAME, "add_histogram( Histogram* )", __LINE__, 0, "histogram");
  // Stores the pointer only: the figure must outlive its use through the page, and adding it twice
  // lists it twice.
  histograms.push_back(histogram);
}

void Plot::add_boxplot(Boxplot* boxplot) {
  if (boxplot == nullptr)
    throw PlotException(CLASS_NAME, "add_boxplot( Boxplot* )", __LINE__, 0, "boxplot");
  boxplots.push_back(boxplot);
}

void Plot::add_qqplot(Qqplot* qqplot) {
  if (qqplot == nullptr)
    throw PlotException(CLASS_NAME, "add_qqplot( Qqplot* )", __LINE__, 0, "qqplot");
  qqplots.push_back(qqplot);
}
