// The command line through the built binary: console bytes and exit status.
// Screens, the report and the print run are checked by their own tests;
// here a run that reaches them is only checked for its status and for the
// absence of an error message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using test::title;
using test::bad_option_message;
using test::no_match_message;

enum class Ending {
  bad_option,  // title, then the bad-option message; status 1
  no_match,    // title, then the message naming no_match_pattern; status 1
  status_0,    // a screen or the report: status 0 and no error message
};

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  Ending ending;
  const char* no_match_pattern = "";
};

// Every bad option and every setting is read in-process
// (tests/cli/command_line_test.cc); these rows prove the wiring: the
// screens, the report, each kind of fatal message, and patterns that meet
// the file system.
const CommandLineCase command_line_cases[] = {
    {"no_argument", {}, Ending::status_0},
    {"l_lower_case_lists_presets", {"l"}, Ending::status_0},
    {"o_reads_nothing_after_it", {"o", "-Q"}, Ending::status_0},
    {"u99_shows_history", {"U99"}, Ending::status_0},
    {"c_lower_case_reports", {"c"}, Ending::status_0},
    {"matching_pattern", {"C", "*.TXT"}, Ending::status_0},
    {"unknown_function", {"Q"}, Ending::bad_option},
    {"bad_option", {"P", "-Q"}, Ending::bad_option},
    {"i100_is_bad_after_the_last_argument", {"C", "-I100"}, Ending::bad_option},
    {"no_match_for_p", {"P", "NOFILE.TXT"}, Ending::no_match, "NOFILE.TXT"},
    {"slash_begins_a_pattern", {"C", "/X601"}, Ending::no_match, "/X601"},
    {"hidden_file_is_no_match", {"C", ".HIDDEN.TXT"}, Ending::no_match, ".HIDDEN.TXT"},
    {"directory_is_no_match", {"C", "sub"}, Ending::no_match, "sub"},
    {"sjis_pattern_is_kept_raw", {"C", "\x83\x5c\\*.C"}, Ending::no_match, "\x83\x5c\\*.C"},
};

}  // namespace

TEST(CommandLineE2e, ConsoleBytesAndStatusOfEachCommandLine) {
  test::TempDir dir;
  dir.write("A.TXT", "a\n");
  dir.write("b.txt", "b\n");
  dir.write(".hidden.txt", "h\n");
  dir.mkdir("sub");
  for (const CommandLineCase& c : command_line_cases) {
    SCOPED_TRACE(c.name);
    const test::RunResult run = test::run_formprnt(dir, c.args);
    EXPECT_EQ(run.err, "");
    switch (c.ending) {
      case Ending::bad_option:
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(test::same_bytes(title + bad_option_message, run.out));
        break;
      case Ending::no_match:
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(test::same_bytes(title + no_match_message(c.no_match_pattern), run.out));
        break;
      case Ending::status_0:
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind(title, 0), 0u) << test::escaped(run.out);
        EXPECT_EQ(run.out.find("FORMPRNT:"), std::string::npos) << test::escaped(run.out);
        break;
    }
  }
}

TEST(CommandLineE2e, SeventeenthDirectoryFailsButRepeatedDirectoriesDoNot) {
  test::TempDir dir;
  std::vector<std::string> sixteen{"C"};
  for (int i = 0; i < 17; ++i) {
    dir.write(std::string("d").append(std::to_string(i)) + "/f.txt", "");
    if (i < 16) sixteen.push_back(std::string("d").append(std::to_string(i)) + "/f.txt");
  }
  EXPECT_EQ(test::run_formprnt(dir, sixteen).status, 0);

  std::vector<std::string> seventeen = sixteen;
  seventeen.push_back("d16/f.txt");
  const test::RunResult failed = test::run_formprnt(dir, seventeen);
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(test::same_bytes(title + no_match_message("d16/f.txt"), failed.out));

  // What a shell makes of "C d3/* d3/* ...": one directory, many patterns.
  std::vector<std::string> repeated = sixteen;
  for (int i = 0; i < 40; ++i) repeated.push_back("d3/f.txt");
  EXPECT_EQ(test::run_formprnt(dir, repeated).status, 0);
}

TEST(CommandLineE2e, TwoHundredFiftySeventhFileFails) {
  test::TempDir dir;
  std::vector<std::string> args{"C"};
  for (int i = 0; i < 257; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    dir.write(name, "");
    args.push_back(name);
  }
  const test::RunResult failed = test::run_formprnt(dir, args);
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(test::same_bytes(title + no_match_message("f256.txt"), failed.out));
  args.pop_back();
  EXPECT_EQ(test::run_formprnt(dir, args).status, 0);
}

TEST(CommandLineE2e, Utf8LocaleConvertsOwnTextButNotThePattern) {
  test::TempDir dir;
  const std::string pattern = "\x83\x5c\\\xe3\x83\x86.TXT";  // Shift-JIS, then UTF-8 bytes
  test::RunOptions options;
  options.env = {{"LC_ALL", "C.UTF-8"}};
  const test::RunResult run = test::run_formprnt(dir, {"C", pattern}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(
      test::same_bytes("定型印刷ツール for FORMPRNT  V02L01\n\n"
                       "FORMPRNT:該当するファイルが無い (" +
                           pattern + ")",
                       run.out));
}
