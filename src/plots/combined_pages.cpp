// The pages that tie several per-file reports together.
#include "combined_pages.h"

#include "../base/exception.h"
#include "../base/version.h"
#include "html_output.h"

namespace {

// Writes the pages as XHTML from lists of report and image paths. write_main_page checks the
// lists, then has the boxplot, menu and frameset writers run in turn, and each fills its own
// HtmlOutput from open to close. The pages depend on each other only through file names and the
// frame name "trait", which the menu links target and the frameset declares. These constants are
// the method signatures that the exceptions carry.
const char* const MAIN_METHOD =
    "print_main_html( vector<const char*>& , vector<const char*>& , vector<const char*>& , "
    "const char* )";
const char* const BOXPLOTS_METHOD =
    "print_boxplots_html( vector<const char*>& , const char* , const char* )";
const char* const MENU_METHOD =
    "print_menu_html( vector<const char*>& , vector<const char*>& , const char* , const char* "
    ", const char* )";
const char* const FRAMESET_METHOD = "print_frameset_html( const char* , const char* , const char* )";

// The caller passes its own __LINE__, so the exception points at the failed check there and not at
// this helper. Null must be tested first because the second test reads text[0].
void require_text(const char* text, const char* method, const char* argument, int line) {
  if (text == nullptr) throw AnalyzerException("Analyzer", method, line, 0, argument);
  if (text[0] == '\0') throw AnalyzerException("Analyzer", method, line, 1, argument);
}

}  // namespace

void write_main_page(std::vector<const char*>& gwa_file_names,
                     std::vector<const char*>& html_report_paths,
                     std::vector<const char*>& boxplot_names, const char* resource_path,
                     char separator) {
  if (gwa_file_names.empty())
    throw AnalyzerException("Analyzer", MAIN_METHOD, __LINE__, 1, "gwa_file_names");
  // The first report path is read by index below, so an empty list has to stop here.
  if (html_report_paths.empty())
    throw AnalyzerException("Analyzer", MAIN_METHOD, __LINE__, 1, "html_report_paths");
  // The lists run in parallel: name i labels the link to path i. With three names and two paths
  // the menu loop would index past the last path.
  if (gwa_file_names.size() != html_report_paths.size())
    throw AnalyzerException("Analyzer", MAIN_METHOD, __LINE__, 1, "gwa_file_names");
  // An empty path is accepted. The resource names are then opened as they stand, relative to the
  // working directory.
  if (resource_path == nullptr)
    throw AnalyzerException("Analyzer", MAIN_METHOD, __LINE__, 0, "resource_path");

  // Stays nullptr without images, which makes write_menu_page leave out the comparison link.
  const char* boxplots_html = nullptr;
  if (!boxplot_names.empty()) {
    write_boxplots_page(boxplot_names, "boxplots.html", resource_path);
    boxplots_html = "boxplots.html";
  }
  write_menu_page(gwa_file_names, html_report_paths, boxplots_html, "menu.html", resource_path,
                  separator);
  // The menu name must equal the one given to write_menu_page above. An exception in any of these
  // calls leaves the pages closed before it in place.
  write_frameset_page("menu.html", "main.html", html_report_paths[0], separator);
}

void write_boxplots_page(std::vector<const char*>& boxplot_names, const char* html_output_name,
                         const char* resource_path) {
  if (boxplot_names.empty())
    throw AnalyzerException("Analyzer", BOXPLOTS_METHOD, __LINE__, 1, "boxplot_names");
  require_text(html_output_name, BOXPLOTS_METHOD, "html_output_name", __LINE__);
  if (resource_path == nullptr)
    throw AnalyzerException("Analyzer", BOXPLOTS_METHOD, __LINE__, 0, "resource_path");

  HtmlOutput out(html_output_name, BOXPLOTS_METHOD);
  out.open();
  write_content_head(out, resource_path);
  // write_content_head returns inside an open style element, so this write has to close both style
  // and head.
  out.write("</style></head><body>");
  out.write("<div class = \"header\"><div class = \"headertext\"><h1>" TALVENOR_BANNER "</h1>");
  out.write("<hr /><p>Between-Study Comparison<br />");
  // The temporary string lives until the end of this statement, so its c_str() stays valid during
  // the write.
  out.write(current_asctime().c_str());
  out.write("</p></div></div>");
  out.write("<div class = \"section\"><p class = \"sectionname\">1) Comparison Of Effect "
            "Distribution</p>");
  out.write("<div class = \"container\"><div class = \"spacer\">&nbsp;</div>");
  // Each name serves as link target and as image source, so a click opens the figure alone at full
  // size. Entries must not be nullptr, since write_escaped reads them up to the terminating zero.
  for (const char* name : boxplot_names) {
    out.write("<div class = \"float\"><a href = \"");
    out.write_escaped(name);
    out.write("\"><img src = \"");
    out.write_escaped(name);
    out.write("\" title = \"Click to enlarge the figure\" width = \"400\" height = \"200\" />");
    out.write("</a></div>");
  }
  out.write("<div class = \"spacer\">&nbsp;</div></div></div></body></html>");
  out.close();
}

// Unlike write_main_page this accepts two empty lists and then writes a menu without report links.
void write_menu_page(std::vector<const char*>& gwa_file_names,
                     std::vector<const char*>& html_report_paths, const char* boxplots_html,
                     const char* html_output_name, const char* resource_path, char separator) {
  if (gwa_file_names.size() != html_report_paths.size())
    throw AnalyzerException("Analyzer", MENU_METHOD, __LINE__, 1, "gwa_file_names");
  // nullptr means that there is no comparison page, while an empty name is an error, as it would
  // give a link that leads nowhere.
  if (boxplots_html != nullptr && boxplots_html[0] == '\0')
    throw AnalyzerException("Analyzer", MENU_METHOD, __LINE__, 1, "boxplots_html");
  require_text(html_output_name, MENU_METHOD, "html_output_name", __LINE__);
  if (resource_path == nullptr)
    throw AnalyzerException("Analyzer", MENU_METHOD, __LINE__, 0, "resource_path");

  HtmlOutput out(html_output_name, MENU_METHOD);
  out.open();
  out.write(XHTML_TRANSITIONAL_DOCTYPE);
  out.write(XHTML_HTML_START);
  out.write("<head><title>" TALVENOR_BANNER "</title><style type = \"text/css\">\n");
  // The style sheet is copied into the page itself, so the finished menu does not need the
  // resource directory.
  out.copy_resource(resource_path, "menu_style.css");
  out.write("</style></head><body><div class = \"panel\"><div class = \"menu\">");
  out.write("<h1>File</h1><hr />");
  for (size_t i = 0; i < gwa_file_names.size(); ++i) {
    out.write("<a href = \"");
    out.write(link_prefix(html_report_paths[i], separator));
    out.write_escaped(html_report_paths[i]);
    out.write("\" target = \"trait\">");
    out.write_escaped(gwa_file_names[i]);
    out.write("</a><br />");
  }
  out.write("<hr />");
  if (boxplots_html != nullptr) {
    out.write("<a href = \"");
    out.write(link_prefix(boxplots_html, separator));
    out.write_escaped(boxplots_html);
    out.write("\" target = \"trait\">Between-Study Comparisons</a><br />");
  }
  out.write("</div></div></body></html>");
  out.close();
}

void write_frameset_page(const char* menu_html, const char* html_output_name,
                         const char* first_frame_html, char separator) {
  require_text(menu_html, FRAMESET_METHOD, "menu_html", __LINE__);
  require_text(html_output_name, FRAMESET_METHOD, "html_output_name", __LINE__);
  require_text(first_frame_html, FRAMESET_METHOD, "first_frame_html", __LINE__);

  HtmlOutput out(html_output_name, FRAMESET_METHOD);
  out.open();
  out.write(XHTML_FRAMESET_DOCTYPE);
  out.write("\n");
  out.write(XHTML_HTML_START);
  out.write("<head><title>" TALVENOR_BANNER "</title></head>");
  // The menu column is 240 pixels wide and the report takes the rest. The menu name is written
  // without link_prefix, so it is meant to be a relative name.
  out.write("<frameset cols = \"240, *\"><frame src=\"");
  out.write_escaped(menu_html);
  out.write("\" noresize=\"noresize\" scrolling=\"no\" frameborder=\"0\" marginwidth=\"0\" />");
  out.write("<frame src=\"");
  out.write(link_prefix(first_frame_html, separator));
  out.write_escaped(first_frame_html);
  // The frame name must match the target of the menu links, or a click would not load the report
  // into this frame.
  out.write("\" name=\"trait\" noresize=\"noresize\" scrolling=\"auto\" frameborder=\"0\" "
            "marginwidth=\"0px\" />");
  out.write("</frameset></html>");
  // Only close finishes the page. If a write throws before it, the HtmlOutput destructor abandons
  // the pending file.
  out.close();
}
