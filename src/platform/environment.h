// What the program takes from its environment, read once by main.
// Nothing below the entry point calls getenv or looks at the locale.
#pragma once

#include <string>

struct Environment {
  std::string printer_path = "prn";         // FORMPRNT_PRN when set and not empty
  std::string command_interpreter = "command.com";  // COMSPEC when set and not empty
  bool utf8_locale = false;                  // nl_langinfo(CODESET) is UTF-8
  // Rows of the page image that can be allocated before an allocation fails;
  // negative means no limit. A test seam: main always leaves it negative.
  int row_allocation_limit = -1;
};

// Reads FORMPRNT_PRN, COMSPEC and the locale (after setlocale(LC_CTYPE, "")).
Environment read_environment();
