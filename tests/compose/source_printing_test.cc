/*
 * Checks the way from a source file to paper: print_file names the file on the console, reads it
 * in chunks and puts its bytes into the composer's cells by the rules for markers, controls, tabs
 * and double-byte characters. Tests write files into a temporary directory, print them, end the
 * output and compare the printer's bytes, and in places the console's, with a page built by a
 * small helper. The composition outlives the single file, so files can share a page, and
 * finish_output is needed to send a last page that is not full. The final test covers how a path
 * is made fit for paper.
 */
#include "compose/source_printing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose/composition.h"
#include "layout/control_sequences.h"
#include "platform/text_reader.h"
#include "support/test_support.h"

namespace {

using test::separator;

// Fourteen bytes, a length the banner tests count on: "A.C", two spaces and the date make 19.
constexpr const char* date = "91-12-18 10:30";
// "印刷中 : "
const std::string printing = "\x88\xf3\x8d\xfc\x92\x86 : ";

// Prints each file (name, contents) as the print run does, then ends the
// output. Returns print_file's results.
std::vector<bool> compose_files(test::Composition& c, test::MemoryConsole& console,
                                const std::vector<std::pair<std::string, std::string>>& files,
                                const test::TempDir& dir) {
  std::vector<bool> results;
  for (const auto& [name, contents] : files) {
    // The contents "<missing>" stand for a file that is never written, so print_file fails to open
    // it.
    if (contents != "<missing>") dir.write(name, contents);
    results.push_back(
        print_file(c.composer(), console.console(), test::source_file(dir.file(name), name, date)));
  }
  // Once, after the last file: files may share a page, and ending the output after each one would
  // send the page before the next file could use it.
  finish_output(c.composer());
  return results;
}

std::string print_one(const PrintSettings& settings, const std::string& contents,
                      PageTitleFormat title_format) {
  test::TempDir dir;
  test::MemoryConsole console;
  test::Composition c(settings, title_format);
  compose_files(c, console, {{"F.C", contents}}, dir);
  return c.bytes();
}

std::string print_one(const PrintSettings& settings, const std::string& contents) {
  return print_one(settings, contents, page_title_format(settings));
}

TEST(PrintFile, WorkedExampleCalcC) {
  PrintSettings settings;
  settings.columns = 2;
  settings.tiers = 1;
  settings.line_width = 8;
  settings.lines_per_tier = 3;
  settings.header_mode = HeaderMode::per_page;
  settings.line_numbers = true;
  settings.tab_size = 8;
  settings.break_on_c_marker = true;
  settings.print_title = true;
  test::TempDir dir;
  test::MemoryConsole console;
  test::Composition c(settings, PageTitleFormat{28});
  const std::vector<bool> ok =
      compose_files(c, console, {{"CALC.C", "main()\r\n/**/\r\n{\tx;\r\n}\r\n"}}, dir);

  EXPECT_EQ(ok, std::vector<bool>{true});
  EXPECT_TRUE(test::same_bytes(
      "\n"
      "                            PAGE 001\r"
      "  CALC.C  91-12-18 10:30\n"
      "\n"
      "      1 : main()\t\x84\xa0    3 : {       \n"
      "      2 : /**/\t\x84\xa0x;\n"
      "  \t\x84\xa0    4 : }\n"
      "\x0c",
      c.bytes()));
  EXPECT_TRUE(test::same_bytes(printing + "CALC.C\n", console.text()));
}

// An untitled page of small_layout: rows of (column 0, column 1).
std::string page(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string out = "\n\n\n";
  // The rows must be given in full, empty ones as {"", ""}, since a page prints all of its
  // lines_per_tier rows.
  for (const auto& [left, right] : rows) out += "  " + left + separator + right + "\n";
  return out + "\x0c";
}

struct ByteRuleCase {
  const char* name;
  void (*adjust)(PrintSettings&);
  // A literal is split after an escape such as "\x0c" when a hex digit follows, as "\x0cb" would
  // be read as one longer escape. Files with a NUL pass their length, or the string would stop at
  // it.
  std::string file;
  std::string expected;
};

void no_change(PrintSettings&) {}

TEST(PrintFile, ByteRulesAndBreakMarkers) {
  // A lead byte with a partner needs two bytes of room. At byte 5, the last of the line, it ends
  // the line first and goes with its partner to the next line, or to the next column if a marker
  // stood before it. Before a line feed, a control byte or the end of the file it stands alone,
  // and what follows keeps its own meaning. A tab after "ab" with stops every 8 would need six
  // spaces, but it stops after four, where the line is full, and "c" starts the next line.
  const ByteRuleCase cases[] = {
      {"full_cell_line_is_followed_by_an_empty_one", no_change, "abcdef\nxy\n",
       page({{"abcdef", ""}, {"", ""}, {"xy", ""}})},
      {"marker_after_full_line_is_not_recognised", no_change, "ab/**/\ncd\n",
       page({{"ab/**/", ""}, {"", ""}, {"cd", ""}})},
      {"c_marker_at_line_end_starts_next_column", no_change, "a/**/\ncd\n",
       page({{"a/**/", "cd"}, {"", ""}, {"", ""}})},
      {"c_marker_off_prints_as_ordinary_line", [](PrintSettings& s) { s.break_on_c_marker = false; },
       "a/**/\ncd\n", page({{"a/**/", ""}, {"cd", ""}, {"", ""}})},
      {"marker_followed_by_space_does_not_count", no_change, "PAGE \ncd\n",
       page({{"PAGE ", ""}, {"cd", ""}, {"", ""}})},
      {"lower_case_page", no_change, "apage\nx\n", page({{"apage", "x"}, {"", ""}, {"", ""}})},
      {"mixed_case_skip", no_change, "aSkip\nx\n", page({{"aSkip", "x"}, {"", ""}, {"", ""}})},
      {"only_letters_fold", no_change, "P@GE\nx\n", page({{"P@GE", ""}, {"x", ""}, {"", ""}})},
      {"asm_marker_off", [](PrintSettings& s) { s.break_on_asm_marker = false; }, "aSkip\nx\n",
       page({{"aSkip", ""}, {"x", ""}, {"", ""}})},
      {"double_byte_character_completes_page", no_change, "\x82PAGE\nx\n",
       page({{"\x82PAGE", "x"}, {"", ""}, {"", ""}})},
      {"form_feed_alone_then_its_line_feed_ends_an_empty_line", no_change, "ab\n\x0c\ncd\n",
       page({{"ab", ""}, {"", "cd"}, {"", ""}})},
      {"form_feed_mid_line_continues_in_next_column", no_change, "ab\x0c" "cd\n",
       page({{"ab", "cd"}, {"", ""}, {"", ""}})},
      {"form_feed_as_caret_when_not_breaking",
       [](PrintSettings& s) { s.break_on_form_feed = false; }, "a\x0c" "b\n",
       page({{"a^Lb", ""}, {"", ""}, {"", ""}})},
      {"form_feed_dropped_without_carets",
       [](PrintSettings& s) {
         // With breaking off, a form feed falls under the rule for other control bytes: shown as
         // ^L, or dropped as here when carets are off too.
         s.break_on_form_feed = false;
         s.caret_controls = false;
       },
       "a\x0c" "b\n", page({{"ab", ""}, {"", ""}, {"", ""}})},
      {"caret_controls", no_change, "\x01\x1b\n", page({{"^A^[", ""}, {"", ""}, {"", ""}})},
      {"controls_dropped", [](PrintSettings& s) { s.caret_controls = false; }, "a\x01\x1b" "b\x7f\n",
       page({{"ab\x7f", ""}, {"", ""}, {"", ""}})},
      {"cr_cr_lf_leaves_an_empty_cell_line", no_change, "ab\r\r\ncd\n",
       page({{"ab", ""}, {"", ""}, {"cd", ""}})},
      {"lone_cr_ends_the_cell_line", no_change, "ab\rcd\n",
       page({{"ab", ""}, {"cd", ""}, {"", ""}})},
      {"nul_is_a_control_byte", no_change, std::string("a\0b\nc\n", 6),
       page({{"a^@b", ""}, {"c", ""}, {"", ""}})},
      {"nul_dropped_with_the_other_controls", [](PrintSettings& s) { s.caret_controls = false; },
       std::string("a\0b\nc\n", 6), page({{"ab", ""}, {"c", ""}, {"", ""}})},
      {"eof_byte_ends_the_file", no_change, "ab\ncd\x1a\nef\n",
       page({{"ab", ""}, {"cd", ""}, {"", ""}})},
      {"lead_byte_last_in_file_stands_alone", no_change, "ab\x82",
       page({{"ab\x82", ""}, {"", ""}, {"", ""}})},
      {"lead_byte_before_line_feed", no_change, "a\x82\nb\n",
       page({{"a\x82", ""}, {"b", ""}, {"", ""}})},
      {"lead_byte_before_control_leaves_it_to_the_rules", no_change, "\x82\x01x\n",
       page({{"\x82^Ax", ""}, {"", ""}, {"", ""}})},
      {"half_width_katakana_is_single", no_change, "abcde\xb1\n",
       page({{"abcde\xb1", ""}, {"", ""}, {"", ""}})},
      {"lead_byte_at_last_byte_ends_the_line_first", no_change, "abcde\x82\xa0\n",
       page({{"abcde", ""}, {"\x82\xa0", ""}, {"", ""}})},
      {"lead_byte_at_last_byte_after_marker_breaks_column", no_change, "aPAGE\x82\xa0\n",
       page({{"aPAGE", "\x82\xa0"}, {"", ""}, {"", ""}})},
      {"tab_to_next_stop", [](PrintSettings& s) { s.tab_size = 4; }, "a\tb\n",
       page({{"a   b", ""}, {"", ""}, {"", ""}})},
      {"tab_at_stop_puts_a_whole_stop", [](PrintSettings& s) { s.tab_size = 2; }, "ab\tc\n",
       page({{"ab  c", ""}, {"", ""}, {"", ""}})},
      {"tab_filling_the_line_ends_there", no_change, "ab\tc\n",
       page({{"ab    ", ""}, {"c", ""}, {"", ""}})},
      {"tab_size_1_puts_one_space", [](PrintSettings& s) { s.tab_size = 1; }, "\ta\t\tb\n",
       page({{" a  b", ""}, {"", ""}, {"", ""}})},
  };
  for (const ByteRuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    PrintSettings settings = test::small_layout();
    c.adjust(settings);
    EXPECT_TRUE(test::same_bytes(c.expected, print_one(settings, c.file)));
  }
}

// One column of four 16-byte cell lines with line numbers.
PrintSettings numbered_layout() {
  PrintSettings settings = test::small_layout();
  settings.columns = 1;
  settings.line_width = 8;
  settings.lines_per_tier = 4;
  // The number text takes 8 of the 16 bytes, which leaves 8 for the source text.
  settings.line_numbers = true;
  return settings;
}

std::string numbered_page(const std::vector<std::string>& lines) {
  std::string out = "\n\n\n";
  for (const std::string& line : lines) out += "  " + line + "\n";
  return out + "\x0c";
}

TEST(PrintFile, LineNumbersComeOnlyWithChunksThatBeginALine) {
  struct Case {
    const char* name;
    std::string file;
    std::string expected;
  };
  // The count follows the line feeds of the file, not the cell lines. In the last case 8 bytes of
  // number and 8 of text fill the line, the line feed ends the empty one after it, and number 2
  // comes on the third.
  const Case cases[] = {
      {"one_number_per_line", "ab\ncd\n",
       numbered_page({"    1 : ab", "    2 : cd", "", ""})},
      {"text_after_cr_has_no_number", "ab\rcd\nef\n",
       numbered_page({"    1 : ab", "cd", "    2 : ef", ""})},
      {"nul_keeps_its_line_and_the_next_its_number", std::string("ab\0x\ncd\n", 8),
       numbered_page({"    1 : ab^@x", "    2 : cd", "", ""})},
      {"line_ended_for_a_double_byte_character_gets_no_number", "abcdefg\x82\xa0\n",
       numbered_page({"    1 : abcdefg", "\x82\xa0", "", ""})},
      {"number_fills_line_exactly", "12345678\nx\n",
       numbered_page({"    1 : 12345678", "", "    2 : x", ""})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(test::same_bytes(c.expected, print_one(numbered_layout(), c.file)));
  }
}

TEST(PrintFile, LongLineContinuesInNextChunkWithoutNumber) {
  PrintSettings settings = test::small_layout();
  settings.columns = 1;
  settings.line_width = 299;  // 598-byte cell lines
  settings.lines_per_tier = 3;
  settings.line_numbers = true;
  // 1100 bytes: a chunk of 1023, one of 77 and its LF, then the next line.
  const std::string file = std::string(1100, 'a') + "\nb\n";
  // 8 bytes of number and 590 of text fill the first cell line. The first chunk ends at byte 1023
  // - 590 = 433 of the second, and the other 77 bytes follow right there, up to byte 510, with no
  // number, as their chunk does not begin a line.
  EXPECT_TRUE(test::same_bytes("\n\n\n"
                               "      1 : " + std::string(590, 'a') + "\n"
                               "  " + std::string(510, 'a') + "\n"
                               "      2 : b\n"
                               "\x0c",
                               print_one(settings, file)));
}

TEST(PrintFile, LeadByteEndingAChunkStandsAlone) {
  PrintSettings settings = test::small_layout();
  settings.columns = 1;
  settings.line_width = 256;  // 512-byte cell lines
  settings.lines_per_tier = 4;
  // The first chunk is 1022 'a' and the lead byte 0x81: the lead byte is
  // put alone at byte 510. The next chunk's 0x81 is a lead byte of its own
  // and, at the line's last byte, ends the line first; it pairs with 'A'.
  const std::string file = std::string(1022, 'a') + "\x81\x81" "A\n";
  // If the lead byte were joined with the next chunk's first byte, the pair would fill the second
  // line and "A" would stand alone on the third.
  EXPECT_TRUE(test::same_bytes("\n\n\n"
                               "  " + std::string(512, 'a') + "\n"
                               "  " + std::string(510, 'a') + "\x81\n"
                               "  \x81" "A\n"
                               "  \n"
                               "\x0c",
                               print_one(settings, file)));
}

TEST(PrintFile, OneCellPagesSendEveryFullLine) {
  PrintSettings settings = test::small_layout();
  settings.columns = 1;
  settings.tiers = 1;
  settings.lines_per_tier = 1;
  settings.line_width = 2;
  // Filling the cell sends the first page before any line feed is read; the line feed after "efg"
  // sends the second.
  EXPECT_TRUE(test::same_bytes("\n\n\n  abcd\n\x0c"
                               "\n\n\n  efg\n\x0c"
                               "\n\n\n  hi\n\x0c",
                               print_one(settings, "abcdefg\nhi\n")));
  // "abcd" fills the cell and sends its page; its LF then ends an empty line
  // on a clean page, which is not sent.
  EXPECT_TRUE(test::same_bytes("\n\n\n  abcd\n\x0c"
                               "\n\n\n  hi\n\x0c",
                               print_one(settings, "abcd\nhi\n")));
}

TEST(PrintFile, PageNumbersPastNineHundredNinetyNine) {
  PrintSettings settings = test::small_layout();
  settings.columns = 1;
  settings.lines_per_tier = 1;
  settings.line_width = 1;
  settings.print_title = true;
  settings.header_mode = HeaderMode::per_page;
  std::string file;
  // Each "x" leaves its two-byte line unfilled and its line feed then sends the page, so 1000
  // lines make 1000 pages.
  for (int i = 0; i < 1000; ++i) file += "x\n";
  const std::string out = print_one(settings, file, PageTitleFormat{-4});
  const std::string page_999 = "\n    PAGE 999\r  F.C  91-12-18 10:30\n\n  x\n\x0c";
  const std::string page_1000 = "\n    PAGE 1000\r  F.C  91-12-18 10:30\n\n  x\n\x0c";
  // Guards the subtraction below, which would wrap round on a shorter output.
  ASSERT_GT(out.size(), page_999.size() + page_1000.size());
  EXPECT_TRUE(test::same_bytes(page_999 + page_1000,
                               out.substr(out.size() - page_999.size() - page_1000.size())));
  // Searching backwards from position 0 can match only at the start, so the output must begin with
  // page 1.
  EXPECT_EQ(out.rfind("\n    PAGE 001\r", 0), 0u);
}

TEST(PrintFile, LineNumbersWidenPastNinetyNineThousandNineHundredNinetyNine) {
  PrintSettings settings = numbered_layout();
  settings.lines_per_tier = 300;
  const std::string out = print_one(settings, std::string(100001, '\n'));
  EXPECT_NE(out.find("\n  99999 : \n  100000 : \n  100001 : \n"), std::string::npos);
  EXPECT_EQ(out.find("\n  00000 : \n"), std::string::npos);
}

// Two columns of five 20-byte cell lines, titled, with file banners.
PrintSettings banner_layout() {
  PrintSettings settings = test::small_layout();
  settings.line_width = 10;
  settings.lines_per_tier = 5;
  settings.print_title = true;
  // per_column puts a banner at the top of each file's first column and leaves the title line
  // without path and date.
  settings.header_mode = HeaderMode::per_column;
  return settings;
}
constexpr PageTitleFormat banner_title{36};  // ((10 + 1) * 2) * 2 - 8

std::string banner_page(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string out = std::string("\n").append(36, ' ') + "PAGE 001\r\n\n";
  for (const auto& [left, right] : rows) out += "  " + left + separator + right + "\n";
  return out + "\x0c";
}

TEST(PrintFile, HeaderModeOneBannersStartEachFileInNextColumn) {
  // Ten two-byte characters fill the 20-byte cell line exactly, so the cursor moves on by itself;
  // the path line, 19 bytes for "A.C", has to be ended.
  const std::string squares = test::repeated(test::square, 10);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<bool> results;
    std::string console;
    std::string printer;
  };
  // A banner takes three of the five lines. It is printed for an empty file too, but not for one
  // that cannot be opened: GONE.C appears on the console only, and B.C takes the column right
  // after A.C.
  const Case cases[] = {
      {"two_files",
       {{"A.C", "x\n"}, {"B.C", "y\n"}},
       {true, true},
       printing + "A.C\n" + printing + "B.C\n",
       banner_page({{squares, squares},
                    {"A.C  91-12-18 10:30", "B.C  91-12-18 10:30"},
                    {squares, squares},
                    {"x", "y"},
                    {"", ""}})},
      {"empty_file_prints_its_banner",
       {{"E.C", ""}, {"B.C", "y\n"}},
       {true, true},
       printing + "E.C\n" + printing + "B.C\n",
       banner_page({{squares, squares},
                    {"E.C  91-12-18 10:30", "B.C  91-12-18 10:30"},
                    {squares, squares},
                    {"", "y"},
                    {"", ""}})},
      {"file_that_cannot_be_opened_takes_no_column",
       {{"A.C", "x\n"}, {"GONE.C", "<missing>"}, {"B.C", "y\n"}},
       {true, false, true},
       // "【警告】:ファイルを開けません (%s)"
       printing + "A.C\n" + printing + "GONE.C\n" +
           "\x81y\x8cx\x8d\x90\x81z:\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x8aJ\x82\xaf\x82\xdc\x82"
           "\xb9\x82\xf1 (GONE.C)\n" +
           printing + "B.C\n",
       banner_page({{squares, squares},
                    {"A.C  91-12-18 10:30", "B.C  91-12-18 10:30"},
                    {squares, squares},
                    {"x", "y"},
                    {"", ""}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::MemoryConsole console;
    test::Composition composition(banner_layout(), banner_title);
    EXPECT_EQ(compose_files(composition, console, c.files, dir), c.results);
    EXPECT_TRUE(test::same_bytes(c.console, console.text()));
    EXPECT_TRUE(test::same_bytes(c.printer, composition.bytes()));
  }
}

TEST(PrintFile, BannerPathLongerThanTheCellLineIsCutAtTheByte) {
  PrintSettings settings = banner_layout();
  settings.columns = 1;
  settings.line_width = 4;  // 8-byte cell lines
  settings.lines_per_tier = 6;
  test::TempDir dir;
  test::MemoryConsole console;
  test::Composition c(settings, PageTitleFormat{-2});
  dir.write("f", "x\n");
  // The file is opened as f but shown under another path, and the banner takes the shown one.
  EXPECT_TRUE(print_file(c.composer(), console.console(),
                         test::source_file(dir.file("f"), "DIR/LONG.C", "D")));
  finish_output(c.composer());
  const std::string squares = test::repeated(test::square, 4);
  // "DIR/LONG.C  D" is 13 bytes: one full cell line and five more.
  EXPECT_TRUE(test::same_bytes("\n  PAGE 001\r\n\n"
                               "  " + squares + "\n"
                               "  DIR/LONG\n"
                               "  .C  D\n"
                               "  " + squares + "\n"
                               "  x\n"
                               "  \n"
                               "\x0c",
                               c.bytes()));
}

// In this mode a file begins on a page of its own, with the number back at 1. A.C's second page
// has to be sent before B.C's path and date replace the heading, or it would carry the wrong name.
// The empty file sends no page, yet it is named on the console and counts as printed.
TEST(PrintFile, HeaderModeZeroEmptyFilePrintsNothingAndNumbersRestart) {
  PrintSettings settings = test::small_layout();
  settings.columns = 1;
  settings.line_width = 10;
  settings.lines_per_tier = 2;
  settings.print_title = true;
  settings.header_mode = HeaderMode::per_page;
  test::TempDir dir;
  test::MemoryConsole console;
  test::Composition c(settings, PageTitleFormat{14});  // ((10 + 1) * 1) * 2 - 8
  EXPECT_EQ(compose_files(c, console, {{"A.C", "1\n2\n3\n"}, {"E.C", ""}, {"B.C", "y\n"}}, dir),
            (std::vector<bool>{true, true, true}));
  const std::string spaces(14, ' ');
  EXPECT_TRUE(test::same_bytes("\n" + spaces + "PAGE 001\r  A.C  91-12-18 10:30\n\n  1\n  2\n\x0c"
                               "\n" + spaces + "PAGE 002\r  A.C  91-12-18 10:30\n\n  3\n  \n\x0c"
                               "\n" + spaces + "PAGE 001\r  B.C  91-12-18 10:30\n\n  y\n  \n\x0c",
                               c.bytes()));
  EXPECT_TRUE(test::same_bytes(printing + "A.C\n" + printing + "E.C\n" + printing + "B.C\n",
                               console.text()));
}

// The files of a list, each as print_file prints it, in order; the result
// says whether every one could be opened.
TEST(PrintFiles, EachFileInTurnAndWhetherEveryOneOpened) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool every_file_opened;
  };
  const Case cases[] = {
      {"all_there", {{"A.C", "a\n"}, {"B.C", "b\n"}}, true},
      {"one_missing", {{"A.C", "a\n"}, {"M.C", "<missing>"}, {"B.C", "b\n"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::MemoryConsole each_console;
    test::Composition each(banner_layout(), banner_title);
    compose_files(each, each_console, c.files, dir);
    std::vector<SourceFile> sources;
    for (const auto& file : c.files) {
      sources.push_back(test::source_file(dir.file(file.first), file.first, date));
    }
    test::MemoryConsole list_console;
    test::Composition list(banner_layout(), banner_title);
    // The list must go on past M.C: the comparison below needs B.C on paper although the result is
    // false.
    EXPECT_EQ(print_files(list.composer(), list_console.console(), sources), c.every_file_opened);
    finish_output(list.composer());
    EXPECT_TRUE(test::same_bytes(each.bytes(), list.bytes()));
    EXPECT_TRUE(test::same_bytes(each_console.text(), list_console.text()));
  }
}

TEST(PrintFile, FileThatCannotBeOpenedLeavesCursorAlone) {
  test::TempDir dir;
  test::MemoryConsole console;
  PrintSettings settings = test::small_layout();
  test::Composition c(settings);
  put_string(c.composer(), "ab");
  // In per_page mode a file that opens starts a new page. A failed open must not get that far, so
  // "ab" stays in the image unsent and the next byte would follow it.
  EXPECT_FALSE(print_file(c.composer(), console.console(),
                          test::source_file(dir.file("NONE.C"), "NONE.C")));
  EXPECT_EQ(c.cursor().byte_pos, 2);
  EXPECT_EQ(c.cursor().line_index, 0);
  EXPECT_EQ(c.cursor().column_index, 0);
  EXPECT_EQ(c.bytes(), "");
}

// A file whose reads fail is printed up to the error (here: nothing, as
// the first read fails), ended as any file is, named with the error on
// standard error, and counted as not printed whole. A file that is no
// regular file is refused like one that cannot be opened, with its reason.
TEST(PrintFile, ReadErrorAndFileThatIsNoRegularFileAreReported) {
  struct Case {
    const char* name;
    std::string path;
    std::string shown;
    std::string console;
    std::string reasons;
    bool banner;  // the file went on paper
  };
  // "【警告】:ファイルを開けません ("
  const std::string warning = "\x81y\x8cx\x8d\x90\x81z:\x83t\x83@\x83"
                              "C\x83\x8b\x82\xf0\x8aJ\x82\xaf\x82\xdc\x82\xb9\x82\xf1 (";
  test::TempDir dir;
  dir.mkdir("SUB");
  // On Linux /proc/self/mem opens as a regular file, but reading it at offset 0 fails with an
  // input/output error, as that address is not mapped. So its banner is printed and the console
  // gets no warning, only standard error the reason. A directory is refused before anything is
  // composed and gets both the warning and the reason.
  const std::vector<Case> cases = {
      {"read_error", "/proc/self/mem", "/proc/self/mem", printing + "/proc/self/mem\n",
       "formprnt: /proc/self/mem: cannot read it to its end: Input/output error; printed up to "
       "the error\n",
       true},
      {"directory", dir.file("SUB"), "SUB", printing + "SUB\n" + warning + "SUB)\n",
       "formprnt: SUB: cannot open it: not a regular file\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryConsole console;
    test::Composition composition(banner_layout(), banner_title);
    EXPECT_FALSE(print_file(composition.composer(), console.console(),
                            test::source_file(c.path, c.shown, date)));
    finish_output(composition.composer());
    EXPECT_TRUE(test::same_bytes(c.console, console.text()));
    EXPECT_EQ(console.reasons(), c.reasons);
    // The banner text "/proc/self/mem  91-12-18 10:30" is 30 bytes and is cut after 20, but the
    // path's 14 bytes stay whole on the first line and can be found.
    EXPECT_EQ(composition.bytes().find(c.shown) != std::string::npos, c.banner);
    EXPECT_EQ(composition.bytes().empty(), !c.banner);
  }
}

}  // namespace

TEST(PathForPaper, ControlBytesShowInCaretFormAfterTheConversion) {
  struct Case {
    const char* name;
    std::string path;
    bool utf8_locale;
    std::string paper;
  };
  // A byte below 0x20 becomes a caret and the character 0x40 above it: ESC gives "^[", as 0x1b +
  // 0x40 = 0x5b. Sent as it is, an ESC could start a printer control sequence. The second byte of
  // a Shift-JIS pair is 0x40 or more, so replacing controls after the conversion cannot split a
  // pair. The flag decides whether the path is converted from UTF-8 first.
  const Case cases[] = {
      {"plain", "SRC\\MAIN.C", false, "SRC\\MAIN.C"},
      {"escape_sequence", "a\x1bQ999!D.txt", false, "a^[Q999!D.txt"},
      {"form_feed_line_feed_tab_cr", "f\x0c l\n t\t r\r", false, "f^L l^J t^I r^M"},
      {"lowest_and_highest_control", std::string("\x00\x1f", 2), false, "^@^_"},
      {"space_and_delete_stay", " \x7f", false, " \x7f"},
      {"shift_jis_pair_stays", "\x95\\\x81\x40.TXT", false, "\x95\\\x81\x40.TXT"},
      // "メモ" + ESC: converted to Shift-JIS first, the ESC then shown.
      {"utf8_converted_then_caret", "\xe3\x83\xa1\xe3\x83\xa2\x1b.txt", true,
       "\x83\x81\x83\x82^[.txt"},
      {"utf8_as_it_stands_in_another_locale", "\xe3\x83\xa1\x1b", false, "\xe3\x83\xa1^["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(test::same_bytes(c.paper, path_for_paper(c.path, c.utf8_locale)));
  }
}
