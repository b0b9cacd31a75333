#include "cli/screens.h"

#include <string>

#include "layout/run_messages.h"
#include "text/format_bytes.h"

namespace {

constexpr ScreenEntry text_line(std::string_view text) { return {ScreenEntry::line, text}; }

// The texts keep one entry a line, each under its Japanese form.
// clang-format off

// Line 1 is the heading and 62 hyphens.
constexpr ScreenEntry usage_screen[] = {
    // 使い方の説明--------------------------------------------------------------
    text_line("\x8eg\x82\xa2\x95\xfb\x82\xcc\x90\xe0\x96\xbe--------------------------------------------------------------"),
    text_line(""),
    // 『FORMPRNT <func> <options>』の形式で起動します．<func>は機能で,次の５つが
    text_line("\x81wFORMPRNT <func> <options>\x81x\x82\xcc\x8c`\x8e\xae\x82\xc5\x8bN\x93\xae\x82\xb5\x82\xdc\x82\xb7\x81" "D<func>\x82\xcd\x8b@\x94\\\x82\xc5,\x8e\x9f\x82\xcc\x82T\x82\xc2\x82\xaa"),
    // 指定できます．
    text_line("\x8ew\x92\xe8\x82\xc5\x82\xab\x82\xdc\x82\xb7\x81" "D"),
    text_line(""),
    //     FORMPRNT Pn <options> <filelist>..  ファイルの印刷をおこなう
    text_line("    FORMPRNT Pn <options> <filelist>..  \x83t\x83@\x83" "C\x83\x8b\x82\xcc\x88\xf3\x8d\xfc\x82\xf0\x82\xa8\x82\xb1\x82\xc8\x82\xa4"),
    //     FORMPRNT Mn <options>               プリンタを初期化する
    text_line("    FORMPRNT Mn <options>               \x83v\x83\x8a\x83\x93\x83^\x82\xf0\x8f\x89\x8a\xfa\x89\xbb\x82\xb7\x82\xe9"),
    //     FORMPRNT Cn <options>               印刷形式の設定内容を表示する
    text_line("    FORMPRNT Cn <options>               \x88\xf3\x8d\xfc\x8c`\x8e\xae\x82\xcc\x90\xdd\x92\xe8\x93\xe0\x97" "e\x82\xf0\x95\\\x8e\xa6\x82\xb7\x82\xe9"),
    //     FORMPRNT L                          印刷形式の一覧を表示する
    text_line("    FORMPRNT L                          \x88\xf3\x8d\xfc\x8c`\x8e\xae\x82\xcc\x88\xea\x97\x97\x82\xf0\x95\\\x8e\xa6\x82\xb7\x82\xe9"),
    //     FORMPRNT O                          オプションの内容を表示する
    text_line("    FORMPRNT O                          \x83I\x83v\x83V\x83\x87\x83\x93\x82\xcc\x93\xe0\x97" "e\x82\xf0\x95\\\x8e\xa6\x82\xb7\x82\xe9"),
    //     FORMPRNT U                          改版履歴などの版数情報を表示する
    text_line("    FORMPRNT U                          \x89\xfc\x94\xc5\x97\x9a\x97\xf0\x82\xc8\x82\xc7\x82\xcc\x94\xc5\x90\x94\x8f\xee\x95\xf1\x82\xf0\x95\\\x8e\xa6\x82\xb7\x82\xe9"),
    text_line(""),
    //     通常はFORMPRNT Pn <filelist>..の形式で起動すれば<filelist>で指定したファ
    text_line("    \x92\xca\x8f\xed\x82\xcd" "FORMPRNT Pn <filelist>..\x82\xcc\x8c`\x8e\xae\x82\xc5\x8bN\x93\xae\x82\xb7\x82\xea\x82\xce<filelist>\x82\xc5\x8ew\x92\xe8\x82\xb5\x82\xbd\x83t\x83@"),
    //   イルが印刷されます．印刷形式はPnのnで指定でき,その内容はFORMPRNT Lで確認す
    text_line("  \x83" "C\x83\x8b\x82\xaa\x88\xf3\x8d\xfc\x82\xb3\x82\xea\x82\xdc\x82\xb7\x81" "D\x88\xf3\x8d\xfc\x8c`\x8e\xae\x82\xcdPn\x82\xccn\x82\xc5\x8ew\x92\xe8\x82\xc5\x82\xab,\x82\xbb\x82\xcc\x93\xe0\x97" "e\x82\xcd" "FORMPRNT L\x82\xc5\x8am\x94" "F\x82\xb7"),
    //   ることができます．
    text_line("  \x82\xe9\x82\xb1\x82\xc6\x82\xaa\x82\xc5\x82\xab\x82\xdc\x82\xb7\x81" "D"),
    text_line(""),
    //     なお, このプログラムはＦＭＲシリーズおよび互換機でのみ動作し, プリンタは
    text_line("    \x82\xc8\x82\xa8, \x82\xb1\x82\xcc\x83v\x83\x8d\x83O\x83\x89\x83\x80\x82\xcd\x82" "e\x82l\x82q\x83V\x83\x8a\x81[\x83Y\x82\xa8\x82\xe6\x82\xd1\x8c\xdd\x8a\xb7\x8b@\x82\xc5\x82\xcc\x82\xdd\x93\xae\x8d\xec\x82\xb5, \x83v\x83\x8a\x83\x93\x83^\x82\xcd"),
    //   ＦＯＲＭＰＲＮＴ(400dpi)に対応します.  (ends with one blank)
    text_line("  \x82" "e\x82n\x82q\x82l\x82o\x82q\x82m\x82s(400dpi)\x82\xc9\x91\xce\x89\x9e\x82\xb5\x82\xdc\x82\xb7. "),
    text_line(""),
    end_of_screen,
};

// Entries 2 and 26 are 73 hyphens. Entry 21 writes its wave dash as 0x8160.
// Entry 31 holds two full-width spaces (0x8140) with five blanks between.
constexpr ScreenEntry options_screen[] = {
    // 書式   名称          初期値  仕様
    text_line("\x8f\x91\x8e\xae   \x96\xbc\x8f\xcc          \x8f\x89\x8a\xfa\x92l  \x8e" "d\x97l"),
    text_line("-------------------------------------------------------------------------"),
    // -Cn    複写枚数      n=1     n=1..999  (ends with one blank)
    text_line("-Cn    \x95\xa1\x8e\xca\x96\x87\x90\x94      n=1     n=1..999 "),
    // -Rn    列数(横方向)  n=1     n=1.. 10  (ends with one blank)
    text_line("-Rn    \x97\xf1\x90\x94(\x89\xa1\x95\xfb\x8c\xfc)  n=1     n=1.. 10 "),
    // -Ln    段数(縦方向)  n=1     n=1..  5  (ends with one blank)
    text_line("-Ln    \x92i\x90\x94(\x8f" "c\x95\xfb\x8c\xfc)  n=1     n=1..  5 "),
    // -Xn    行内字数      n=0     n=1..600    0=最大値
    text_line("-Xn    \x8ds\x93\xe0\x8e\x9a\x90\x94      n=0     n=1..600    0=\x8d\xc5\x91\xe5\x92l"),
    // -Yn    段内行数      n=0     n=1..300    0=最大値
    text_line("-Yn    \x92i\x93\xe0\x8ds\x90\x94      n=0     n=1..300    0=\x8d\xc5\x91\xe5\x92l"),
    // -In    文字サイズ    n=105   n= 35, 45, 50, 60
    text_line("-In    \x95\xb6\x8e\x9a\x83T\x83" "C\x83Y    n=105   n= 35, 45, 50, 60"),
    //        (×1/10ポ)               70, 90,105,120
    text_line("       (\x81~1/10\x83|)               70, 90,105,120"),
    text_line("                               140,180,210,240"),
    // -G     定型印刷形式  n=0     n=0..9      形式は(FORMPRNT L)で表示
    text_line("-G     \x92\xe8\x8c^\x88\xf3\x8d\xfc\x8c`\x8e\xae  n=0     n=0..9      \x8c`\x8e\xae\x82\xcd(FORMPRNT L)\x82\xc5\x95\\\x8e\xa6"),
    // -Tn    タブサイズ    n=8     n=1..99
    text_line("-Tn    \x83^\x83u\x83T\x83" "C\x83Y    n=8     n=1..99"),
    text_line(""),
    // -Sn    印刷順番      n=2     n=0:ソートなし
    text_line("-Sn    \x88\xf3\x8d\xfc\x8f\x87\x94\xd4      n=2     n=0:\x83\\\x81[\x83g\x82\xc8\x82\xb5"),
    //                                1:ファイル名ソート
    text_line("                               1:\x83t\x83@\x83" "C\x83\x8b\x96\xbc\x83\\\x81[\x83g"),
    //                                2:拡張子ソート
    text_line("                               2:\x8ag\x92\xa3\x8eq\x83\\\x81[\x83g"),
    // -Hn    ヘッダ印刷    n=1     n=0:ページ単位
    text_line("-Hn    \x83w\x83" "b\x83_\x88\xf3\x8d\xfc    n=1     n=0:\x83y\x81[\x83W\x92P\x88\xca"),
    //                                1:列単位
    text_line("                               1:\x97\xf1\x92P\x88\xca"),
    // -E     SETUPコマンドによるプリンタ印字形式の指定をしない
    text_line("-E     SETUP\x83R\x83}\x83\x93\x83h\x82\xc9\x82\xe6\x82\xe9\x83v\x83\x8a\x83\x93\x83^\x88\xf3\x8e\x9a\x8c`\x8e\xae\x82\xcc\x8ew\x92\xe8\x82\xf0\x82\xb5\x82\xc8\x82\xa2"),
    // -N     行頭に行番号を印字する
    text_line("-N     \x8ds\x93\xaa\x82\xc9\x8ds\x94\xd4\x8d\x86\x82\xf0\x88\xf3\x8e\x9a\x82\xb7\x82\xe9"),
    // -Z     制御記号(0x00～0x1F)を(^@)の形式で印字する
    text_line("-Z     \x90\xa7\x8c\xe4\x8bL\x8d\x86(0x00\x81`0x1F)\x82\xf0(^@)\x82\xcc\x8c`\x8e\xae\x82\xc5\x88\xf3\x8e\x9a\x82\xb7\x82\xe9"),
    // -U     ページタイトルを印刷しない
    text_line("-U     \x83y\x81[\x83W\x83^\x83" "C\x83g\x83\x8b\x82\xf0\x88\xf3\x8d\xfc\x82\xb5\x82\xc8\x82\xa2"),
    key_wait_entry,
    text_line(""),
    // 書式       仕様
    text_line("\x8f\x91\x8e\xae       \x8e" "d\x97l"),
    text_line("-------------------------------------------------------------------------"),
    // -FA        アセンブラ改ページ記号 PAGE,SKIPを無効にする
    text_line("-FA        \x83" "A\x83Z\x83\x93\x83u\x83\x89\x89\xfc\x83y\x81[\x83W\x8bL\x8d\x86 PAGE,SKIP\x82\xf0\x96\xb3\x8c\xf8\x82\xc9\x82\xb7\x82\xe9"),
    // -FC        Ｃ言語改ページ記号 /**/ を無効にする
    text_line("-FC        \x82" "b\x8c\xbe\x8c\xea\x89\xfc\x83y\x81[\x83W\x8bL\x8d\x86 /**/ \x82\xf0\x96\xb3\x8c\xf8\x82\xc9\x82\xb7\x82\xe9"),
    // -FF        制御記号の改ページ記号(0x0c)を無効にする
    text_line("-FF        \x90\xa7\x8c\xe4\x8bL\x8d\x86\x82\xcc\x89\xfc\x83y\x81[\x83W\x8bL\x8d\x86(0x0c)\x82\xf0\x96\xb3\x8c\xf8\x82\xc9\x82\xb7\x82\xe9"),
    text_line(""),
    // -1　     　ホッパ１の用紙を使用する
    text_line("-1\x81@     \x81@\x83z\x83" "b\x83p\x82P\x82\xcc\x97p\x8e\x86\x82\xf0\x8eg\x97p\x82\xb7\x82\xe9"),
    // -2         ホッパ２の用紙を使用する
    text_line("-2         \x83z\x83" "b\x83p\x82Q\x82\xcc\x97p\x8e\x86\x82\xf0\x8eg\x97p\x82\xb7\x82\xe9"),
    // -M         手差しの用紙を使用する
    text_line("-M         \x8e\xe8\x8d\xb7\x82\xb5\x82\xcc\x97p\x8e\x86\x82\xf0\x8eg\x97p\x82\xb7\x82\xe9"),
    text_line(""),
    // -A4T,-A4P  用紙サイズをＡ４縦にする  (Tate,Portrate)
    text_line("-A4T,-A4P  \x97p\x8e\x86\x83T\x83" "C\x83Y\x82\xf0\x82`\x82S\x8f" "c\x82\xc9\x82\xb7\x82\xe9  (Tate,Portrate)"),
    // -A5T,-A5P  用紙サイズをＡ５縦にする
    text_line("-A5T,-A5P  \x97p\x8e\x86\x83T\x83" "C\x83Y\x82\xf0\x82`\x82T\x8f" "c\x82\xc9\x82\xb7\x82\xe9"),
    // -B4T,-B4P  用紙サイズをＢ４縦にする
    text_line("-B4T,-B4P  \x97p\x8e\x86\x83T\x83" "C\x83Y\x82\xf0\x82" "a\x82S\x8f" "c\x82\xc9\x82\xb7\x82\xe9"),
    // -B5T,-B5P  用紙サイズをＢ５縦にする
    text_line("-B5T,-B5P  \x97p\x8e\x86\x83T\x83" "C\x83Y\x82\xf0\x82" "a\x82T\x8f" "c\x82\xc9\x82\xb7\x82\xe9"),
    // -PT, -PP   用紙サイズをハガキ縦にする
    text_line("-PT, -PP   \x97p\x8e\x86\x83T\x83" "C\x83Y\x82\xf0\x83n\x83K\x83L\x8f" "c\x82\xc9\x82\xb7\x82\xe9"),
    text_line(""),
    // -A4Y,-A4L  用紙サイズをＡ４横にする  (Yoko,Landscape)
    text_line("-A4Y,-A4L  \x97p\x8e\x86\x83T\x83" "C\x83Y\x82\xf0\x82`\x82S\x89\xa1\x82\xc9\x82\xb7\x82\xe9  (Yoko,Landscape)"),
    // -A5Y,-A5L  用紙サイズをＡ５横にする
    text_line("-A5Y,-A5L  \x97p\x8e\x86\x83T\x83" "C\x83Y\x82\xf0\x82`\x82T\x89\xa1\x82\xc9\x82\xb7\x82\xe9"),
    // -B4Y,-B4L  用紙サイズをＢ４横にする
    text_line("-B4Y,-B4L  \x97p\x8e\x86\x83T\x83" "C\x83Y\x82\xf0\x82" "a\x82S\x89\xa1\x82\xc9\x82\xb7\x82\xe9"),
    // -B5Y,-B5L  用紙サイズをＢ５横にする
    text_line("-B5Y,-B5L  \x97p\x8e\x86\x83T\x83" "C\x83Y\x82\xf0\x82" "a\x82T\x89\xa1\x82\xc9\x82\xb7\x82\xe9"),
    // -PY, -PL   用紙サイズをハガキ横にする
    text_line("-PY, -PL   \x97p\x8e\x86\x83T\x83" "C\x83Y\x82\xf0\x83n\x83K\x83L\x89\xa1\x82\xc9\x82\xb7\x82\xe9"),
    end_of_screen,
};

// The columns of a row stand under the header: version, date, the one in
// charge, the change; more lines of a change begin with 26 blanks. The
// closing lines begin with 47 blanks. Line 2 is 74 hyphens.
constexpr ScreenEntry history_screen[] = {
    // 版数   作成日     担当者  改版内容
    text_line("\x94\xc5\x90\x94   \x8d\xec\x90\xac\x93\xfa     \x92S\x93\x96\x8e\xd2  \x89\xfc\x94\xc5\x93\xe0\x97" "e"),
    text_line("--------------------------------------------------------------------------"),
    // V02L01 2026-12-20 開発班  MS-DOS版の設計をもとにLinux用として作成
    text_line("V02L01 2026-12-20 \x8aJ\x94\xad\x94\xc7  MS-DOS\x94\xc5\x82\xcc\x90\xdd\x8cv\x82\xf0\x82\xe0\x82\xc6\x82\xc9Linux\x97p\x82\xc6\x82\xb5\x82\xc4\x8d\xec\x90\xac"),
    //                           UTF-8端末への表示とプリンタ出力先の指定に対応
    text_line("                          UTF-8\x92[\x96\x96\x82\xd6\x82\xcc\x95\\\x8e\xa6\x82\xc6\x83v\x83\x8a\x83\x93\x83^\x8fo\x97\xcd\x90\xe6\x82\xcc\x8ew\x92\xe8\x82\xc9\x91\xce\x89\x9e"),
    text_line(""),
    //                                                定型印刷ツール V02L01
    text_line("                                               \x92\xe8\x8c^\x88\xf3\x8d\xfc\x83" "c\x81[\x83\x8b V02L01"),
    //                                                Linux版 2026年12月 作成
    text_line("                                               Linux\x94\xc5 2026\x94N12\x8c\x8e \x8d\xec\x90\xac"),
    //                                                担当 : 開発班
    text_line("                                               \x92S\x93\x96 : \x8aJ\x94\xad\x94\xc7"),
    end_of_screen,
};

// \n何かキーを押して下さい
constexpr std::string_view key_wait_prompt =
    "\n\x89\xbd\x82\xa9\x83L\x81[\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2";

// プリンタ印刷モード設定内容\n (and the line break of the line write)
constexpr std::string_view report_heading =
    "\x83v\x83\x8a\x83\x93\x83^\x88\xf3\x8d\xfc\x83\x82\x81[\x83h\x90\xdd\x92\xe8\x93\xe0\x97" "e\n\n";
// 用紙サイズ:%s,%s方向印刷,%sの用紙を使用\n
constexpr const char* report_paper_format =
    "\x97p\x8e\x86\x83T\x83" "C\x83Y:%s,%s\x95\xfb\x8c\xfc\x88\xf3\x8d\xfc,%s\x82\xcc\x97p\x8e\x86\x82\xf0\x8eg\x97p\n";
// 印刷形式:%d列×%d段,
constexpr const char* report_cells_format = "\x88\xf3\x8d\xfc\x8c`\x8e\xae:%d\x97\xf1\x81~%d\x92i,";
// %d字×%d行,
constexpr const char* report_cell_size_format = "%d\x8e\x9a\x81~%d\x8ds,";
// 文字サイズ:%d/10ポ\n
constexpr const char* report_char_size_format = "\x95\xb6\x8e\x9a\x83T\x83" "C\x83Y:%d/10\x83|\n";
// 全角字間ピッチ:%d dot(標準=%d dot),
constexpr const char* report_char_pitch_format =
    "\x91S\x8ap\x8e\x9a\x8a\xd4\x83s\x83" "b\x83`:%d dot(\x95W\x8f\x80=%d dot),";
// 行間ピッチ:%d dot(標準=%d dot)\n
constexpr const char* report_line_pitch_format =
    "\x8ds\x8a\xd4\x83s\x83" "b\x83`:%d dot(\x95W\x8f\x80=%d dot)\n";
// ページ内文字数:%ld文字 (最大57999文字)\n
// The 57999 is fixed text: the figure is shown, never compared with it.
constexpr const char* report_chars_format =
    "\x83y\x81[\x83W\x93\xe0\x95\xb6\x8e\x9a\x90\x94:%ld\x95\xb6\x8e\x9a (\x8d\xc5\x91\xe5" "57999\x95\xb6\x8e\x9a)\n";
// 【警告】:ファイル名リストは指定できません\n
constexpr std::string_view file_list_warning =
    "\x81y\x8cx\x8d\x90\x81z:\x83t\x83@\x83" "C\x83\x8b\x96\xbc\x83\x8a\x83X\x83g\x82\xcd\x8ew\x92\xe8\x82\xc5"
    "\x82\xab\x82\xdc\x82\xb9\x82\xf1\n";
// clang-format on

}  // namespace

void print_text_list(Console& console, const ScreenEntry* screen) {
  for (const ScreenEntry* entry = screen; entry->kind != ScreenEntry::end; ++entry) {
    if (entry->kind == ScreenEntry::key_wait) {
      console_text(console, key_wait_prompt);
      console_key_wait(console);  // flushes the prompt first
      console_text(console, "\n");
    } else {
      console_text(console, entry->text);
      console_text(console, "\n");
    }
  }
}

int show_usage_screen(Console& console) {
  print_text_list(console, usage_screen);
  return 0;
}
int show_options_screen(Console& console) {
  print_text_list(console, options_screen);
  return 0;
}
int show_help(Console& console) {
  print_text_list(console, usage_screen);
  for (const ScreenEntry* entry = options_screen; entry->kind != ScreenEntry::end; ++entry) {
    if (entry->kind != ScreenEntry::line) continue;
    console_text(console, entry->text);
    console_text(console, "\n");
  }
  return 0;
}
int show_history_screen(Console& console) {
  print_text_list(console, history_screen);
  return 0;
}

int print_preset_list(Console& console, PrintSettings& settings) {
  // Each layout run starts from a preset again, so the values derived for
  // one preset never count as given for the next. Its spacing flags are
  // not shown here.
  for (int16_t n = 0; n < 10; ++n) {
    select_preset(settings, n);
    compute_layout(settings);
    console_text(console, format_bytes("P%d : ", n));
    print_summary_line(console, settings);
  }
  return 0;
}

int print_settings_report(Console& console, const PrintSettings& settings,
                          const PageGeometry& geometry, int32_t chars_per_page,
                          int32_t file_count) {
  const std::string paper(paper_name(settings.paper_size));
  const std::string orientation(orientation_name(settings.orientation));
  const std::string source(source_name(settings.paper_source));
  console_text(console, report_heading);
  console_text(console, format_bytes(report_paper_format, paper.c_str(), orientation.c_str(),
                                     source.c_str()));
  console_text(console, format_bytes(report_cells_format, settings.columns, settings.tiers));
  console_text(console,
               format_bytes(report_cell_size_format, half_width_positions(settings.line_width),
                            settings.lines_per_tier));
  console_text(console, format_bytes(report_char_size_format, settings.char_size));
  console_text(console, format_bytes(report_char_pitch_format, geometry.char_pitch,
                                     geometry.std_char_pitch));
  console_text(console, format_bytes(report_line_pitch_format, geometry.line_pitch,
                                     geometry.std_line_pitch));
  console_text(console, format_bytes(report_chars_format, static_cast<long>(chars_per_page)));
  console_text(console, "\n");
  // The report only shows the warnings; unlike the print run it ends well.
  if (geometry.char_spacing_too_narrow) console_text(console, char_spacing_warning);
  if (geometry.line_spacing_too_narrow) console_text(console, line_spacing_warning);
  // What a print run would refuse: cells with no room for a character or a line.
  if (settings.line_width < 1 || settings.lines_per_tier < 1) console_text(console, no_room_warning);
  if (file_count != 0) console_text(console, file_list_warning);
  return 0;
}
