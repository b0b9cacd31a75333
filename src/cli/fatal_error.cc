/*
 * Ends a run on an error: the message is printed first, then its reason, and a thrown RunEnd
 * holding 1 unwinds to whoever catches it.
 */
#include "cli/fatal_error.h"

#include "layout/run_messages.h"

namespace {
// "起動オプションがおかしい"
constexpr std::string_view bad_option_text =
    "\x8b\x4e\x93\xae\x83\x49\x83\x76\x83\x56\x83\x87\x83\x93\x82\xaa\x82\xa8\x82\xa9\x82\xb5\x82\xa2";
}  // namespace

void fatal_error(Console& console, std::string_view message, std::string_view reason) {
  print_fatal_message(console, message);
  console_reason(console, reason);
  throw RunEnd{1};
}

void fatal_error_with_arg(Console& console, std::string_view before, std::string_view arg,
                          std::string_view after, std::string_view reason) {
  print_fatal_message(console, before, arg, after);
  console_reason(console, reason);
  throw RunEnd{1};
}

// Does not return, as fatal_error() throws; parse_number() relies on that to stop at a bad digit.
void bad_option(Console& console, std::string_view reason) {
  fatal_error(console, bad_option_text, reason);
}
