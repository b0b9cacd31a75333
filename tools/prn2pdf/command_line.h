// The command line of prn2pdf: which stream, what to write and how to
// draw it. Reading it has no side effects, so tests can call it directly.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The pages --pages asks for: ranges of page numbers in the stream, each
// first..last (last may be open: to the end).
struct PageRange {
  long first = 1;
  long last = 0;  // open_end: to the last page
};
constexpr long open_end = -1;

struct PageSelection {
  std::vector<PageRange> ranges;  // empty: every page
  bool contains(long page) const;
  // The highest page number a range names (its first for an open range),
  // 0 without ranges.
  long highest() const;
};

struct CommandLine {
  std::string stream_path;  // "" or "-": standard input
  std::string output_path;  // -o; "" means STREAM.pdf, or standard output for standard input
  std::string png_pattern;  // --png; printf-style, one %d for the sheet number
  int dpi = 100;            // --dpi, for PNG pages
  bool mono = false;        // --mono: PNG pages of 1 bit a pixel
  std::string font_family;  // --font; "" means the default family
  std::string font_file;    // --font-file
  bool plain_box = false;   // --plain-box
  bool glyphs = false;      // --glyphs
  bool copies = false;      // --copies
  PageSelection pages;      // --pages
  int jobs = 0;             // -j, --jobs: threads that draw PNG pages; 0: one per processor
  bool help = false;        // --help
  bool version = false;     // --version
};

// Reads args (without the program name). Returns an empty string, or what
// is wrong with them.
std::string parse_command_line(const std::vector<std::string>& args, CommandLine& line);

// Reads a --pages list: "1-3,7", "5-" (to the end). Returns an empty
// string, or what is wrong with it.
std::string parse_page_list(const std::string& list, PageSelection& pages);

std::string usage_text();
