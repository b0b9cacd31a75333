// The command line through the built binary: console bytes, the reason on
// standard error and the exit status, exactly. Screens, the report and the
// print run are checked by their own tests; here a run that reaches them
// is only checked for its status and for the absence of an error message.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using test::bad_option_message;
using test::no_match_message;
using test::title;

// The files every row's folder holds.
void write_folder(const test::TempDir& dir) {
  // Several rows rest on what the folder lacks as much as on what it holds, so check both tables
  // before adding a name here.
  dir.write("A.TXT", "a\n");
  dir.write("b.txt", "b\n");
  // Reached by the pattern ".HIDDEN.TXT", which has no wildcard and differs from this name only in
  // case.
  dir.write(".hidden.txt", "h\n");
  // The one name that ".b*" could fit. A file such as "b.txt" has no leading dot, so the row gets
  // the reason about hidden names and not the plain "no file matches".
  dir.write(".bashrc", "alias ll='ls -l'\n");
  // "s*" must find this directory and nothing else: a regular file beginning with s would turn the
  // directories_only row into a run that succeeds.
  dir.mkdir("sub");
  dir.mkdir("empty");
  // No one ever writes to this FIFO, so a program that opened it to read would block. The row
  // expects it to be refused by its type.
  EXPECT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0);
  // The target gone.txt must stay absent, or the link would lead somewhere and the broken_link row
  // would lose its reason.
  EXPECT_EQ(symlink("gone.txt", dir.file("dangling.txt").c_str()), 0);
}

// One run and its exact output. The name serves only to mark the row in a failed check; out and
// err are compared byte for byte, so a reworded message has to be changed here too.
struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;  // after the title line
  // The whole of standard error, with the "formprnt: " prefix and the closing newline.
  std::string err;
};

// Every way the command line ends with status 1, each with its reason.
const std::vector<FailureCase> failure_cases = {
    {"unknown_function", {"Q"}, bad_option_message,
     "formprnt: unknown function 'Q': the functions are P, M and C with a preset 0 to 9, L, O "
     "and U\n"},
    {"empty_function", {""}, bad_option_message,
     "formprnt: unknown function '': the functions are P, M and C with a preset 0 to 9, L, O "
     "and U\n"},
    {"l_with_a_number", {"L1"}, bad_option_message, "formprnt: 'L1': L takes nothing after it\n"},
    {"preset_out_of_range", {"P10"}, bad_option_message, "formprnt: 'P10': presets are 0 to 9\n"},
    {"unknown_option_letter", {"P", "-Q"}, bad_option_message, "formprnt: invalid option '-Q'\n"},
    {"unknown_long_option", {"P", "--colour"}, bad_option_message,
     "formprnt: invalid option '--colour'\n"},
    {"columns_out_of_range", {"P", "-R11", "x.c"}, bad_option_message,
     "formprnt: '-R11': columns are 1 to 10\n"},
    {"copies_not_a_number", {"C", "-Cx"}, bad_option_message,
     "formprnt: '-Cx': copies are 1 to 999\n"},
    {"line_width_out_of_range", {"C", "-X601"}, bad_option_message,
     "formprnt: '-X601': half-width characters per line are 0 to 600\n"},
    {"sort_order_out_of_range", {"C", "-S3"}, bad_option_message,
     "formprnt: '-S3': sort orders are 0 to 2\n"},
    {"size_not_of_the_printer", {"C", "-I100"}, bad_option_message,
     "formprnt: '-I100': character sizes are 35, 45, 50, 60, 70, 90, 105, 120, 140, 180, 210 and "
     "240\n"},
    {"break_letter", {"C", "-FX"}, bad_option_message,
     "formprnt: '-FX': -F takes the letters A, C and F\n"},
    {"paper", {"C", "-A6T"}, bad_option_message,
     "formprnt: '-A6T': paper is -A4, -A5, -B4, -B5 or -P, then T or P (portrait) or Y or L "
     "(landscape)\n"},
    {"printer_without_destination", {"P", "A.TXT", "--printer"}, bad_option_message,
     "formprnt: '--printer' needs a printer after it\n"},
    {"printer_empty", {"P", "--printer=", "A.TXT"}, bad_option_message,
     "formprnt: '--printer=': the printer name is empty\n"},
    {"no_such_file", {"P", "NOFILE.TXT"}, no_match_message("NOFILE.TXT"),
     "formprnt: NOFILE.TXT: no such file\n"},
    {"wildcard_without_match", {"P", "*.xyz"}, no_match_message("*.xyz"),
     "formprnt: *.xyz: no file matches\n"},
    {"directory", {"C", "sub"}, no_match_message("sub"), "formprnt: sub: is a directory\n"},
    {"directories_only", {"C", "s*"}, no_match_message("s*"),
     "formprnt: s*: matches no regular file\n"},
    {"fifo", {"C", "fifo"}, no_match_message("fifo"),
     "formprnt: fifo: is a FIFO, not a regular file\n"},
    {"device", {"C", "zero"}, no_match_message("zero"),
     "formprnt: zero: is a device, not a regular file\n"},
    {"broken_link", {"C", "dangling.txt"}, no_match_message("dangling.txt"),
     "formprnt: dangling.txt: is a symbolic link to nothing\n"},
    {"hidden_names_under_a_wildcard", {"P", ".b*"}, no_match_message(".b*"),
     "formprnt: .b*: matches only names beginning with '.', which a wildcard never matches; "
     "give such a name in full\n"},
    {"missing_directory", {"P", "nodir/*.c"}, no_match_message("nodir/*.c"),
     "formprnt: nodir/*.c: cannot read the directory nodir/: No such file or directory\n"},
    {"empty_directory", {"P", "empty/*"}, no_match_message("empty/*"),
     "formprnt: empty/*: no file matches\n"},
    {"drive_without_directory", {"C", "A:A.TXT"}, no_match_message("A:A.TXT"),
     "formprnt: A:A.TXT: a drive without a directory names no file here\n"},
    {"slash_begins_a_pattern", {"C", "/X601"}, no_match_message("/X601"),
     "formprnt: /X601: no such file\n"},
    {"sjis_pattern_is_kept_raw", {"C", "\x83\x5c\\*.C"}, no_match_message("\x83\x5c\\*.C"),
     "formprnt: \x83\x5c\\*.C: cannot read the directory \x83\x5c\\: No such file or directory\n"},
    {"after_double_hyphen_an_option_is_a_pattern", {"P", "--", "-R3"}, no_match_message("-R3"),
     "formprnt: -R3: no such file\n"},
    {"bad_printer_after_double_hyphen_is_a_pattern", {"C", "--", "--printer"},
     no_match_message("--printer"), "formprnt: --printer: no such file\n"},
};

// No expected text here: these runs reach screens or reports, so the test looks only at the
// status, an empty standard error, the title at the start and the absence of a console error.
struct SuccessCase {
  const char* name;
  std::vector<std::string> args;
};

// Some rows are the counterparts of failures above: "-Q" is refused after P but ignored after o,
// and .bashrc is found by its full name though ".b*" does not reach it.
const SuccessCase success_cases[] = {
    {"no_argument", {}},
    {"l_lower_case_lists_presets", {"l"}},
    {"o_reads_nothing_after_it", {"o", "-Q"}},
    {"u99_shows_history", {"U99"}},
    {"c_lower_case_reports", {"c"}},
    {"matching_pattern", {"C", "*.TXT"}},
    {"hidden_file_by_its_exact_name", {"C", ".bashrc"}},
    {"hidden_file_name_folds_like_any_other", {"C", ".HIDDEN.TXT"}},
    {"printer_option_anywhere_before_the_double_hyphen", {"--printer", "p2", "C", "*.TXT"}},
};

// The file passes through test::sjis because the program writes its own text in Shift-JIS unless
// the locale is a UTF-8 one, and the comparison is on raw bytes.
std::string golden_screen(const std::string& name) {
  return test::sjis(
      test::read_file(std::string(FORMPRNT_SOURCE_DIR) + "/tests/golden/screens/" + name));
}

}  // namespace

// All rows share one folder, so a run that changed it would show in the rows after it.
TEST(CommandLineE2e, EveryFailureSaysWhyOnStandardError) {
  test::TempDir dir;
  write_folder(dir);
  for (const FailureCase& c : failure_cases) {
    SCOPED_TRACE(c.name);
    const test::RunResult run = test::run_formprnt(dir, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(test::same_bytes(title + c.out, run.out));
    EXPECT_TRUE(test::same_bytes(c.err, run.err));
  }
  // Checked once after the loop: it proves that no row printed anything, but a failure here does
  // not tell which row did. A printer file that was never made reads as "" as well.
  EXPECT_EQ(dir.read("prn"), "");
}

TEST(CommandLineE2e, RunsThatEndWellWriteNothingOnStandardError) {
  test::TempDir dir;
  write_folder(dir);
  for (const SuccessCase& c : success_cases) {
    SCOPED_TRACE(c.name);
    const test::RunResult run = test::run_formprnt(dir, c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Searching backwards from position 0 can match only at position 0, so this asks whether the
    // output begins with the title.
    EXPECT_EQ(run.out.rfind(title, 0), 0u) << test::escaped(run.out);
    // Console errors begin with "FORMPRNT:", as in the message for a pattern without a match. The
    // title has the name too, but with spaces and no colon after it, so it does not trip this
    // check.
    EXPECT_EQ(run.out.find("FORMPRNT:"), std::string::npos) << test::escaped(run.out);
  }
}

TEST(CommandLineE2e, HelpAndVersion) {
  test::TempDir dir;
  write_folder(dir);
  // The options screen as --help shows it: without its key wait.
  std::string options = golden_screen("options_screen.txt");
  // The newline in front belongs to the prompt: it is erased with it, or the expected help would
  // keep an empty line that --help does not write.
  const std::string prompt = test::sjis("\n何かキーを押して下さい\n");
  // Must come before the erase: with no match, find gives npos, and erase throws std::out_of_range
  // for a position past the end.
  ASSERT_NE(options.find(prompt), std::string::npos);
  options.erase(options.find(prompt), prompt.size());
  const std::string help = title + golden_screen("usage_screen.txt") + options;
  struct InfoCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  // The rows fix the precedence: --help beats a bad option on either side of it, and of --help and
  // --version the one given first decides.
  const InfoCase cases[] = {
      {"help_alone", {"--help"}, help},
      {"help_after_the_function", {"P", "-N", "--help"}, help},
      {"help_wins_over_a_bad_option", {"P", "-Q", "--help"}, help},
      {"help_wins_over_a_printer_without_destination", {"P", "--help", "--printer"}, help},
      {"first_of_help_and_version_decides", {"--version", "--help"}, title},
      {"version", {"--version"}, title},
      {"version_runs_nothing_else", {"P", "A.TXT", "--version"}, title},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::RunOptions options_of_run;
    options_of_run.timeout_seconds = 60;  // a key wait would hang the run
    const test::RunResult run = test::run_formprnt(dir, c.args, options_of_run);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(test::same_bytes(c.out, run.out));
    EXPECT_EQ(run.err, "");
  }
  // Two rows ask for P as well, one of them with a file that exists, so an empty printer file
  // shows that help and version stop the run before it prints.
  EXPECT_EQ(dir.read("prn"), "");
  // After "--" it is a pattern like any other.
  const test::RunResult pattern = test::run_formprnt(dir, {"C", "--", "--help"});
  EXPECT_EQ(pattern.status, 1);
  EXPECT_TRUE(test::same_bytes(title + no_match_message("--help"), pattern.out));
}

// With the function letter the run gets 341 arguments: 300 names in one folder, then 40 paths that
// share the name main.c and differ only in their folder.
TEST(CommandLineE2e, ThreeHundredNamesOfOneFolderAndFortyFoldersAreListed) {
  test::TempDir dir;
  std::vector<std::string> args{"C"};
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/f%03d.txt", i);
    dir.write(name, "");
    args.push_back(name);
  }
  for (int d = 0; d < 40; ++d) {
    char path[32];
    std::snprintf(path, sizeof path, "d%d/main.c", d);
    dir.write(path, "");
    args.push_back(path);
  }
  const test::RunResult run = test::run_formprnt(dir, args);
  // Naming files is not an error here: the status stays 0 and the warning goes to standard output,
  // not to standard error.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The report's warning that files were listed, as for any list.
  EXPECT_NE(run.out.find(test::sjis("【警告】:ファイル名リストは指定できません\n")), std::string::npos)
      << test::escaped(run.out);
}

TEST(CommandLineE2e, Utf8LocaleConvertsOwnTextButNotThePattern) {
  test::TempDir dir;
  // As a whole this is not valid UTF-8, since it begins with 0x83, a continuation byte. A program
  // that converted the pattern along with its own text could not give these bytes back unchanged.
  const std::string pattern = "\x83\x5c\\\xe3\x83\x86.TXT";  // Shift-JIS, then UTF-8 bytes
  test::RunOptions options;
  options.env = {{"LC_ALL", "C.UTF-8"}};
  const test::RunResult run = test::run_formprnt(dir, {"C", pattern}, options);
  EXPECT_EQ(run.status, 1);
  // The expected text is given without test::sjis, as the program's own words come out in UTF-8
  // under this locale. Only the pattern between the parentheses keeps its mixed bytes.
  EXPECT_TRUE(
      test::same_bytes("定型印刷ツール for FORMPRNT  V02L01\n\n"
                       "FORMPRNT:該当するファイルが無い (" +
                           pattern + ")",
                       run.out));
  // The directory named is the pattern up to and including its last backslash, which leaves out
  // the UTF-8 part.
  EXPECT_TRUE(test::same_bytes("formprnt: " + pattern +
                                   ": cannot read the directory \x83\x5c\\: No such file or "
                                   "directory\n",
                               run.err));
}

// What a shell makes of "d*/*.c" over 40 folders, folder by folder, printed
// by name: the equal names of the folders come out in the order the plain
// exchange procedure leaves them, worked out here on the list as given.
TEST(CommandLineE2e, EqualNamesOfFortyFoldersPrintInTheOrderOfTheExchanges) {
  test::TempDir dir;
  std::vector<std::string> paths;
  // Makes 40 times 3, or 120 paths, the number count_line gets below. The two-digit folder numbers
  // and the alphabetical names give the order in which a shell expands the wildcard: d00/io.c,
  // d00/main.c, d00/util.c, d01/io.c and so on.
  for (int d = 0; d < 40; ++d) {
    for (const char* name : {"io.c", "main.c", "util.c"}) {
      char path[32];
      std::snprintf(path, sizeof path, "d%02d/%s", d, name);
      paths.emplace_back(path);
    }
  }
  for (const std::string& path : paths) dir.write(path, "x\n");
  // The sort works on a copy, because paths must keep the order in which the program receives it.
  std::vector<std::string> order = paths;
  // Takes what follows the first slash, "io.c" for "d07/io.c". Without a slash, npos + 1 wraps to
  // 0 and the whole string is the name.
  const auto name_of = [](const std::string& path) { return path.substr(path.find('/') + 1); };
  // Each place a is compared with every later one and swapped at once when its name is greater;
  // equal names are never swapped directly. They still change order by way of others: with three
  // folders, main.c of d00 is first moved behind main.c of d01, and the result is d01/main.c,
  // d00/main.c, d02/main.c. Changing the comparison to >= or the loops to another sort would give
  // a different expected order.
  for (std::size_t a = 0; a + 1 < order.size(); ++a) {
    for (std::size_t i = a + 1; i < order.size(); ++i) {
      if (name_of(order[a]) > name_of(order[i])) std::swap(order[a], order[i]);
    }
  }
  std::vector<std::string> args{"P", "-E", "-S1"};
  // The paths go in as listed, not as sorted above, so the order in the output is the program's
  // own work.
  args.insert(args.end(), paths.begin(), paths.end());
  const test::RunResult run = test::run_formprnt(dir, args);
  // With -E the console has no set-up lines, so the mode line follows the summary directly.
  std::string expected = title + test::default_summary + test::mode_line + test::count_line(120);
  for (const std::string& path : order) expected += test::printing(path);
  expected += test::final_line;
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(test::same_bytes(expected, run.out));
  EXPECT_EQ(run.err, "");
  // Not a stable sort: the exchanges move equal names out of their folders' order.
  std::vector<std::string> stable = paths;
  std::stable_sort(stable.begin(), stable.end(), [&](const std::string& a, const std::string& b) {
    return name_of(a) < name_of(b);
  });
  // Guards the test itself: if both orders agreed, a program with a stable sort would pass the
  // comparison above too.
  EXPECT_NE(order, stable);
}
