#include "cli/screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// The expected screens are kept as UTF-8 text beside the tests and turned
// into the code page 932 bytes the console writes.
std::string golden_utf8(const std::string& name) {
  return test::read_file(std::string(FORMPRNT_SOURCE_DIR) + "/tests/golden/screens/" + name);
}
std::string golden(const std::string& name) { return test::sjis(golden_utf8(name)); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// chars_per_page as the front end forms it from the final settings: two
// 16-bit products, multiplied into 32 bits.
int32_t chars_per_page(const PrintSettings& s) {
  const int16_t across = static_cast<int16_t>(s.columns * s.line_width * 2);
  const int16_t down = static_cast<int16_t>(s.lines_per_tier * s.tiers);
  return int32_t{across} * int32_t{down};
}

}  // namespace

TEST(InformationScreens, EachScreenIsWrittenByteForByte) {
  struct Case {
    const char* name;
    int (*show)(Console&);
    const char* file;
  };
  const Case cases[] = {
      {"usage", show_usage_screen, "usage_screen.txt"},
      {"options", show_options_screen, "options_screen.txt"},
      {"history", show_history_screen, "history_screen.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryConsole console;  // keys come from /dev/null: the wait ends at once
    EXPECT_EQ(c.show(console.console()), 0);
    EXPECT_TRUE(test::same_bytes(golden(c.file), console.text()));
  }
}

TEST(InformationScreens, OptionsScreenKeepsItsSpecialCharacters) {
  test::MemoryConsole console;
  show_options_screen(console.console());
  const std::string out = console.text();
  // The wave dash of -Z is 0x8160; -1 has a full-width space (0x8140) on
  // each side of five blanks.
  // -Z     制御記号(0x00～0x1F)
  EXPECT_NE(out.find("-Z     \x90\xa7\x8c\xe4\x8bL\x8d\x86(0x00\x81\x60\x30x1F)"),
            std::string::npos);
  // -1　     　ホッパ１
  EXPECT_NE(out.find("\n-1\x81\x40     \x81\x40\x83z\x83\x62\x83p\x82P"), std::string::npos);
  EXPECT_NE(out.find("\n" + std::string(73, '-') + "\n"), std::string::npos);
}

TEST(InformationScreens, OptionsScreenStopsAfterItsFirstPageForAKey) {
  test::MemoryConsole console;
  show_options_screen(console.console());
  const std::vector<std::string> lines = lines_of(console.text());
  ASSERT_EQ(lines.size(), 46u);
  // Entry 22, an empty line, the prompt (its line ended by the wait), then
  // entry 24 (empty) and the heading of the second page.
  EXPECT_EQ(lines[21], test::sjis("-U     ページタイトルを印刷しない"));
  EXPECT_EQ(lines[22], "");
  EXPECT_EQ(lines[23], test::sjis("何かキーを押して下さい"));
  EXPECT_EQ(lines[24], "");
  EXPECT_EQ(lines[25], test::sjis("書式       仕様"));
}

TEST(InformationScreens, HistoryScreenFollowsTheRevisionTableLayout) {
  test::MemoryConsole console;
  show_history_screen(console.console());
  const std::vector<std::string> lines = lines_of(console.text());
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], test::sjis("版数   作成日     担当者  改版内容"));
  EXPECT_EQ(lines[1], std::string(74, '-'));
  // Rows: version, blank, YYYY-MM-DD, blank, three full-width characters in
  // charge, two blanks, the change from byte 26; continuations indent 26.
  size_t i = 2;
  std::string newest_version;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    const std::string& row = lines[i];
    SCOPED_TRACE(test::escaped(row));
    ASSERT_GT(row.size(), 26u);
    if (row[0] == ' ') {
      EXPECT_EQ(row.substr(0, 26), std::string(26, ' '));
      EXPECT_NE(row[26], ' ');
      continue;
    }
    EXPECT_EQ(row[0], 'V');
    EXPECT_EQ(row[3], 'L');
    EXPECT_EQ(row[6], ' ');
    EXPECT_EQ(row[11], '-');
    EXPECT_EQ(row[14], '-');
    EXPECT_EQ(row[17], ' ');
    EXPECT_EQ(row.substr(24, 2), "  ");
    EXPECT_NE(row[26], ' ');
    newest_version = row.substr(0, 6);
  }
  EXPECT_EQ(newest_version, "V02L01");
  ASSERT_EQ(lines.size(), i + 4) << "an empty line and three closing lines";
  for (size_t k = i + 1; k < lines.size(); ++k) {
    EXPECT_EQ(lines[k].substr(0, 47), std::string(47, ' '));
    EXPECT_GT(lines[k].size(), 47u);
  }
}

TEST(PrintTextList, KeyWaitLeavesAnEmptyLineAndEndsThePromptLine) {
  test::MemoryConsole console;
  const ScreenEntry screen[] = {
      {ScreenEntry::line, "A"}, key_wait_entry, {ScreenEntry::line, ""},
      {ScreenEntry::line, "B"}, end_of_screen,  {ScreenEntry::line, "after the end"}};
  print_text_list(console.console(), screen);
  EXPECT_TRUE(
      test::same_bytes("A\n\n" + test::sjis("何かキーを押して下さい") + "\n\nB\n", console.text()));
}

TEST(PresetList, WritesTenLinesWithTheDerivedCells) {
  test::MemoryConsole console;
  PrintSettings settings;
  print_preset_list(console.console(), settings);
  EXPECT_TRUE(test::same_bytes(golden("preset_list.txt"), console.text()));
}

TEST(PresetList, SettingsOutsideThePresetsChangeNothing) {
  // What the command line could have left: every preset field is set again
  // for each line, and the others do not enter the summary.
  test::MemoryConsole console;
  PrintSettings settings;
  settings.paper_size = PaperSize::postcard;
  settings.orientation = Orientation::landscape;
  settings.line_width = 10;
  settings.lines_per_tier = 5;
  settings.paper_source = PaperSource::manual_feed;
  settings.copies = 9;
  print_preset_list(console.console(), settings);
  EXPECT_TRUE(test::same_bytes(golden("preset_list.txt"), console.text()));
}

TEST(SettingsReport, ShowsTheSettingsAndWarningsAndEndsWell) {
  struct Case {
    const char* name;
    void (*apply)(PrintSettings&);
    int16_t file_count;
    const char* expected;  // UTF-8, after the heading and its empty line
  };
  const Case cases[] = {
      {"preset_5", [](PrintSettings& s) { select_preset(s, 5); }, 0,
       "用紙サイズ:Ａ４,縦方向印刷,ホッパ１の用紙を使用\n"
       "印刷形式:3列×3段,92字×70行,文字サイズ:35/10ポ\n"
       "全角字間ピッチ:40 dot(標準=40 dot),行間ピッチ:20 dot(標準=20 dot)\n"
       "ページ内文字数:57960文字 (最大57999文字)\n"
       "\n"},
      {"preset_8", [](PrintSettings& s) { select_preset(s, 8); }, 0,
       "用紙サイズ:Ａ４,横方向印刷,ホッパ１の用紙を使用\n"
       "印刷形式:3列×2段,144字×67行,文字サイズ:35/10ポ\n"
       "全角字間ピッチ:40 dot(標準=40 dot),行間ピッチ:20 dot(標準=20 dot)\n"
       "ページ内文字数:57888文字 (最大57999文字)\n"
       "\n"},
      {"preset_9", [](PrintSettings& s) { select_preset(s, 9); }, 0,
       "用紙サイズ:Ａ４,横方向印刷,ホッパ１の用紙を使用\n"
       "印刷形式:5列×2段,86字×67行,文字サイズ:35/10ポ\n"
       "全角字間ピッチ:40 dot(標準=40 dot),行間ピッチ:20 dot(標準=20 dot)\n"
       "ページ内文字数:57620文字 (最大57999文字)\n"
       "\n"},
      // -X96 -Y71 on the defaults: q = 2848 / 49 = 58 and 4438 / 74 = 59.
      {"both_spacing_warnings",
       [](PrintSettings& s) {
         s.line_width = 48;
         s.lines_per_tier = 71;
       },
       0,
       "用紙サイズ:Ａ４,縦方向印刷,ホッパ１の用紙を使用\n"
       "印刷形式:1列×1段,96字×71行,文字サイズ:105/10ポ\n"
       "全角字間ピッチ:58 dot(標準=60 dot),行間ピッチ:59 dot(標準=60 dot)\n"
       "ページ内文字数:6816文字 (最大57999文字)\n"
       "\n"
       "【警告】:字間隔が狭すぎます\n"
       "【警告】:行間隔が狭すぎます\n"},
      {"warnings_then_file_list",
       [](PrintSettings& s) {
         s.line_width = 48;
         s.lines_per_tier = 71;
       },
       2,
       "用紙サイズ:Ａ４,縦方向印刷,ホッパ１の用紙を使用\n"
       "印刷形式:1列×1段,96字×71行,文字サイズ:105/10ポ\n"
       "全角字間ピッチ:58 dot(標準=60 dot),行間ピッチ:59 dot(標準=60 dot)\n"
       "ページ内文字数:6816文字 (最大57999文字)\n"
       "\n"
       "【警告】:字間隔が狭すぎます\n"
       "【警告】:行間隔が狭すぎます\n"
       "【警告】:ファイル名リストは指定できません\n"},
      // -B5L -M with one matching file.
      {"file_list_warning_last",
       [](PrintSettings& s) {
         s.paper_size = PaperSize::b5;
         s.orientation = Orientation::landscape;
         s.paper_source = PaperSource::manual_feed;
       },
       1,
       "用紙サイズ:Ｂ５,横方向印刷,手差しの用紙を使用\n"
       "印刷形式:1列×1段,124字×36行,文字サイズ:105/10ポ\n"
       "全角字間ピッチ:60 dot(標準=60 dot),行間ピッチ:60 dot(標準=60 dot)\n"
       "ページ内文字数:4464文字 (最大57999文字)\n"
       "\n"
       "【警告】:ファイル名リストは指定できません\n"},
      {"hopper_2",
       [](PrintSettings& s) {
         s.paper_size = PaperSize::a5;
         s.paper_source = PaperSource::hopper_2;
       },
       0,
       "用紙サイズ:Ａ５,縦方向印刷,ホッパ２の用紙を使用\n"
       "印刷形式:1列×1段,60字×48行,文字サイズ:105/10ポ\n"
       "全角字間ピッチ:60 dot(標準=60 dot),行間ピッチ:60 dot(標準=60 dot)\n"
       "ページ内文字数:2880文字 (最大57999文字)\n"
       "\n"},
      // -PP -I240 -R8: column 1116 / 8 = 139 dots, less than one 144-dot
      // character, so the derived width is -1; the line pitch is capped.
      {"negative_width_shown_as_is",
       [](PrintSettings& s) {
         s.paper_size = PaperSize::postcard;
         s.char_size = 240;
         s.columns = 8;
       },
       0,
       "用紙サイズ:ハガキ,縦方向印刷,ホッパ１の用紙を使用\n"
       "印刷形式:8列×1段,-2字×11行,文字サイズ:240/10ポ\n"
       "全角字間ピッチ:72 dot(標準=72 dot),行間ピッチ:134 dot(標準=144 dot)\n"
       "ページ内文字数:-176文字 (最大57999文字)\n"
       "\n"
       "【警告】:行内字数または段内行数が0以下です\n"},
      // The same with -Y300 and a file: the spacing warning, then this one,
      // then the file list's.
      {"no_room_after_the_spacing_before_the_file_list",
       [](PrintSettings& s) {
         s.paper_size = PaperSize::postcard;
         s.char_size = 240;
         s.columns = 8;
         s.lines_per_tier = 300;
       },
       1,
       "用紙サイズ:ハガキ,縦方向印刷,ホッパ１の用紙を使用\n"
       "印刷形式:8列×1段,-2字×300行,文字サイズ:240/10ポ\n"
       "全角字間ピッチ:72 dot(標準=72 dot),行間ピッチ:6 dot(標準=144 dot)\n"
       "ページ内文字数:-4800文字 (最大57999文字)\n"
       "\n"
       "【警告】:行間隔が狭すぎます\n"
       "【警告】:行内字数または段内行数が0以下です\n"
       "【警告】:ファイル名リストは指定できません\n"},
      // -PL -I240 -L5: five tiers of landscape postcard leave no line.
      {"no_room_for_a_line",
       [](PrintSettings& s) {
         s.paper_size = PaperSize::postcard;
         s.orientation = Orientation::landscape;
         s.char_size = 240;
         s.tiers = 5;
       },
       0,
       "用紙サイズ:ハガキ,横方向印刷,ホッパ１の用紙を使用\n"
       "印刷形式:1列×5段,26字×-2行,文字サイズ:240/10ポ\n"
       "全角字間ピッチ:72 dot(標準=72 dot),行間ピッチ:134 dot(標準=144 dot)\n"
       "ページ内文字数:-260文字 (最大57999文字)\n"
       "\n"
       "【警告】:行内字数または段内行数が0以下です\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryConsole console;
    PrintSettings settings;
    c.apply(settings);
    const PageGeometry geometry = compute_layout(settings);
    EXPECT_EQ(print_settings_report(console.console(), settings, geometry,
                                    chars_per_page(settings), c.file_count),
              0);
    EXPECT_TRUE(test::same_bytes(
        test::sjis(std::string("プリンタ印刷モード設定内容\n\n") + c.expected), console.text()));
  }
}
