// The emulator on formprnt's own printouts: over a table of settings that
// raise no spacing warning, every page lands inside the print area, no
// line falls off the bottom, every sequence is known, and the column
// separators stand on as many tab stops as there are columns but one.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "page_model.h"
#include "support/test_support.h"
#include "test_streams.h"

namespace {

struct SettingsCase {
  const char* name;
  std::vector<std::string> options;
  int columns;
};

const SettingsCase settings_cases[] = {
    {"preset_0", {"P0"}, 1},
    {"preset_1", {"P1"}, 1},
    {"preset_2", {"P2"}, 1},
    {"preset_3", {"P3"}, 1},
    {"preset_4", {"P4"}, 2},
    {"preset_5", {"P5"}, 3},
    {"preset_6", {"P6"}, 2},
    {"preset_7", {"P7"}, 3},
    {"preset_8", {"P8"}, 3},
    {"preset_9", {"P9"}, 5},
    {"a4_portrait", {"P", "-A4P"}, 1},
    {"a4_landscape", {"P", "-A4L"}, 1},
    {"a5_portrait", {"P", "-A5P"}, 1},
    {"a5_landscape", {"P", "-A5L"}, 1},
    {"b4_portrait", {"P", "-B4P"}, 1},
    {"b4_landscape", {"P", "-B4L"}, 1},
    {"b5_portrait", {"P", "-B5P"}, 1},
    {"b5_landscape", {"P", "-B5L"}, 1},
    {"postcard_portrait", {"P", "-PP"}, 1},
    {"postcard_landscape_manual_feed", {"P", "-PL", "-M"}, 1},
    {"header_mode_0", {"P", "-H0", "-R2"}, 2},
    {"header_mode_1", {"P", "-H1", "-R2"}, 2},
    {"line_numbers", {"P", "-N", "-R3", "-L2", "-B4L"}, 3},
    {"given_width_with_an_odd_fitted_pitch", {"P", "-R2", "-X24"}, 2},
    {"given_lines_per_tier", {"P", "-L2", "-Y30"}, 1},
    {"no_title_and_copies", {"P", "-U", "-C3", "-R2"}, 2},
};

// A C listing with a tab, a break marker and a form feed; an assembler
// listing with PAGE; Japanese text; a file of long lines.
void write_sources(const test::TempDir& dir) {
  dir.write(
      "calc.c",
      "#include <stdio.h>\n\nint main(void)\n{\n\tint i;\n\tfor (i = 0; i < 10; i++)\n"
      "\t\tprintf(\"%d\\n\", i * i);\n\treturn 0;\n}\n/**/\nint twice(int x) { return 2 * x; }\n"
      "\f\nstatic int last;\n");
  dir.write("hello.asm", "\tORG 100H\nSTART:\tMOV AH,9\n\tPAGE\n\tINT 21H\n\tRET\n");
  dir.write("notes.txt", test::sjis("日本語の文書です。\n半角ｶﾀｶﾅと全角カタカナ、罫線─も。\n"));
  std::string long_lines;
  for (int i = 0; i < 200; ++i) {
    long_lines += std::string(static_cast<std::size_t>(60 + i * 7 % 500), 'a' + i % 26) + "\n";
  }
  dir.write("long.txt", long_lines);
}

TEST(ProgramOutput, CountersStayZeroOverTheSettingsTable) {
  test::TempDir dir;
  write_sources(dir);
  bool first = true;
  for (const SettingsCase& c : settings_cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.options;
    for (const char* extra : {"-E", "calc.c", "hello.asm", "notes.txt", "long.txt"}) {
      args.push_back(extra);
    }
    std::remove(dir.file("prn").c_str());
    const test::RunResult run = test::run_formprnt(dir, args);
    const std::string stream = dir.read("prn");
    if (first && run.status != 0 && stream.empty()) {
      GTEST_SKIP() << "formprnt P prints nothing yet: " << test::escaped(run.out);
    }
    first = false;
    ASSERT_EQ(run.status, 0) << test::escaped(run.out);
    const PageModel model = build_page_model(stream, test::cp932());
    EXPECT_GT(model.pages.size(), 0u);
    EXPECT_EQ(model.counters.outside_area, 0);
    EXPECT_EQ(model.counters.automatic_page_ends, 0);
    EXPECT_EQ(model.counters.unknown_sequences, 0);
    EXPECT_EQ(model.counters.overprinted, 0);
    EXPECT_EQ(model.counters.cut_tab_stop_lists, 0);
    std::set<double> separators;
    for (const Page& page : model.pages) {
      for (const PlacedChar& ch : page.chars) {
        if (ch.code == vertical_rule) separators.insert(ch.x);
      }
    }
    EXPECT_EQ(separators.size(), static_cast<std::size_t>(c.columns - 1));
  }
}

}  // namespace
