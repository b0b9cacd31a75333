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
const std::string bad_option_message = "FORMPRNT:" + test::sjis("起動オプションがおかしい");

std::string no_match_message(const std::string& pattern) {
  return "FORMPRNT:" + test::sjis("該当するファイルが無い (") + pattern + ")";
}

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

const CommandLineCase command_line_cases[] = {
    {"no_argument", {}, Ending::status_0},
    {"l_lower_case_lists_presets", {"l"}, Ending::status_0},
    {"lx_is_bad", {"lx"}, Ending::bad_option},
    {"l1_is_bad", {"L1"}, Ending::bad_option},
    {"ox_shows_options", {"Ox"}, Ending::status_0},
    {"u99_shows_history", {"U99"}, Ending::status_0},
    {"o_lower_case", {"o", "-Q"}, Ending::status_0},
    {"l_reads_nothing_after_it", {"L", "-I999", "*.TXT"}, Ending::status_0},
    {"empty_function_word", {""}, Ending::bad_option},
    {"unknown_function", {"Q"}, Ending::bad_option},
    {"option_as_function_word", {"-R2"}, Ending::bad_option},
    {"p10_is_bad", {"P10"}, Ending::bad_option},
    {"p_minus_1_is_bad", {"P-1"}, Ending::bad_option},
    {"p_plus_1_is_bad", {"P+1"}, Ending::bad_option},
    {"c09_selects_preset_9", {"C09"}, Ending::status_0},
    {"c_lower_case", {"c"}, Ending::status_0},
    {"hyphen_alone", {"P", "-"}, Ending::bad_option},
    {"q_option", {"P", "-Q"}, Ending::bad_option},
    {"digit_3_option", {"P", "-3"}, Ending::bad_option},
    {"digit_0_option", {"P", "-0"}, Ending::bad_option},
    {"c5_lower_case", {"C", "-c5"}, Ending::status_0},
    {"empty_values", {"C", "-C", "-I", "-H", "-S", "-G"}, Ending::status_0},
    {"c0_is_bad", {"C", "-C0"}, Ending::bad_option},
    {"c1000_is_bad", {"C", "-C1000"}, Ending::bad_option},
    {"c65537_is_bad", {"C", "-C65537"}, Ending::bad_option},
    {"c007", {"C", "-C007"}, Ending::status_0},
    {"x601_is_bad", {"C", "-X601"}, Ending::bad_option},
    {"x600", {"C", "-X600"}, Ending::status_0},
    {"i100_is_bad_after_the_last_argument", {"C", "-I100"}, Ending::bad_option},
    {"missing_file_reported_before_size",
     {"P5", "-I100", "NOFILE.TXT"},
     Ending::no_match,
     "NOFILE.TXT"},
    {"n_with_tail", {"C", "-Nxyz", "-12"}, Ending::status_0},
    {"f_alone", {"C", "-F"}, Ending::status_0},
    {"ffac", {"C", "-Ffac"}, Ending::status_0},
    {"fx_is_bad", {"C", "-FX"}, Ending::bad_option},
    {"a4t_lower_case", {"C", "-a4t"}, Ending::status_0},
    {"postcard_landscape", {"C", "-PL"}, Ending::status_0},
    {"a4_without_orientation", {"C", "-A4"}, Ending::bad_option},
    {"a6t_is_bad", {"C", "-A6T"}, Ending::bad_option},
    {"a4tx_is_bad", {"C", "-A4TX"}, Ending::bad_option},
    {"p_without_orientation", {"C", "-P"}, Ending::bad_option},
    {"px_is_bad", {"C", "-PX"}, Ending::bad_option},
    {"slash_begins_a_pattern", {"C", "/X601"}, Ending::no_match, "/X601"},
    {"matching_pattern", {"C", "*.TXT"}, Ending::status_0},
    {"no_match_for_c", {"C", "*.DOC"}, Ending::no_match, "*.DOC"},
    {"no_match_for_m", {"M", "NOFILE.TXT"}, Ending::no_match, "NOFILE.TXT"},
    {"no_match_for_p", {"P", "NOFILE.TXT"}, Ending::no_match, "NOFILE.TXT"},
    {"hidden_file_is_no_match", {"C", ".HIDDEN.TXT"}, Ending::no_match, ".HIDDEN.TXT"},
    {"directory_is_no_match", {"C", "sub"}, Ending::no_match, "sub"},
    {"bad_option_before_missing_file", {"P", "-Q", "NOFILE.TXT"}, Ending::bad_option},
    {"missing_file_before_bad_option", {"P", "NOFILE.TXT", "-Q"}, Ending::no_match, "NOFILE.TXT"},
    {"drive_alone_matches_nothing", {"C", "A:A.TXT"}, Ending::no_match, "A:A.TXT"},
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

TEST(CommandLineE2e, LongUnmatchedPatternIsReportedWhole) {
  test::TempDir dir;
  std::string pattern;
  while (pattern.size() < 10000)
    pattern +=
        "\x83\x5c"
        "dir\\";
  pattern += "*.TXT";
  const test::RunResult run = test::run_formprnt(dir, {"P", pattern});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(test::same_bytes(title + no_match_message(pattern), run.out));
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
