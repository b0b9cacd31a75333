// The print run in a UTF-8 locale, end to end: UTF-8 files and paths reach
// the printer as code page 932, everything else as it stands, and the
// memory a run needs does not grow with the file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace {

using test::sjis;

const test::RunOptions utf8_locale = test::with_env({{"LC_ALL", "C.UTF-8"}});

// Code page 932 "〓": what a character outside the code page prints as.
const std::string geta = "\x81\xac";

// 1991-12-18 10:30:00 UTC, so that the page headings of two runs agree.
void set_mtime(const std::string& path) { ASSERT_TRUE(test::set_example_date(path)); }

// Two columns of 16 full-width characters and 3 lines, line numbers, the
// path and date in the page heading.
const std::vector<std::string> narrow_layout = {"P", "-E", "-R2", "-X16", "-Y3", "-N", "-H0"};

// The printer bytes of printing file_bytes as "F.TXT" with the layout above.
std::string printed(const std::string& file_bytes, const test::RunOptions& options = {}) {
  test::TempDir dir;
  set_mtime(dir.write("F.TXT", file_bytes));
  std::vector<std::string> args = narrow_layout;
  args.push_back("F.TXT");
  const auto run = test::run_formprnt(dir, args, options);
  EXPECT_EQ(run.status, 0);
  return dir.read("prn");
}

struct ConvertedCase {
  const char* name;
  std::string utf8;       // the file in a UTF-8 locale
  std::string shift_jis;  // its conversion, printed in the C locale
};

// 1023 lines of 63 bytes and 63 more bytes: 日 starts at byte 65535, the
// last of the first 64 KiB read.
std::string split_at_read_boundary(const std::string& tail) {
  std::string text;
  for (int i = 0; i < 1023; ++i) text += std::string(63, 'a') + "\n";
  return text + std::string(63, 'a') + tail;
}

}  // namespace

TEST(Utf8PrintRun, Utf8FilePrintsAsItsShiftJisConversionInTheCLocale) {
  const ConvertedCase cases[] = {
      // A line longer than a cell line, starting at an odd byte, so that a
      // character meets the end of a cell line with one byte left.
      {"kanji_and_kana", "a漢字とひらがなとカタカナの長い行は次の行へ折り返されます\n",
       sjis("a漢字とひらがなとカタカナの長い行は次の行へ折り返されます\n")},
      {"half_width_katakana", "ﾊﾝｶｸ ｶﾀｶﾅ ｶﾞｷﾞ と全角\n", sjis("ﾊﾝｶｸ ｶﾀｶﾅ ｶﾞｷﾞ と全角\n")},
      {"box_characters", "┌──┐\n│あ│\n└──┘\n", sjis("┌──┐\n│あ│\n└──┘\n")},
      // U+1F600 and U+2000B have no place in code page 932.
      {"outside_code_page", "絵文字😀と𠀋\n", sjis("絵文字") + geta + sjis("と") + geta + "\n"},
      {"split_at_read_boundary", split_at_read_boundary("日本\n"),
       split_at_read_boundary(sjis("日本\n"))},
      {"cr_lf_line_ends", "一行目\r\n二行目\r\n\r\n\t四行目\r\n",
       sjis("一行目\r\n二行目\r\n\r\n\t四行目\r\n")},
      // The text ends at 0x1A; what comes after it does not make the file
      // invalid.
      {"eof_byte", "本文\r\n\x1a\xff\xfe", sjis("本文\r\n") + "\x1a\xff\xfe"},
      // A byte order mark opening the file (as Notepad writes it) is no text.
      {"byte_order_mark", "\xef\xbb\xbf" "メモ帳の文書\r\n二行目\r\n",
       sjis("メモ帳の文書\r\n二行目\r\n")},
      {"byte_order_mark_before_ascii", "\xef\xbb\xbf" "int main;\r\n", "int main;\r\n"},
  };
  for (const ConvertedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = printed(c.shift_jis);
    EXPECT_TRUE(test::same_bytes(expected, printed(c.utf8, utf8_locale)));
    // In the C locale the UTF-8 file goes out as it stands.
    EXPECT_FALSE(printed(c.utf8) == expected);
  }
}

TEST(Utf8PrintRun, OtherFilesPrintTheSameInBothLocales) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  const std::pair<const char*, std::string> cases[] = {
      {"shift_jis", sjis("シフトJISの文章\r\n┌─┐\r\nｶﾅ\r\n")},
      {"binary", every_byte + every_byte},
      {"ascii", "int main(void)\r\n{\r\n\treturn 0;\r\n}\r\n"},
      {"utf8_with_one_bad_byte", "日本語\n" + std::string(5000, 'x') + "\n\xff\n"},
      {"utf8_only_after_the_eof_byte", "ascii\n\x1a日本語\n"},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(test::same_bytes(printed(file), printed(file, utf8_locale)));
  }
}

TEST(Utf8PrintRun, Utf8PathIsShiftJisOnPaperAndAsTypedOnTheConsole) {
  const std::string path = "テスト/a.txt";
  for (const char* header_mode : {"-H0", "-H1"}) {
    SCOPED_TRACE(header_mode);
    test::TempDir utf8_dir;
    set_mtime(utf8_dir.write(path, "本文\n"));
    const auto utf8_run = test::run_formprnt(
        utf8_dir, {"P", "-E", "-R2", "-X16", "-Y3", header_mode, path}, utf8_locale);
    EXPECT_EQ(utf8_run.status, 0);
    // Own texts in UTF-8, the path as typed.
    EXPECT_TRUE(
        test::same_bytes("定型印刷ツール for FORMPRNT  V02L01\n\n"
                         "Ａ４縦  105/10ポ   16字×  3行 (2x1段)\n"
                         "プリンタ印刷モード設定\n"
                         "1個のファイルを印刷します\n"
                         "印刷中 : テスト/a.txt\n"
                         "全てのファイルの印刷が終了しました\n",
                         utf8_run.out));

    // The same tree with Shift-JIS names, printed in the C locale.
    test::TempDir sjis_dir;
    set_mtime(sjis_dir.write(sjis(path), sjis("本文\n")));
    const auto sjis_run =
        test::run_formprnt(sjis_dir, {"P", "-E", "-R2", "-X16", "-Y3", header_mode, sjis(path)});
    EXPECT_EQ(sjis_run.status, 0);
    const std::string paper = utf8_dir.read("prn");
    EXPECT_TRUE(test::same_bytes(sjis_dir.read("prn"), paper));
    EXPECT_NE(paper.find(sjis(path) + "  "), std::string::npos);
  }
}

TEST(Utf8PrintRun, Utf8DirectoryPatternFindsItsFiles) {
  test::TempDir dir;
  dir.write("テスト/b.txt", "b\n");
  dir.write("テスト/a.txt", "a\n");
  dir.write("テスト/c.doc", "c\n");
  const auto run = test::run_formprnt(dir, {"P", "-E", "テスト/*.txt"}, utf8_locale);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("2個のファイルを印刷します\n"
                         "印刷中 : テスト/a.txt\n"
                         "印刷中 : テスト/b.txt\n"),
            std::string::npos)
      << run.out;
  // Read as Shift-JIS, the last byte of テスト takes the '/': no directory,
  // so no file matches.
  EXPECT_EQ(test::run_formprnt(dir, {"P", "-E", "テスト/*.txt"}).status, 1);
}

namespace {

// Runs formprnt P -E file in dir (UTF-8 locale, printer /dev/null) and
// returns the peak resident memory of that run in KiB.
long peak_memory_kib(const test::TempDir& dir, const std::string& file) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("LC_", 0) == 0 || entry.rfind("LANG=", 0) == 0 ||
        entry.rfind("FORMPRNT_PRN=", 0) == 0 || entry.rfind("TZ=", 0) == 0) {
      continue;
    }
    env_strings.push_back(entry);
  }
  env_strings.insert(env_strings.end(), {"LC_ALL=C.UTF-8", "TZ=UTC", "FORMPRNT_PRN=/dev/null"});
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings = {FORMPRNT_BINARY, "P", "-E", file};
  std::vector<char*> argv;
  for (std::string& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0 || freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    execve(FORMPRNT_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return usage.ru_maxrss;
}

}  // namespace

TEST(Utf8PrintRun, LargeUtf8FileNeedsNoMoreMemoryThanASmallOne) {
  test::TempDir dir;
  const std::string line = "日本語の文章、ｶﾀｶﾅ、│─┌ 😀 and ascii 0123456789\r\n";
  std::string block;
  while (block.size() < (1u << 20)) block += line;
  dir.write("small.txt", line + line);
  {
    std::FILE* big = std::fopen(dir.file("big.txt").c_str(), "wb");
    ASSERT_NE(big, nullptr);
    for (int i = 0; i < 48; ++i)
      ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), big), block.size());
    ASSERT_EQ(std::fclose(big), 0);
  }
  const long small = peak_memory_kib(dir, "small.txt");
  const long big = peak_memory_kib(dir, "big.txt");
  // Holding the file, or a growing part of it, would add tens of MiB.
  EXPECT_LT(big, small + 2048) << "small " << small << " KiB, big " << big << " KiB";
}
