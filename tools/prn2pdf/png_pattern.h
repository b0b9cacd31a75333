// The names of the PNG files: a printf-style pattern with at most one
// number in it, the sheet's.
#pragma once

#include <string>

// Checks a PNG file name pattern: literal text, "%%" for a percent sign and
// at most one conversion of the form %d, %Nd or %0Nd (N up to 2 digits).
// Returns an empty string, or what is wrong with it.
std::string check_png_pattern(const std::string& pattern);
// The pattern with its conversion filled in (check_png_pattern first).
std::string png_file_name(const std::string& pattern, long number);
bool png_pattern_has_number(const std::string& pattern);
