// The command line: the function word, the options into PrintSettings and
// the file patterns into the file list, with the character-size test after
// the last argument. A bad argument ends the run through bad_option or the
// message for a pattern without a match; the screens are the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_list.h"
#include "layout/print_settings.h"
#include "platform/console.h"

// A decimal digit string from low to high; empty gives low. Anything else
// (a sign, a blank, a letter, a value out of range however long) is a bad
// option, its reason "'ARGUMENT': WHAT are LOW to HIGH" (the text itself
// when no argument is given).
int16_t parse_number(Console& console, std::string_view text, int16_t low, int16_t high,
                     std::string_view argument = {}, std::string_view what = "values");

// Only a-z are folded; digits and the bytes of double-byte characters stay.
char fold_case(char byte);

// The first argument. For C, M and P the preset number after the letter is
// applied to settings; L must stand alone; O and U ignore what follows.
Function read_function_word(Console& console, std::string_view word, PrintSettings& settings);

// A file pattern added to files; one without a match ends the run with
// "該当するファイルが無い (%s)" and the reason (no_match_reason). "-" is
// standard input, listed where it stands.
void read_pattern(Console& console, std::string_view pattern, FileList& files);

// One argument after the function word: an option (it begins with '-' and
// is not "-" alone) into
// settings, anything else a file pattern added to files. size_argument is
// the last -I read, for check_char_size.
void read_argument(Console& console, std::string_view argument, PrintSettings& settings,
                   FileList& files, std::string& size_argument);

// A char_size outside the twelve sizes of the printer is a bad option;
// size_argument is the -I that set it.
void check_char_size(Console& console, const PrintSettings& settings,
                     std::string_view size_argument);

// What the arguments before "--" ask of the run besides the function word
// and its options: --help and --version (the first of them counts), and
// --printer DEST or --printer=DEST, which names the printer as
// FORMPRNT_PRN does (the last one counts). args keeps every other
// argument, in order, "--" and what follows it included.
struct RunRequest {
  enum class Info : uint8_t { none, help, version } info = Info::none;
  std::string printer;  // "" when none is named
  std::vector<std::string> args;
};
// A --printer without its DEST, or with an empty one, is a bad option,
// unless --help or --version is asked for.
RunRequest read_run_request(Console& console, const std::vector<std::string>& args);

// The whole command line up to the layout: the function word, and for C, M
// and P the emptied file list, every further argument from left to right and
// the size test. The first argument that is exactly "--" ends the options:
// every argument after it is a pattern. args are the arguments after the
// program name (at least one).
Function read_command_line(Console& console, const std::vector<std::string>& args,
                           PrintSettings& settings, FileList& files);

// (columns * line_width * 2) * (lines_per_tier * tiers): both factors 16-bit
// products, then a 16 x 16 -> 32-bit product, as the report shows it.
int32_t chars_per_page(const PrintSettings& settings);
