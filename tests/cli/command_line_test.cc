/*
 * Runs the reader of formprnt's command line inside the test process, with a console held in
 * memory. parse() catches the RunEnd that a bad argument throws and returns the settings, file
 * list and output left behind, which tables of good and bad command lines are compared with.
 * Number parsing, case folding and the page capacity sum are tested by direct calls. The last
 * tests go through formprnt_main, which adds the title and turns the end of a run into a status.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/fatal_error.h"
#include "cli/formprnt_main.h"
#include "support/test_support.h"

// Every field by name, for a failing comparison of settings.
void PrintTo(const PrintSettings& s, std::ostream* out) {
  // GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
  // PrintSettings, outside the unnamed one below. The int parameter makes flags and small integers
  // print as plain numbers.
  auto field = [out](const char* name, int value) { *out << name << "=" << value << " "; };
  field("copies", s.copies);
  field("paper_size", static_cast<int>(s.paper_size));
  field("orientation", static_cast<int>(s.orientation));
  field("paper_source", static_cast<int>(s.paper_source));
  field("char_size", s.char_size);
  field("columns", s.columns);
  field("tiers", s.tiers);
  field("line_width", s.line_width);
  field("lines_per_tier", s.lines_per_tier);
  field("preset", s.preset);
  field("header_mode", static_cast<int>(s.header_mode));
  field("line_numbers", s.line_numbers);
  field("tab_size", s.tab_size);
  field("sort_order", static_cast<int>(s.sort_order));
  field("break_on_form_feed", s.break_on_form_feed);
  field("break_on_asm_marker", s.break_on_asm_marker);
  field("break_on_c_marker", s.break_on_c_marker);
  field("caret_controls", s.caret_controls);
  field("run_setup", s.run_setup);
  field("print_title", s.print_title);
}

namespace {

using test::title;
using test::bad_option_message;
using test::no_match_message;

// The command line read in-process: how it ended, and what it left behind.
struct Parsed {
  bool ended = false;  // a RunEnd came out
  // Stays -1 when no RunEnd came, so it cannot be mistaken for an exit status.
  int status = -1;
  // Set when the reader returns normally; after a RunEnd it still holds this default and says
  // nothing about the function word.
  Function function = Function::report;
  PrintSettings settings;
  // Owned by the result, so a test can still call build_path on the list after parse() has
  // returned.
  std::unique_ptr<FileList> files = std::make_unique<FileList>();
  std::string out;
  std::string reasons;  // standard error
};

// Settings and files are filled in place, so whatever was read before a RunEnd remains visible.
// The console is read after the catch, which gives output and reasons for both ways of ending.
Parsed parse(const std::vector<std::string>& args) {
  Parsed parsed;
  test::MemoryConsole console;
  try {
    parsed.function = read_command_line(console.console(), args, parsed.settings, *parsed.files);
  } catch (const RunEnd& end) {
    parsed.ended = true;
    parsed.status = end.status;
  }
  parsed.out = console.text();
  parsed.reasons = console.reasons();
  return parsed;
}

// The seven preset fields of a row, written out by hand.
void preset_fields(PrintSettings& s, int16_t preset, int16_t char_size, int16_t columns,
                   int16_t tiers, int16_t landscape) {
  s.preset = preset;
  s.char_size = char_size;
  s.columns = columns;
  s.tiers = tiers;
  // A preset puts both widths back to 0: after -X80 and -Y50, a following -G7 leaves neither.
  s.line_width = 0;
  s.lines_per_tier = 0;
  s.paper_size = PaperSize::a4;
  s.orientation = landscape == 1 ? Orientation::landscape : Orientation::portrait;
}

}  // namespace

// Both bounds belong to the range.
struct NumberCase {
  const char* name;
  const char* text;
  int16_t low;
  int16_t high;
  int expected;  // -1: a bad option
};
// An empty string gives the low bound, here 35. 65537 is 1 modulo 2^16 and 4294967297 is 1 modulo
// 2^32, so both would pass as 1 in the range 1-999 if the value were narrowed before the range
// check. Leading zeros do not count towards the size, however many there are.
constexpr NumberCase number_cases[] = {
    {"empty_is_low_bound", "", 35, 240, 35},
    {"low_bound", "1", 1, 999, 1},
    {"high_bound", "999", 1, 999, 999},
    {"leading_zeros", "007", 1, 999, 7},
    {"many_leading_zeros", "00000000000000000000000000005", 0, 9, 5},
    {"zero_in_zero_range", "0", 0, 9, 0},
    {"below_low_bound", "0", 1, 999, -1},
    {"above_high_bound", "1000", 1, 999, -1},
    {"wraps_16_bits_to_one", "65537", 1, 999, -1},
    {"wraps_32_bits_to_one", "4294967297", 1, 999, -1},
    {"very_long", "99999999999999999999999999999999999999", 0, 32767, -1},
    {"plus_sign", "+1", 1, 999, -1},
    {"minus_sign", "-1", -5, 5, -1},
    {"blank", " 1", 1, 999, -1},
    {"trailing_letter", "1a", 1, 999, -1},
    {"full_width_digit", "\x82\x4f", 0, 9, -1},
};

TEST(ParseNumber, DigitStringsInRangeAndNothingElse) {
  for (const NumberCase& c : number_cases) {
    SCOPED_TRACE(c.name);
    test::MemoryConsole console;
    // Keeps its -1 when parse_number throws, which is what the rows for bad options expect.
    int result = -1;
    try {
      result = parse_number(console.console(), c.text, c.low, c.high);
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.status, 1);
      EXPECT_TRUE(test::same_bytes(bad_option_message, console.text()));
    }
    EXPECT_EQ(result, c.expected);
  }
}

TEST(CaseFolding, OnlyLowerCaseAsciiLettersChange) {
  EXPECT_EQ(fold_case('a'), 'A');
  EXPECT_EQ(fold_case('z'), 'Z');
  EXPECT_EQ(fold_case('A'), 'A');
  EXPECT_EQ(fold_case('5'), '5');
  EXPECT_EQ(fold_case('`'), '`');  // just below 'a'
  EXPECT_EQ(fold_case('{'), '{');  // just above 'z'
  // Bytes above ASCII have to pass unchanged, since 0x81 and 0xe1 can be lead bytes of Shift-JIS
  // characters. Subtracting 0x20 from 0xe1 as if it were a letter would give 0xc1.
  EXPECT_EQ(fold_case('\x81'), '\x81');
  EXPECT_EQ(fold_case('\xe1'), '\xe1');
}

struct FunctionCase {
  const char* word;
  Function function;
};
// What follows O or U is ignored, as "Ox" and "U99" show. That does not hold for L: "lx" and "L1"
// are among the bad command lines below. After C, M and P the tail is a preset number.
constexpr FunctionCase function_cases[] = {
    {"C", Function::report},          {"c", Function::report},
    {"M", Function::mode_set},        {"m", Function::mode_set},
    {"P", Function::print},           {"p", Function::print},
    {"L", Function::preset_list},     {"l", Function::preset_list},
    {"O", Function::options_screen},  {"o", Function::options_screen},
    {"Ox", Function::options_screen}, {"U", Function::history_screen},
    {"u", Function::history_screen},  {"U99", Function::history_screen},
};

TEST(FunctionWord, LettersOfEitherCaseSelectTheFunction) {
  for (const FunctionCase& c : function_cases) {
    SCOPED_TRACE(c.word);
    const Parsed parsed = parse({c.word});
    EXPECT_FALSE(parsed.ended);
    EXPECT_EQ(parsed.function, c.function);
    // Reading the command line just selects the function; a screen's text must not appear at this
    // stage.
    EXPECT_EQ(parsed.out, "");
  }
}

TEST(FunctionWord, NothingAfterLOOrUIsRead) {
  for (const char* word : {"L", "O", "U"}) {
    SCOPED_TRACE(word);
    // After P, -I999 and -Q would each end the run as bad options. Here they and the file name are
    // passed over without a word.
    const Parsed parsed = parse({word, "-I999", "-Q", "NOFILE.TXT"});
    EXPECT_FALSE(parsed.ended);
    EXPECT_EQ(parsed.out, "");
  }
}

// Each row starts from default settings and states what differs, so a field changed by mistake
// also fails the comparison. The lambdas must not capture anything, or they would not convert to
// the plain function pointer.
struct SettingsCase {
  const char* name;
  std::vector<std::string> args;
  void (*expect)(PrintSettings&);  // turns the defaults into the expected settings
};
// Order matters: -G5 followed by -R1 leaves one column, while -R1 followed by -G5 gives the
// preset's three. -I100 lies within 35-240 but is no valid size; as the size is tested after the
// last argument, a later -I140 replaces it in time. line_width holds half the number given to -X,
// rounded up: 79 gives (79 + 1) / 2 = 40, the same as 80, and 1 gives 1.
const SettingsCase settings_cases[] = {
    {"p_alone_is_preset_0", {"P"}, [](PrintSettings&) {}},
    {"p09_is_preset_9", {"P09"}, [](PrintSettings& s) { preset_fields(s, 9, 35, 5, 2, 1); }},
    {"c6_is_preset_6", {"c6"}, [](PrintSettings& s) { preset_fields(s, 6, 70, 2, 1, 1); }},
    {"m4_is_preset_4", {"m4"}, [](PrintSettings& s) { preset_fields(s, 4, 50, 2, 2, 0); }},
    {"options_override_the_function_preset",
     {"P5", "-R1", "-I180"},
     [](PrintSettings& s) { preset_fields(s, 5, 180, 1, 3, 0); }},
    {"p3_i70", {"P3", "-I70"}, [](PrintSettings& s) { preset_fields(s, 3, 70, 1, 1, 0); }},
    {"g5_then_r1", {"P", "-G5", "-R1"}, [](PrintSettings& s) { preset_fields(s, 5, 35, 1, 3, 0); }},
    {"r1_then_g5", {"P", "-R1", "-G5"}, [](PrintSettings& s) { preset_fields(s, 5, 35, 3, 3, 0); }},
    {"g_overwrites_paper_and_widths",
     {"P", "-A5L", "-X80", "-Y50", "-G7"},
     [](PrintSettings& s) { preset_fields(s, 7, 60, 3, 1, 1); }},
    {"empty_g_is_preset_0", {"P8", "-G"}, [](PrintSettings&) {}},
    {"lower_case_option", {"P", "-c5"}, [](PrintSettings& s) { s.copies = 5; }},
    {"empty_c_is_one_copy", {"P", "-C9", "-C"}, [](PrintSettings& s) { s.copies = 1; }},
    {"c007", {"P", "-C007"}, [](PrintSettings& s) { s.copies = 7; }},
    {"c999", {"P", "-C999"}, [](PrintSettings& s) { s.copies = 999; }},
    {"empty_i_is_35", {"P", "-I"}, [](PrintSettings& s) { s.char_size = 35; }},
    {"every_size", {"P", "-I45", "-I240"}, [](PrintSettings& s) { s.char_size = 240; }},
    {"later_size_mends_a_bad_one",
     {"P", "-I100", "-I140"},
     [](PrintSettings& s) { s.char_size = 140; }},
    {"empty_h_is_0", {"P", "-H"}, [](PrintSettings& s) { s.header_mode = HeaderMode::per_page; }},
    {"empty_s_is_no_sorting",
     {"P", "-S"},
     [](PrintSettings& s) { s.sort_order = SortOrder::none; }},
    {"s1", {"P", "-s1"}, [](PrintSettings& s) { s.sort_order = SortOrder::by_name; }},
    {"r10_l5",
     {"P", "-R10", "-L5"},
     [](PrintSettings& s) {
       // Ten columns and five tiers are the highest values allowed; -R11 and -L6 are bad options.
       s.columns = 10;
       s.tiers = 5;
     }},
    {"empty_r_and_l",
     {"P4", "-R", "-L"},
     [](PrintSettings& s) { preset_fields(s, 4, 50, 1, 1, 0); }},
    {"x0_keeps_0", {"P", "-X0"}, [](PrintSettings&) {}},
    {"x1", {"P", "-X1"}, [](PrintSettings& s) { s.line_width = 1; }},
    {"x2", {"P", "-X2"}, [](PrintSettings& s) { s.line_width = 1; }},
    {"x79", {"P", "-X79"}, [](PrintSettings& s) { s.line_width = 40; }},
    {"x80", {"P", "-X80"}, [](PrintSettings& s) { s.line_width = 40; }},
    {"x600", {"P", "-x600"}, [](PrintSettings& s) { s.line_width = 300; }},
    {"y300", {"P", "-Y300"}, [](PrintSettings& s) { s.lines_per_tier = 300; }},
    {"t1_t99", {"P", "-T99", "-t"}, [](PrintSettings& s) { s.tab_size = 1; }},
    {"flags_ignore_their_tail",
     {"P", "-Nxyz", "-Eoff", "-Z1", "-U-"},
     [](PrintSettings& s) {
       // These four options look at their letter alone, so "-Eoff" has the same effect as "-E",
       // and "-Z1" does not switch anything on.
       s.line_numbers = true;
       s.run_setup = false;
       s.caret_controls = false;
       s.print_title = false;
     }},
    {"manual_feed",
     {"P", "-m"},
     [](PrintSettings& s) { s.paper_source = PaperSource::manual_feed; }},
    {"hopper_2", {"P", "-2"}, [](PrintSettings& s) { s.paper_source = PaperSource::hopper_2; }},
    {"12_acts_as_1", {"P", "-M", "-12"}, [](PrintSettings&) {}},
    {"f_alone_changes_nothing", {"P", "-F"}, [](PrintSettings&) {}},
    {"ffac_clears_all",
     {"P", "-Ffac"},
     [](PrintSettings& s) {
       // Each letter after -F clears its own flag, in any order and either case. An unknown
       // character makes the whole option bad, as in "-FX" and "-FA-".
       s.break_on_form_feed = false;
       s.break_on_asm_marker = false;
       s.break_on_c_marker = false;
     }},
    {"f_letters_repeat", {"P", "-fAa"}, [](PrintSettings& s) { s.break_on_asm_marker = false; }},
    {"fc_only", {"P", "-FC"}, [](PrintSettings& s) { s.break_on_c_marker = false; }},
    {"a4t", {"P6", "-a4t"}, [](PrintSettings& s) { preset_fields(s, 6, 70, 2, 1, 0); }},
    {"a5l",
     {"P", "-A5L"},
     [](PrintSettings& s) {
       // A paper option sets size and orientation and leaves the rest of the layout alone: P6 with
       // -a4t keeps size 70 and two columns but turns to portrait.
       s.paper_size = PaperSize::a5;
       s.orientation = Orientation::landscape;
     }},
    {"b4y",
     {"P", "-b4y"},
     [](PrintSettings& s) {
       // Y selects landscape just as L does; T and P both select portrait.
       s.paper_size = PaperSize::b4;
       s.orientation = Orientation::landscape;
     }},
    {"b5p", {"P", "-B5P"}, [](PrintSettings& s) { s.paper_size = PaperSize::b5; }},
    {"postcard_landscape",
     {"P", "-PL"},
     [](PrintSettings& s) {
       // As an option, P is the postcard and takes the orientation letter directly, without a size
       // digit: "-PL" is good, "-P4T" and a bare "-P" are not.
       s.paper_size = PaperSize::postcard;
       s.orientation = Orientation::landscape;
     }},
    {"postcard_portrait_p", {"P", "-pp"}, [](PrintSettings& s) { s.paper_size = PaperSize::postcard; }},
};

TEST(CommandLine, OptionsSetTheirFieldsFromLeftToRight) {
  for (const SettingsCase& c : settings_cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = parse(c.args);
    EXPECT_FALSE(parsed.ended) << test::escaped(parsed.out);
    // Starting from a default object ties the rows with an empty lambda to the defaults: "P" alone
    // has to leave exactly these settings.
    PrintSettings expected;
    c.expect(expected);
    EXPECT_EQ(expected, parsed.settings);
  }
}

// The offending argument has to be the last of its row, because the test looks for that one in the
// reason. In the final row the size is tested once all arguments are read, and the -I100 at the
// end is the value still in force. A function word with an option's shape, such as "-P" or "-R2"
// in first place, is bad too.
const std::vector<std::string> bad_command_lines[] = {
    {""},           {"Q"},           {"X"},
    {"\x82\x6f"},   {"-P"},          {"lx"},
    {"L1"},         {"P10"},         {"P-1"},         {"-R2"},
    {"P+1"},        {"Pa"},          {"C99"},
    {"P", "-Q"},     {"P", "-3"},
    {"P", "-0"},    {"P", "-D"},     {"P", "-j"},
    {"P", "-K"},    {"P", "-O"},     {"P", "-V"},
    {"P", "-W"},    {"P", "---"},    {"P", "-\x82\xa0"},
    {"P", "-C0"},   {"P", "-C1000"}, {"P", "-C65537"},
    {"P", "-C 1"},  {"P", "-C-1"},   {"P", "-R0"},
    {"P", "-R11"},  {"P", "-L0"},    {"P", "-L6"},
    {"P", "-X601"}, {"P", "-Xabc"},  {"P", "-Y301"},
    {"P", "-I34"},  {"P", "-I241"},  {"P", "-I100"},
    {"P", "-I36"},  {"P", "-T0"},    {"P", "-T100"},
    {"P", "-S3"},   {"P", "-H2"},    {"P", "-G10"},
    {"P", "-FX"},   {"P", "-FA-"},   {"P", "-A4"},
    {"P", "-A6T"},  {"P", "-A4TX"},  {"P", "-A4 T"},
    {"P", "-A"},    {"P", "-AT"},    {"P", "-B"},
    {"P", "-B3L"},  {"P", "-P"},     {"P", "-PX"},
    {"P", "-PLL"},  {"P", "-P4T"},   {"P5", "-I100", "-I105", "-I100"},
};

TEST(CommandLine, BadArgumentsEndWithTheBadOptionMessage) {
  for (const std::vector<std::string>& args : bad_command_lines) {
    std::string trace;
    for (const std::string& a : args) trace += test::escaped(a) + " ";
    SCOPED_TRACE(trace);
    const Parsed parsed = parse(args);
    EXPECT_TRUE(parsed.ended);
    EXPECT_EQ(parsed.status, 1);
    EXPECT_TRUE(test::same_bytes(bad_option_message, parsed.out));
    // One reason, and it names the argument that broke the rule.
    EXPECT_EQ(parsed.reasons.rfind("formprnt: ", 0), 0u) << parsed.reasons;
    // The first line break is also the last byte, so the reason is a single, finished line.
    EXPECT_EQ(parsed.reasons.find('\n'), parsed.reasons.size() - 1) << parsed.reasons;
    const std::string& culprit = args.size() == 1 ? args[0] : args.back();
    EXPECT_NE(parsed.reasons.find("'" + culprit + "'"), std::string::npos) << parsed.reasons;
  }
}

TEST(CommandLine, FirstBadArgumentDecidesTheMessage) {
  test::TempDir dir;
  const std::string missing = dir.file("NOFILE.TXT");
  // Arguments are handled one by one, and a pattern is looked up as soon as it is reached.
  // Whichever of -Q and the missing file comes first therefore ends the run, and the other is
  // never mentioned.
  EXPECT_TRUE(test::same_bytes(bad_option_message, parse({"P", "-Q", missing}).out));
  EXPECT_TRUE(test::same_bytes(no_match_message(missing), parse({"P", missing, "-Q"}).out));
  // The size is tested only after the last argument.
  EXPECT_TRUE(test::same_bytes(no_match_message(missing), parse({"P5", "-I100", missing}).out));
  // Only a leading '-' makes an option: "/X601" is a pattern.
  EXPECT_TRUE(test::same_bytes(no_match_message("/X601"), parse({"C", "/X601"}).out));
}

TEST(CommandLine, PatternsFillTheFileListInOrder) {
  test::TempDir dir;
  dir.write("b.txt", "");
  dir.write("a.txt", "");
  dir.write("sub/c.txt", "");
  // The pattern for sub comes first and so does its file, even though an option stands between the
  // two patterns. "*.TXT" has to match the lower-case names, and a.txt must precede b.txt although
  // b.txt was written first.
  const Parsed parsed = parse({"C", dir.file("sub/*.*"), "-R2", dir.file("*.TXT")});
  ASSERT_FALSE(parsed.ended) << test::escaped(parsed.out);
  // Stops the test here on a wrong count, before build_path is called with indexes that might not
  // be filled.
  ASSERT_EQ(parsed.files->files.count, 3);
  EXPECT_EQ(build_path(*parsed.files, 0), dir.file("sub/c.txt"));
  EXPECT_EQ(build_path(*parsed.files, 1), dir.file("a.txt"));
  EXPECT_EQ(build_path(*parsed.files, 2), dir.file("b.txt"));
  EXPECT_EQ(parsed.settings.columns, 2);
}

TEST(CommandLine, DoubleHyphenEndsTheOptions) {
  test::TempDir dir;
  dir.write("a.txt", "");
  // After it an argument that reads as an option is a pattern, and so is a
  // second "--".
  const Parsed options_then_patterns = parse({"P", "-R2", "--", dir.file("a.txt")});
  ASSERT_FALSE(options_then_patterns.ended) << test::escaped(options_then_patterns.out);
  EXPECT_EQ(options_then_patterns.settings.columns, 2);
  ASSERT_EQ(options_then_patterns.files->files.count, 1);
  EXPECT_TRUE(test::same_bytes(no_match_message("-R3"), parse({"P", "--", "-R3"}).out));
  EXPECT_TRUE(
      test::same_bytes(no_match_message("--"), parse({"P", "--", dir.file("a.txt"), "--"}).out));
  // Only the argument that is exactly "--" ends them.
  EXPECT_TRUE(test::same_bytes(bad_option_message, parse({"P", "--R2", dir.file("a.txt")}).out));
  // "--" with nothing after it is no error and leaves the list empty.
  const Parsed alone = parse({"C", "--"});
  EXPECT_FALSE(alone.ended);
  EXPECT_EQ(alone.files->files.count, 0);
}

TEST(CommandLine, FileListIsEmptiedBeforeTheArguments) {
  test::TempDir dir;
  dir.write("a.txt", "");
  Parsed parsed;
  // Stands for a list left over from earlier use. parse() would not do here, as it makes a new
  // list for each call. Without the reset, the one file matched would bring the count to 6 instead
  // of 1.
  parsed.files->files.count = 5;
  parsed.files->prefixes.count = 16;
  test::MemoryConsole console;
  read_command_line(console.console(), {"P", dir.file("a.txt")}, parsed.settings, *parsed.files);
  EXPECT_EQ(parsed.files->files.count, 1);
  EXPECT_EQ(parsed.files->prefixes.count, 1);
}

// The expected value is (columns * line_width * 2) times (lines_per_tier * tiers). Either bracket
// is cut to 16 bits with its sign before the two are multiplied in 32 bits.
struct CharsPerPageCase {
  const char* name;
  int16_t columns;
  int16_t line_width;
  int16_t lines_per_tier;
  int16_t tiers;
  int32_t expected;
};
// The first row is 1 * 40 * 2 = 80 times 66, which gives 5280. In the wrapping rows a negative
// total is the expected result: -25536 * 1500 = -38304000 and 20 * -25536 = -510720. Doing the
// whole sum in 32 bits would change both.
constexpr CharsPerPageCase chars_per_page_cases[] = {
    {"one_cell", 1, 40, 66, 1, 5280},
    // 240 * 200: beyond 16 bits only in the final product.
    {"product_needs_32_bits", 3, 40, 100, 2, 48000},
    // 10 * 2000 * 2 = 40000 wraps to -25536; 300 * 5 = 1500.
    {"width_factor_wraps_at_16_bits", 10, 2000, 300, 5, -38304000},
    // 1 * 10 * 2 = 20; 10000 * 4 = 40000 wraps to -25536.
    {"height_factor_wraps_at_16_bits", 1, 10, 10000, 4, -510720},
};

TEST(CharsPerPage, SixteenBitFactorsThenAThirtyTwoBitProduct) {
  for (const CharsPerPageCase& c : chars_per_page_cases) {
    SCOPED_TRACE(c.name);
    PrintSettings settings;
    settings.columns = c.columns;
    settings.line_width = c.line_width;
    settings.lines_per_tier = c.lines_per_tier;
    settings.tiers = c.tiers;
    EXPECT_EQ(chars_per_page(settings), c.expected);
  }
}

// Through the entry procedure: the title, then what the run ends with.
struct MainResult {
  int status;
  std::string out;
};

// Nothing here catches a RunEnd, so formprnt_main has to turn it into its return value. A default
// Environment is passed instead of the variables of the test process.
MainResult run_main(const std::vector<std::string>& args) {
  test::MemoryConsole console;
  const int status = formprnt_main(args, Environment{}, console.console());
  return {status, console.text()};
}

TEST(FormprntMain, NoArgumentShowsTheUsageScreenWithStatus0) {
  const MainResult result = run_main({});
  EXPECT_EQ(result.status, 0);
  // rfind with position 0 can match just at the start, so this checks that the output begins with
  // the title.
  EXPECT_EQ(result.out.rfind(title, 0), 0u) << test::escaped(result.out);
  EXPECT_EQ(result.out.find("FORMPRNT:"), std::string::npos);
}

TEST(FormprntMain, ScreensEndWithStatus0WhateverFollows) {
  for (const char* word : {"L", "l", "Ox", "u99"}) {
    SCOPED_TRACE(word);
    // The bad size and the pattern would end a print run with status 1. The screens come up all
    // the same, since nothing after their function word is read.
    const MainResult result = run_main({word, "-I999", "*.TXT"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind(title, 0), 0u) << test::escaped(result.out);
    EXPECT_EQ(result.out.find("FORMPRNT:"), std::string::npos) << test::escaped(result.out);
  }
}

TEST(FormprntMain, OnlyTheTitlePrecedesABadOption) {
  // The valid -R2 before the bad option must not leave any output of its own; the title followed
  // by the message is the whole text.
  const MainResult result = run_main({"C", "-R2", "-X601"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(test::same_bytes(title + bad_option_message, result.out));
}

TEST(FormprntMain, ReportEndsWithStatus0) {
  // A report without any file pattern is a complete command line, not an error.
  const MainResult result = run_main({"C"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.find("FORMPRNT:"), std::string::npos) << test::escaped(result.out);
}

TEST(FormprntMain, UnmatchedPatternIsReportedWholeHoweverLong) {
  test::TempDir dir;
  // A single name of 10000 bytes, far beyond the 255 that common Linux file systems allow. The
  // failing lookup has to end as an ordinary "no match".
  const std::string flat = dir.path() + "/" + std::string(10000, 'x');
  std::string deep = dir.path();
  // Builds a path too long as a whole from short folder names, 6 bytes a turn, past Linux's usual
  // limit of 4096. The second byte of the Shift-JIS character is 0x5c, the code of a backslash,
  // and must come back unchanged in the message. The literal is split because the d of "dir" would
  // otherwise continue the hex escape.
  while (deep.size() < 10000)
    deep +=
        "/\x83\x5c"
        "dir";
  deep += "/*.TXT";
  for (const std::string& pattern : {flat, deep}) {
    for (const char* function : {"C", "M", "P"}) {
      SCOPED_TRACE(function);
      const MainResult result = run_main({function, pattern});
      EXPECT_EQ(result.status, 1);
      // Comparing the whole output shows that the pattern is neither shortened nor altered on its
      // way into the message, for all three functions that take files.
      EXPECT_TRUE(test::same_bytes(title + no_match_message(pattern), result.out));
    }
  }
}
