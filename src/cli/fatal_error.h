// An abort deep in reading the command line: the message goes to the
// console (print_fatal_message), the reason behind it to standard error
// (console_reason), and a RunEnd unwinds to formprnt_main, which returns
// its status. A run that finishes, well or not, returns its status
// instead; nothing under src/ calls exit.
#pragma once

#include <string_view>

#include "platform/console.h"

struct RunEnd {
  int status;
};

// Writes "FORMPRNT:" and the message, without a line break, then the
// reason as a "formprnt: " line on standard error; status 1.
[[noreturn]] void fatal_error(Console& console, std::string_view message, std::string_view reason);
// The same for a message that embeds an outside argument (a pattern, a path).
[[noreturn]] void fatal_error_with_arg(Console& console, std::string_view before,
                                       std::string_view arg, std::string_view after,
                                       std::string_view reason);
// fatal_error with "起動オプションがおかしい" and the reason: the argument
// and the rule it breaks.
[[noreturn]] void bad_option(Console& console, std::string_view reason);
