// The command line of prn2pdf: which stream, what to write and how to
// draw it. Reading it has no side effects, so tests can call it directly.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CommandLine {
  std::string stream_path;  // "" or "-": standard input
  std::string output_path;  // -o; "" means STREAM.pdf, or standard output for standard input
  std::string png_pattern;  // --png; printf-style, one %d for the sheet number
  int dpi = 100;            // --dpi, for PNG pages
  std::string font_family;  // --font; "" means the default family
  std::string font_file;    // --font-file
  bool plain_box = false;   // --plain-box
  bool glyphs = false;      // --glyphs
  bool copies = false;      // --copies
  bool help = false;        // --help
  bool version = false;     // --version
};

// Reads args (without the program name). Returns an empty string, or what
// is wrong with them.
std::string parse_command_line(const std::vector<std::string>& args, CommandLine& line);

// Checks a PNG file name pattern: literal text, "%%" for a percent sign and
// at most one conversion of the form %d, %Nd or %0Nd (N up to 2 digits).
// Returns an empty string, or what is wrong with it.
std::string check_png_pattern(const std::string& pattern);
// The pattern with its conversion filled in (check_png_pattern first).
std::string png_file_name(const std::string& pattern, long number);
bool png_pattern_has_number(const std::string& pattern);

std::string usage_text();
