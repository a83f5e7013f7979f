// The progress line of a long pass over one input file: when it appears,
// how often it is redrawn and what it says. Pure logic on given times (in
// seconds) so that it can be tested without a clock or a console; the host
// draws the text (progress_begin/update/end in platform.h).
#ifndef TALVENOR_BASE_PROGRESS_H
#define TALVENOR_BASE_PROGRESS_H

#include <cstdint>
#include <string>

class ProgressMeter {
 public:
  // The line waits `delay` seconds before its first drawing (short passes
  // stay silent) and is redrawn at most every `interval` seconds.
  static constexpr double DEFAULT_DELAY = 2.0;
  static constexpr double DEFAULT_INTERVAL = 0.25;

  // label: the file's name; total_bytes: its size on disk, 0 when unknown;
  // width: the console width, which the line never reaches.
  ProgressMeter(const char* label, int64_t total_bytes, double start, int width = 80,
                double delay = DEFAULT_DELAY, double interval = DEFAULT_INTERVAL);

  // Whether the line is due at `now`; when it is, `text` receives it.
  bool update(int64_t bytes_done, uint64_t lines_done, double now, std::string* text);
  bool drawn() const { return drawn_once; }
  int get_width() const { return width; }

  // "talvenor: name  42%, 1.23M lines, 310k lines/s, 12 s left"; a negative
  // percent or seconds_left is left out (size unknown, too early to tell).
  static std::string format_line(const std::string& label, double percent, uint64_t lines,
                                 double lines_per_second, double seconds_left, int width);
  // "12 s", "4 min 05 s", "2 h 03 min".
  static std::string format_duration(double seconds);
  // Three significant digits past 9999: "8191", "12.3k", "1.23M".
  static std::string format_count(uint64_t count);

 private:
  std::string label;
  int64_t total_bytes;
  double start;
  int width;
  double delay;
  double interval;
  double last_drawn = 0.0;
  bool drawn_once = false;
};

#endif
