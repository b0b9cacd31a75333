// The print run end to end: the real binary in a temporary directory, its
// console bytes, its exit status and the printer file it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using test::sjis;

using test::count_line;
using test::final_line;
using test::mode_line;
using test::printing;
using test::setup_lines;
using test::title;

// 1991-12-18 10:30:00 UTC, the date of the worked examples.
void set_mtime(const std::string& path, int hour = 10, int minute = 30) {
  // ASSERT_TRUE ends only this helper when it fails; the calling test is marked failed but runs on
  // to its byte comparisons.
  ASSERT_TRUE(test::set_example_date(path, hour, minute));
}

// The set-up list of A4 portrait, size 105, two columns of 8 full-width
// characters and 3 lines: column width (3148 - 300) / 2 = 1424 dots, so the
// pitch is twice the standard (120 units) and the line pitch 120 dots.
const std::string two_column_setup = std::string("\x11") + "\x1c]" + "\x1bQ400!A" + "\x1bQ0;4;0;0!@" +
                                     "\x1bQ300;80;3148;4518!H" + "\x1bQ0 d" + "\x1bQ1 t" + "\x1bQ0 x" +
                                     "\x1c(\x60q" + "\x1c&! u" + "\x1c'! p" + "\x1c$,p" + "\x1c%,p" +
                                     "\x1b[120;60 G" + "\x1bQ1!D" + "\x1b[1424 N" +
                                     "\x81\x40\r\n\x1c\"\x60p";
// The figures follow the options of the tests that use it: -X16 gives 16 characters, -Y3 gives the
// 3 lines and -R2 the two columns of "2x1". Numbers are padded, so "  3" keeps its two leading
// spaces.
const std::string two_column_summary = sjis("Ａ４縦  105/10ポ   16字×  3行 (2x1段)\n");

using test::default_summary;

const std::string calc_c = "main()\r\n/**/\r\n{\tx;\r\n}\r\n";
// The vertical rule between two columns, one double-byte Shift-JIS character.
const std::string bar = "\x84\xa0";
// Sets "PAGE 001" flush right: 28 + 8 = 36 bytes, the same as a full row of margin 2, column 16,
// rule 2 and column 16. The "\r" after the page number lets the header text print on that same
// line from the left.
const std::string title_spaces(28, ' ');

}  // namespace

// With -H0 the path and date share the title line, so the text starts in the first cell of column
// 0. The expected bytes cover the whole printer file, set-up list included.
TEST(PrintRun, HeaderModeZeroPrintsSetupListThenPagesWithPathAndDate) {
  test::TempDir dir;
  set_mtime(dir.write("CALC.C", calc_c));
  const auto run = test::run_formprnt(dir, {"P", "-E", "-R2", "-X16", "-Y3", "-H0", "-N", "CALC.C"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(test::same_bytes(title + two_column_summary + mode_line + count_line(1) +
                                   printing("CALC.C") + final_line,
                               run.out));
  const std::string page = "\n" + title_spaces + "PAGE 001\r" + "  CALC.C  91-12-18 10:30\n" + "\n" +
                           "      1 : main()\t" + bar + "    3 : {       \n" +
                           "      2 : /**/\t" + bar + "x;\n" + "  \t" + bar + "    4 : }\n" + "\x0c";
  EXPECT_TRUE(test::same_bytes(two_column_setup + page, dir.read("prn")));
  EXPECT_EQ(run.err, "");
}

// A NUL of the file is a control byte like the others: "^@" in caret form,
// nothing under -Z; the rest of its line and its line break print.
TEST(PrintRun, NulPrintsInCaretFormOrIsDroppedUnderZ) {
  // The options are what a case adds to the common command line; first_row is the text expected in
  // the first cell, without margin or rule.
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string first_row;
  };
  const Case cases[] = {
      {"caret_form", {}, "a^@b^A"},
      {"dropped_under_z", {"-Z"}, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // The length of 7 is needed: built from the literal alone, the string would stop at the NUL
    // and hold just "a".
    set_mtime(dir.write("NUL.C", std::string("a\0b\x01\nc\n", 7)));
    std::vector<std::string> args = {"P", "-E", "-R2", "-X16", "-Y3", "-H0"};
    // Extra options go in ahead of the file name, which stays last.
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("NUL.C");
    const auto run = test::run_formprnt(dir, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(test::same_bytes(title + two_column_summary + mode_line + count_line(1) +
                                     printing("NUL.C") + final_line,
                                 run.out));
    // Two lines of text still give three rows: the page is filled up to -Y3, and the rule is drawn
    // on each row although column 1 stays empty.
    const std::string page = "\n" + title_spaces + "PAGE 001\r" + "  NUL.C  91-12-18 10:30\n" +
                             "\n" + "  " + c.first_row + "\t" + bar + "\n" + "  c\t" + bar + "\n" +
                             "  \t" + bar + "\n" + "\x0c";
    EXPECT_TRUE(test::same_bytes(two_column_setup + page, dir.read("prn")));
    EXPECT_EQ(run.err, "");
  }
}

// Without -H0 the file's name and date move from the title line into a banner that uses up cells
// of the text area, so the same file now needs two pages.
TEST(PrintRun, HeaderModeOnePrintsBannerAndNumbersPagesOn) {
  test::TempDir dir;
  set_mtime(dir.write("CALC.C", calc_c));
  const auto run = test::run_formprnt(dir, {"P", "-E", "-R2", "-X16", "-Y3", "-N", "CALC.C"});
  EXPECT_EQ(run.status, 0);
  std::string squares;
  // Eight squares of two bytes each make 16 bytes, exactly one column width.
  for (int i = 0; i < 8; ++i) squares += "\x81\xa1";
  // Page 1: the banner fills column 0 (squares, path and date cut at 16
  // bytes, the rest of the date), column 1 starts with squares and holds
  // lines 1 and 2; the marker after line 2 ends the last column.
  const std::string page1 = "\n" + title_spaces + "PAGE 001\r" + "\n" + "\n" +
                            "  " + squares + "\t" + bar + squares + "\n" +
                            "  CALC.C  91-12-18\t" + bar + "    1 : main()\n" +
                            "   10:30\t" + bar + "    2 : /**/\n" + "\x0c";
  const std::string page2 = "\n" + title_spaces + "PAGE 002\r" + "\n" + "\n" +
                            "      3 : {       \t" + bar + "\n" +
                            "  x;\t" + bar + "\n" +
                            "      4 : }\t" + bar + "\n" + "\x0c";
  EXPECT_TRUE(test::same_bytes(two_column_setup + page1 + page2, dir.read("prn")));
}

// The command named by COMSPEC writes to the same standard output as the program. Its text must
// land between the set-up lines and the mode line, so whatever the program has buffered has to go
// out before the command starts.
TEST(PrintRun, TypicalDialogueRunsSetupCommandBetweenItsLines) {
  test::TempDir dir;
  dir.write("MAIN.C", "int main;\n");
  dir.write("UTIL.C", "int util;\n");
  const std::string log = dir.file("setup.log");
  const std::string script =
      dir.write("setup.sh", "#!/bin/sh\necho \"[$1][$2]\" >> '" + log + "'\necho SETUP-OUTPUT\n");
  // The script needs its execute bit to be started as a program.
  chmod(script.c_str(), 0755);
  const auto run = test::run_formprnt(dir, {"P", "MAIN.C", "UTIL.C"}, test::with_env({{"COMSPEC", script}}));
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(test::same_bytes(title + default_summary + setup_lines + "SETUP-OUTPUT\n" + mode_line +
                                   count_line(2) + printing("MAIN.C") + printing("UTIL.C") +
                                   final_line,
                               run.out));
  // The brackets show where arguments end: "/c" comes first and the whole set-up command follows
  // as one argument. A single log line also proves a single run.
  EXPECT_EQ(test::read_file(log), "[/c][SETUP LST M1 PF D2]\n");
}

TEST(PrintRun, NoSetupOptionSkipsCommandAndItsLines) {
  test::TempDir dir;
  dir.write("MAIN.C", "int main;\n");
  const std::string log = dir.file("setup.log");
  const std::string script = dir.write("setup.sh", "#!/bin/sh\necho ran >> '" + log + "'\n");
  chmod(script.c_str(), 0755);
  const auto run = test::run_formprnt(dir, {"P", "-E", "MAIN.C"}, test::with_env({{"COMSPEC", script}}));
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(test::same_bytes(title + default_summary + mode_line + count_line(1) +
                                   printing("MAIN.C") + final_line,
                               run.out));
  // Nothing but the script writes this log, so empty content means that the command did not run.
  EXPECT_EQ(test::read_file(log), "");
  // The set-up list still goes out, then the page.
  EXPECT_EQ(dir.read("prn").rfind(test::default_setup_list(), 0), 0u);
}

// The column option draws a warning but is not dropped: the summary still shows 2x1, the tab stop
// is still sent and the status stays 0.
TEST(PrintRun, ModeSetWithColumnsWarnsAndSendsWholeSetupList) {
  test::TempDir dir;
  const auto run = test::run_formprnt(dir, {"M", "-R2", "-E"});
  EXPECT_EQ(run.status, 0);
  const std::string summary = sjis("Ａ４縦  105/10ポ   44字× 70行 (2x1段)\n");
  EXPECT_TRUE(test::same_bytes(title + summary + sjis("【警告】:列段数は指定できません\n") + mode_line,
                               run.out));
  // Two columns of (3148 - 300) / 2 = 1424 dots: the tab stop is sent too.
  const std::string prn = dir.read("prn");
  EXPECT_NE(prn.find("\x1b[1424 N"), std::string::npos) << test::escaped(prn);
  // The list's end must also be the file's end, as mode M prints no page. The 8 is the length of
  // setup_list_end and has to change with it.
  EXPECT_EQ(prn.substr(prn.size() - 8), test::setup_list_end);
}

// One command line and how it must end. Only the tail of standard output is compared, while
// standard error must match in full.
struct StatusCase {
  const char* name;
  std::vector<std::string> args;
  std::string last_output;  // UTF-8, converted for the comparison
  int status;
  // Whether the file "prn" exists afterwards; its content is not looked at.
  bool printer_written;
  std::string err = "";  // standard error, exactly
};

// Standard output carries the short Japanese warning; these longer English texts go to standard
// error and name the options that help.
const std::string char_spacing_reason =
    "formprnt: the characters are closer than the printer's standard pitch; use fewer characters "
    "per line (-X), fewer columns (-R) or a smaller character size (-I)\n";
const std::string line_spacing_reason =
    "formprnt: the lines are closer than the printer's standard pitch; use fewer lines per tier "
    "(-Y), fewer tiers (-L) or a smaller character size (-I)\n";
const std::string no_room_reason =
    "formprnt: the cells leave no room for a character or a line; use fewer columns (-R) or "
    "tiers (-L), or a smaller character size (-I)\n";

TEST(PrintRun, ExitStatusesAndLastMessages) {
  // The cases fix the order of the checks: spacing first, then the empty file list, then the lack
  // of room. So "-Y300" without files ends with status 1, but "-I240 -R8" without files ends with
  // status 0. Under C the lack of room is just a warning, with status 0 and nothing on standard
  // error.
  const StatusCase cases[] = {
      {"char_spacing_too_narrow", {"P", "-X600", "A.C"}, "【警告】:字間隔が狭すぎます\n", 1, false,
       char_spacing_reason},
      {"line_spacing_too_narrow", {"P", "-Y300", "A.C"}, "【警告】:行間隔が狭すぎます\n", 1, false,
       line_spacing_reason},
      {"both_warnings_first_wins", {"P", "-X600", "-Y300", "A.C"}, "【警告】:字間隔が狭すぎます\n", 1,
       false, char_spacing_reason},
      {"spacing_wins_over_empty_list", {"M", "-Y300"}, "【警告】:行間隔が狭すぎます\n", 1, false,
       line_spacing_reason},
      {"spacing_wins_over_empty_list_print", {"P", "-Y300"}, "【警告】:行間隔が狭すぎます\n", 1, false,
       line_spacing_reason},
      {"empty_file_list", {"P"}, "【警告】:印刷するファイルがありません\n", 0, false},
      {"mode_set_finished", {"M", "-E"}, "プリンタ印刷モード設定\n", 0, true},
      {"mode_set_ignores_file_list", {"M", "-E", "A.C"}, "プリンタ印刷モード設定\n", 0, true},
      {"print_finished", {"P", "-E", "A.C"}, "全てのファイルの印刷が終了しました\n", 0, true},
      {"no_room_for_text", {"P", "-PT", "-I240", "-R8", "A.C"}, "【警告】:行内字数または段内行数が0以下です\n", 1, false,
       no_room_reason},
      {"no_room_empty_list_first", {"P", "-PT", "-I240", "-R8"}, "【警告】:印刷するファイルがありません\n", 0, false},
      {"report_shows_no_room_as_a_warning", {"C", "-PT", "-I240", "-R8"},
       "ページ内文字数:-176文字 (最大57999文字)\n\n【警告】:行内字数または段内行数が0以下です\n", 0, false},
      {"report_shows_no_room_before_the_file_list", {"C", "-PT", "-I240", "-R8", "A.C"},
       "\n【警告】:行内字数または段内行数が0以下です\n【警告】:ファイル名リストは指定できません\n", 0, false},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so a "prn" left by an earlier one cannot be mistaken for this
    // one's.
    test::TempDir dir;
    dir.write("A.C", "a\n");
    const auto run = test::run_formprnt(dir, c.args);
    EXPECT_EQ(run.status, c.status);
    const std::string last = sjis(c.last_output);
    // Guards the substr below: with shorter output the subtraction would wrap round.
    ASSERT_GE(run.out.size(), last.size());
    EXPECT_TRUE(test::same_bytes(last, run.out.substr(run.out.size() - last.size())));
    struct stat st{};
    EXPECT_EQ(stat(dir.file("prn").c_str(), &st) == 0, c.printer_written);
    EXPECT_TRUE(test::same_bytes(c.err, run.err));
  }
}

// The printer is opened after the mode line and before the file count, so the output stops there,
// without a final line break. The system's reason appears on standard error only.
TEST(PrintRun, PrinterInMissingDirectoryEndsWithOpenFailure) {
  test::TempDir dir;
  dir.write("A.C", "a\n");
  const std::string prn = dir.file("no/such/dir/prn");
  const auto run = test::run_formprnt(dir, {"P", "-E", "A.C"}, test::with_env({{"FORMPRNT_PRN", prn}}));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(test::same_bytes(title + default_summary + mode_line + "FORMPRNT:" +
                                   sjis("プリンタを開けない (") + prn + ")",
                               run.out));
  EXPECT_EQ(run.err, "formprnt: cannot open the printer " + prn + ": No such file or directory\n");
}

// The pattern is expanded in its place on the command line: B.H, then A.C and D.C for "*.C", then
// A.C again. That makes four, since duplicates stay and C.ASM does not match.
TEST(PrintRun, SortOrderZeroKeepsCommandLineAndDirectoryOrder) {
  test::TempDir dir;
  for (const char* name : {"B.H", "A.C", "C.ASM", "D.C"}) dir.write(name, "x\n");
  const auto run = test::run_formprnt(dir, {"P", "-E", "-S0", "B.H", "*.C", "A.C"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(test::same_bytes(title + default_summary + mode_line + count_line(4) + printing("B.H") +
                                   printing("A.C") + printing("D.C") + printing("A.C") + final_line,
                               run.out));
}

// "*.*" finds three files and the named A.C makes four. Sorting by extension puts ASM before C
// before H and leaves both copies of A.C side by side.
TEST(PrintRun, DefaultSortByExtensionCountsDuplicates) {
  test::TempDir dir;
  for (const char* name : {"B.H", "A.C", "C.ASM"}) dir.write(name, "x\n");
  const auto run = test::run_formprnt(dir, {"P", "-E", "*.*", "A.C"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(test::same_bytes(title + default_summary + mode_line + count_line(4) +
                                   printing("C.ASM") + printing("A.C") + printing("A.C") +
                                   printing("B.H") + final_line,
                               run.out));
}

// A file that cannot be opened does not stop the run: the next one prints and the closing message
// appears, but the exit status becomes 1.
TEST(PrintRun, FileRemovedBeforeItsTurnIsReportedSkippedAndFailsTheRun) {
  test::TempDir dir;
  dir.write("A.C", "a\n");
  dir.write("B.C", "b\n");
  // The set-up command runs after the list is built and before printing.
  const std::string script = dir.write("setup.sh", "#!/bin/sh\nrm -f '" + dir.file("A.C") + "'\n");
  chmod(script.c_str(), 0755);
  const auto run = test::run_formprnt(dir, {"P", "-U", "A.C", "B.C"}, test::with_env({{"COMSPEC", script}}));
  EXPECT_EQ(run.status, 1);
  // The count stays 2 because it comes from the list, not from what could be opened, and A.C is
  // announced before the attempt to open it fails.
  EXPECT_TRUE(test::same_bytes(title + default_summary + setup_lines + mode_line + count_line(2) +
                                   printing("A.C") + sjis("【警告】:ファイルを開けません (A.C)\n") +
                                   printing("B.C") + final_line,
                               run.out));
  EXPECT_EQ(run.err, "formprnt: A.C: cannot open it: No such file or directory\n");
  // Only B.C is on paper: its banner line holds its name, and no "a" line.
  const std::string prn = dir.read("prn");
  EXPECT_EQ(prn.find("A.C"), std::string::npos);
  EXPECT_NE(prn.find("B.C"), std::string::npos);
}
