// When the progress line of a long pass appears, is redrawn and what it says.
#include "progress.h"

#include <cmath>
#include <cstdio>

ProgressMeter::ProgressMeter(const char* label_text, int64_t total, double start_time,
                             int console_width, double first_delay, double redraw_interval)
    : label(label_text != nullptr ? label_text : ""),
      total_bytes(total > 0 ? total : 0),
      start(start_time),
      width(console_width >= 20 ? console_width : 20),
      delay(first_delay),
      interval(redraw_interval) {}

bool ProgressMeter::update(int64_t bytes_done, uint64_t lines_done, double now,
                           std::string* text) {
  const double elapsed = now - start;
  if (elapsed < delay) return false;
  if (drawn_once && now - last_drawn < interval) return false;
  double percent = -1.0;
  double seconds_left = -1.0;
  if (total_bytes > 0 && bytes_done > 0) {
    // a gzip stream reads ahead of the lines handed out: never past 100
    const double fraction = std::fmin(1.0, (double)bytes_done / (double)total_bytes);
    percent = 100.0 * fraction;
    seconds_left = elapsed * (1.0 - fraction) / fraction;
  }
  const double rate = elapsed > 0.0 ? (double)lines_done / elapsed : 0.0;
  *text = format_line(label, percent, lines_done, rate, seconds_left, width);
  drawn_once = true;
  last_drawn = now;
  return true;
}

std::string ProgressMeter::format_count(uint64_t count) {
  if (count < 10000) return std::to_string(count);
  // three significant digits: 12.3k, 123k, 1.23M
  static const char* const units[] = {"k", "M", "G", "T"};
  double value = (double)count;
  int unit = -1;
  while (value >= 999.5 && unit < 3) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
  std::snprintf(text, sizeof text, "%.*f%s", decimals, value, units[unit]);
  return text;
}

std::string ProgressMeter::format_duration(double seconds) {
  char text[32];
  // rounded up: "0 s left" would be said while work remains
  const long total = (long)std::ceil(seconds < 0.0 ? 0.0 : seconds);
  if (total < 60) {
    std::snprintf(text, sizeof text, "%ld s", total);
  } else if (total < 3600) {
    std::snprintf(text, sizeof text, "%ld min %02ld s", total / 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld h %02ld min", total / 3600, (total % 3600) / 60);
  }
  return text;
}

std::string ProgressMeter::format_line(const std::string& label, double percent,
                                       uint64_t lines, double lines_per_second,
                                       double seconds_left, int width) {
  std::string facts;
  if (percent >= 0.0) {
    char figure[16];
    std::snprintf(figure, sizeof figure, "%d%%, ", (int)std::floor(percent));
    facts += figure;
  }
  facts += format_count(lines) + " lines, ";
  facts += format_count((uint64_t)std::llround(lines_per_second)) + " lines/s";
  if (seconds_left >= 0.0) facts += ", " + format_duration(seconds_left) + " left";
  // The line must stay shorter than the console, or the carriage return
  // that redraws it would land on a wrapped second line: a long path
  // gives way to the file's name, and a long name keeps its end.
  const std::string head = "talvenor: ";
  const size_t room = (size_t)width - 1;
  std::string shown = label;
  const size_t fixed = head.size() + 2 + facts.size();
  if (fixed + shown.size() > room) {
    const size_t slash = shown.find_last_of("/\\");
    if (slash != std::string::npos) shown = shown.substr(slash + 1);
  }
  if (fixed + shown.size() > room) {
    const size_t keep = room > fixed + 3 ? room - fixed - 3 : 0;
    std::string tail = keep > 0 ? shown.substr(shown.size() - keep) : "";
    // not from the middle of a UTF-8 character
    size_t first = 0;
    while (first < tail.size() && ((unsigned char)tail[first] & 0xC0) == 0x80) ++first;
    shown = tail.size() > first ? "..." + tail.substr(first) : "";
  }
  std::string line = head + shown + (shown.empty() ? "" : "  ") + facts;
  if (line.size() > room) line.resize(room);
  return line;
}
