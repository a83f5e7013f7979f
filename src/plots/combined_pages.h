// The pages that tie several per-file reports together: "main.html" (menu
// frame and report frame), "menu.html" and the between-study "boxplots.html".
// All failures are AnalyzerExceptions.
#ifndef TALVENOR_PLOTS_COMBINED_PAGES_H
#define TALVENOR_PLOTS_COMBINED_PAGES_H

#include <vector>

// Writes boxplots.html (only with at least one image name), menu.html and
// main.html in the working directory; the right frame shows the first report.
void write_main_page(std::vector<const char*>& gwa_file_names,
                     std::vector<const char*>& html_report_paths,
                     std::vector<const char*>& boxplot_names, const char* resource_path,
                     char separator);
void write_boxplots_page(std::vector<const char*>& boxplot_names, const char* html_output_name,
                         const char* resource_path);
// `boxplots_html` may be nullptr (no between-study page).
void write_menu_page(std::vector<const char*>& gwa_file_names,
                     std::vector<const char*>& html_report_paths, const char* boxplots_html,
                     const char* html_output_name, const char* resource_path, char separator);
void write_frameset_page(const char* menu_html, const char* html_output_name,
                         const char* first_frame_html, char separator);

#endif
