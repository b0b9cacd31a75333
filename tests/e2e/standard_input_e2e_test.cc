// Standard input as a file to print ("-"), the printer named on the
// command line, and the key wait of a run whose output is a pipe, through
// the built binary. A run on "-" must print what the same bytes print from
// a file named "A" with the same date, with "-" in the place of the name.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using test::count_line;
using test::default_summary;
using test::final_line;
using test::mode_line;
using test::printing;
using test::title;

constexpr const char* example_date = "91-12-18 10:30";

// Every "A  " + date in the printout as "-  " + date: the banner and the
// page heading of a file named "-" instead of "A".
std::string renamed(std::string printout, const std::string& date) {
  const std::string from = std::string("A  ") + example_date;
  const std::string to = "-  " + date;
  for (std::size_t at = printout.find(from); at != std::string::npos;
       at = printout.find(from, at + to.size())) {
    printout.replace(at, from.size(), to);
  }
  return printout;
}

// The printout of text from a file named A dated as the examples.
std::string printout_of_file(const std::string& text, const std::vector<std::string>& options,
                             const std::vector<std::pair<std::string, std::string>>& env = {}) {
  test::TempDir dir;
  dir.write("A", text);
  EXPECT_TRUE(test::set_example_date(dir.file("A")));
  std::vector<std::string> args{"P", "-E"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("A");
  const test::RunResult run = test::run_formprnt(dir, args, test::with_env(env));
  EXPECT_EQ(run.status, 0) << run.err;
  return dir.read("prn");
}

std::string date_now() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  char text[32];
  std::strftime(text, sizeof text, "%y-%m-%d %H:%M", &t);
  return text;
}

std::string console_of_one(const std::string& shown) {
  return title + default_summary + mode_line + count_line(1) + printing(shown) + final_line;
}

// UTF-8 text longer than the reader's hold (256 KiB), its first byte above
// 0x7F at the start, so that only the whole input decides.
std::string long_utf8_text() {
  std::string text;
  while (text.size() < 300 * 1024) text += "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 line\n";  // テスト
  return text;
}

}  // namespace

TEST(StandardInputE2e, DashPrintsStandardInputAsAFileNamedDash) {
  const std::string text = "alpha\n\tbravo\r\ncharlie\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool from_file;  // standard input is a regular file dated as the examples
  };
  const Case cases[] = {
      {"from_a_pipe", {"P", "-E", "-"}, false},
      {"from_a_pipe_page_heading", {"P", "-E", "-H0", "-"}, false},
      {"after_double_hyphen", {"P", "-E", "--", "-"}, false},
      {"from_a_regular_file_with_its_date", {"P", "-E", "-"}, true},
      {"from_a_regular_file_page_heading", {"P", "-E", "-H0", "-"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options(c.args.begin() + 2, c.args.end() - 1);
    if (!options.empty() && options.back() == "--") options.pop_back();
    const std::string reference = printout_of_file(text, options);
    test::TempDir dir;
    test::RunOptions run_options;
    if (c.from_file) {
      run_options.stdin_file = dir.write("input.txt", text);
      ASSERT_TRUE(test::set_example_date(run_options.stdin_file));
    } else {
      run_options.stdin_bytes = text;
    }
    const std::string before = date_now();
    const test::RunResult run = test::run_formprnt(dir, c.args, run_options);
    const std::string after = date_now();
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(test::same_bytes(console_of_one("-"), run.out));
    EXPECT_EQ(run.err, "");
    const std::string prn = dir.read("prn");
    if (c.from_file) {
      EXPECT_TRUE(test::same_bytes(renamed(reference, example_date), prn));
    } else {
      // Dated with the run's start.
      EXPECT_TRUE(prn == renamed(reference, before) || prn == renamed(reference, after))
          << test::same_bytes(renamed(reference, before), prn).message();
    }
  }
}

TEST(StandardInputE2e, SecondDashFindsTheInputAtItsEndAndPrintsAsAnEmptyFile) {
  const std::string text = "one\ntwo\n";
  // The reference: A with the text, then an empty B, both dated alike.
  test::TempDir reference;
  reference.write("A", text);
  reference.write("B", "");
  ASSERT_TRUE(test::set_example_date(reference.file("A")));
  ASSERT_TRUE(test::set_example_date(reference.file("B")));
  ASSERT_EQ(test::run_formprnt(reference, {"P", "-E", "-S0", "A", "B"}).status, 0);
  std::string expected = renamed(reference.read("prn"), example_date);
  const std::string from = std::string("B  ") + example_date;
  expected.replace(expected.find(from), from.size(), std::string("-  ") + example_date);

  for (const bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "regular file" : "pipe");
    test::TempDir dir;
    test::RunOptions options;
    options.stdin_file = dir.write("input.txt", text);
    ASSERT_TRUE(test::set_example_date(options.stdin_file));
    if (!from_file) {
      options.stdin_file.clear();
      options.stdin_bytes = text;
    }
    const test::RunResult run = test::run_formprnt(dir, {"P", "-E", "-S0", "-", "-"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(test::same_bytes(title + default_summary + mode_line + count_line(2) +
                                     printing("-") + printing("-") + final_line,
                                 run.out));
    EXPECT_EQ(run.err, "");
    if (from_file) {
      EXPECT_TRUE(test::same_bytes(expected, dir.read("prn")));
    }
    EXPECT_EQ(dir.read("prn").find("one\n"), dir.read("prn").rfind("one\n"));
  }
}

// A pipe cannot be read twice: what the UTF-8 rule needs beyond the hold is
// kept aside, and the text prints as the same bytes print from a file.
TEST(StandardInputE2e, Utf8TextLongerThanTheHoldFromAPipeIsDecidedByTheWholeInput) {
  const std::string valid = long_utf8_text();
  std::string invalid = valid;
  invalid.insert(invalid.size() - 20, "\xff");  // near its end: printed as it stands
  const std::vector<std::pair<std::string, std::string>> utf8 = {{"LC_ALL", "C.UTF-8"}};
  for (const std::string* text : {&valid, static_cast<const std::string*>(&invalid)}) {
    SCOPED_TRACE(text == &valid ? "valid UTF-8: converted" : "invalid byte: as it stands");
    const std::string reference = printout_of_file(*text, {"-H0"}, utf8);
    test::TempDir dir;
    test::RunOptions options = test::with_env(utf8);
    options.stdin_bytes = *text;  // through a pipe
    const std::string before = date_now();
    const test::RunResult run = test::run_formprnt(dir, {"P", "-E", "-H0", "-"}, options);
    const std::string after = date_now();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string prn = dir.read("prn");
    EXPECT_TRUE(prn == renamed(reference, before) || prn == renamed(reference, after))
        << test::same_bytes(renamed(reference, before), prn).message();
    // Converted text holds テ as Shift-JIS; text as it stands holds its UTF-8 bytes.
    EXPECT_EQ(prn.find("\x83\x65\x83\x58\x83\x67") != std::string::npos, text == &valid);
  }
}

// UTF-8 text longer than the hold prints, in a UTF-8 locale, the bytes the
// C locale prints: its Shift-JIS form when it is valid throughout, and its
// own bytes, untouched, when an invalid byte comes after the hold (just
// after it, or near the end); from a named file, and from standard input
// as a regular file and as a pipe.
TEST(StandardInputE2e, Utf8TextPastTheHoldPrintsTheBytesTheCLocalePrints) {
  const std::string valid = long_utf8_text();
  std::string shift_jis = valid;  // テスト as Shift-JIS
  const std::string te_su_to = "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88";
  for (std::size_t at = shift_jis.find(te_su_to); at != std::string::npos;
       at = shift_jis.find(te_su_to, at + 6)) {
    shift_jis.replace(at, te_su_to.size(), "\x83\x65\x83\x58\x83\x67");
  }
  std::string just_after = valid;
  just_after.insert(256 * 1024 + 5, "\xff");
  std::string near_end = valid;
  near_end.insert(near_end.size() - 3, "\xc3");  // a lead cut short by the line's end
  struct Case {
    const char* name;
    const std::string& text;
    const std::string& printed_as;  // what the C locale prints the same way
  };
  const Case cases[] = {
      {"valid_throughout", valid, shift_jis},
      {"invalid_just_after_the_hold", just_after, just_after},
      {"invalid_near_the_end", near_end, near_end},
  };
  const std::vector<std::pair<std::string, std::string>> utf8 = {{"LC_ALL", "C.UTF-8"}};
  enum class Source { named_file, input_file, input_pipe };
  for (const Case& c : cases) {
    const std::string reference = printout_of_file(c.printed_as, {"-H0"});
    for (const Source source : {Source::named_file, Source::input_file, Source::input_pipe}) {
      SCOPED_TRACE(std::string(c.name) + (source == Source::named_file   ? " named file"
                                          : source == Source::input_file ? " input file"
                                                                         : " input pipe"));
      test::TempDir dir;
      test::RunOptions options = test::with_env(utf8);
      std::vector<std::string> args{"P", "-E", "-H0", "-"};
      if (source == Source::named_file) {
        dir.write("A", c.text);
        ASSERT_TRUE(test::set_example_date(dir.file("A")));
        args.back() = "A";
      } else if (source == Source::input_file) {
        options.stdin_file = dir.write("input.txt", c.text);
        ASSERT_TRUE(test::set_example_date(options.stdin_file));
      } else {
        options.stdin_bytes = c.text;
      }
      const std::string before = date_now();
      const test::RunResult run = test::run_formprnt(dir, args, options);
      const std::string after = date_now();
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      const std::string prn = dir.read("prn");
      if (source == Source::named_file) {
        EXPECT_TRUE(test::same_bytes(reference, prn));
      } else if (source == Source::input_file) {
        EXPECT_TRUE(test::same_bytes(renamed(reference, example_date), prn));
      } else {
        EXPECT_TRUE(prn == renamed(reference, before) || prn == renamed(reference, after))
            << test::same_bytes(renamed(reference, before), prn).message();
      }
    }
  }
}

TEST(StandardInputE2e, StandardInputThatIsThePrinterFileIsRefusedUntouched) {
  test::TempDir dir;
  const std::string notes = dir.write("notes.txt", "notes\n");
  test::RunOptions options = test::with_env({{"FORMPRNT_PRN", notes}});
  options.stdin_file = notes;
  const test::RunResult run = test::run_formprnt(dir, {"P", "-E", "-"}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(test::same_bytes(title + default_summary + mode_line +
                                   test::printer_open_failure(notes),
                               run.out));
  EXPECT_TRUE(test::same_bytes("formprnt: the printer " + notes +
                                   " is one of the files to print; move it, or name another "
                                   "printer with --printer or FORMPRNT_PRN\n",
                               run.err));
  EXPECT_EQ(dir.read("notes.txt"), "notes\n");
}

TEST(StandardInputE2e, PrinterOptionWinsOverTheEnvironment) {
  const std::string reference = printout_of_file("text\n", {});
  for (const std::vector<std::string>& printer :
       {std::vector<std::string>{"--printer", "other.prn"},
        std::vector<std::string>{"--printer=other.prn"}}) {
    SCOPED_TRACE(printer.front());
    test::TempDir dir;
    dir.write("A", "text\n");
    ASSERT_TRUE(test::set_example_date(dir.file("A")));
    std::vector<std::string> args{"P", "-E"};
    args.insert(args.end(), printer.begin(), printer.end());
    args.push_back("A");
    const test::RunResult run = test::run_formprnt(dir, args);  // FORMPRNT_PRN is dir/prn
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(test::same_bytes(console_of_one("A"), run.out));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(test::same_bytes(reference, dir.read("other.prn")));
    EXPECT_EQ(dir.read("prn"), "");
  }
}

// "formprnt O | head": standard input is the user's terminal, standard
// output a pipe; nobody sees the prompt, so the run does not wait for a key.
TEST(KeyWaitE2e, OptionsToAPipeFromATerminalDoNotWait) {
  test::TempDir dir;
  test::RunOptions options;
  options.stdin_terminal = true;
  options.timeout_seconds = 30;
  const test::RunResult run = test::run_formprnt(dir, {"O"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(test::same_bytes(
      title + test::sjis(test::read_file(std::string(FORMPRNT_SOURCE_DIR) +
                                         "/tests/golden/screens/options_screen.txt")),
      run.out));
  EXPECT_EQ(run.err, "");
}
