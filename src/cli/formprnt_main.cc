#include "cli/formprnt_main.h"

#include "cli/fatal_error.h"

namespace {
// "定型印刷ツール for FORMPRNT  V02L01\n" and the line break of the line write.
constexpr std::string_view title_line =
    "\x92\xe8\x8c^\x88\xf3\x8d\xfc\x83" "c\x81[\x83\x8b for FORMPRNT  V02L01\n\n";
}  // namespace

int formprnt_main(const std::vector<std::string>& args, const Environment& env, Console& console) {
  (void)args;
  (void)env;
  try {
    console_text(console, title_line);
    bad_option(console);  // the command line is not read yet
  } catch (const RunEnd& end) {
    console_flush(console);
    return end.status;
  }
}
