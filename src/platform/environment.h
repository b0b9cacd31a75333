// What the program takes from its environment, read once by main.
// Nothing below the entry point calls getenv or looks at the locale.
#pragma once

#include <string>
#include <string_view>

#include "platform/command_interpreter.h"

struct Environment {
  std::string printer_path = "prn";         // FORMPRNT_PRN when set and not empty
  std::string command_interpreter = "command.com";  // COMSPEC when set and not empty
  // Where a bare interpreter name is looked up: PATH when set, else the
  // system's default (command_interpreter.h). Only its absolute entries count.
  std::string search_path{default_search_path};
  // nl_langinfo(CODESET) is UTF-8, or the locale is not installed and its
  // name says UTF-8 (locale_name_says_utf8)
  bool utf8_locale = false;
  // Rows of the page image that can be allocated before an allocation fails;
  // negative means no limit. A test seam: main always leaves it negative.
  int row_allocation_limit = -1;
};

// Reads FORMPRNT_PRN, COMSPEC, PATH and the locale (after setlocale(LC_CTYPE, "")).
// When setlocale fails (the locale is named but not installed, as in many
// containers), the name decides: the first of LC_ALL, LC_CTYPE and LANG
// that is set and not empty.
Environment read_environment();

// True when the codeset of a locale name (after its '.', before any '@')
// reads "utf8" once its letters are lowered and every byte that is no
// letter or digit is dropped: "ja_JP.UTF-8", "en_US.utf8@euro".
bool locale_name_says_utf8(std::string_view name);
