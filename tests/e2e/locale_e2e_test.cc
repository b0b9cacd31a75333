// The locale as the built binary meets it: a UTF-8 locale that is named
// but not installed (as in many containers) still gets the UTF-8 console
// and UTF-8 files; the name decides, in the order LC_ALL, LC_CTYPE, LANG.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace {

struct LocaleCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> env;
  bool utf8;
};

// LC_ALL is unset unless a case sets it; no xx_XX locale exists anywhere.
const LocaleCase locale_cases[] = {
    {"lang_ja_jp_utf8", {{"LANG", "ja_JP.UTF-8"}}, true},
    {"lang_utf8_lower_case_with_modifier", {{"LANG", "xx_XX.utf8@euro"}}, true},
    {"lc_ctype_before_lang", {{"LC_CTYPE", "xx_XX.UTF-8"}, {"LANG", "xx_XX.eucJP"}}, true},
    {"lc_all_before_lc_ctype", {{"LC_ALL", "xx_XX.SJIS"}, {"LC_CTYPE", "xx_XX.UTF-8"}}, false},
    {"lc_all_utf8", {{"LC_ALL", "xx_XX.UTF-8"}, {"LANG", "xx_XX.SJIS"}}, true},
    {"shift_jis_name", {{"LANG", "xx_XX.SJIS"}}, false},
    {"name_without_codeset", {{"LANG", "xx_XX"}}, false},
};

}  // namespace

TEST(LocaleE2e, UninstalledLocaleIsTakenByItsName) {
  // A UTF-8 file under a UTF-8 name, "メモ.txt" holding "日本語の行".
  const std::string name = "\xe3\x83\xa1\xe3\x83\xa2.txt";
  const std::string text = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe8\xa1\x8c\n";
  const std::vector<std::string> args{"P", "-E", "-H0", name};
  auto run_in = [&](const std::vector<std::pair<std::string, std::string>>& env,
                    std::string& prn) {
    test::TempDir dir;
    dir.write(name, text);
    EXPECT_TRUE(test::set_example_date(dir.file(name)));
    std::vector<std::pair<std::string, std::string>> all{{"LC_ALL", ""}};
    all.insert(all.end(), env.begin(), env.end());
    const test::RunResult run = test::run_formprnt(dir, args, test::with_env(all));
    EXPECT_EQ(run.status, 0);
    prn = dir.read("prn");
    return run.out;
  };
  // What the two worlds give: C.UTF-8 is on every system, C is C.
  std::string utf8_prn;
  std::string c_prn;
  const std::string utf8_out = run_in({{"LC_ALL", "C.UTF-8"}}, utf8_prn);
  const std::string c_out = run_in({{"LC_ALL", "C"}}, c_prn);
  ASSERT_NE(utf8_out, c_out);
  ASSERT_NE(utf8_prn, c_prn);
  // "印刷中 : " in UTF-8, then the name as typed.
  EXPECT_NE(utf8_out.find("\xe5\x8d\xb0\xe5\x88\xb7\xe4\xb8\xad : " + name), std::string::npos);
  // The text on paper in Shift-JIS: "日本語の行".
  EXPECT_NE(utf8_prn.find(test::sjis("日本語の行")), std::string::npos);

  for (const LocaleCase& c : locale_cases) {
    SCOPED_TRACE(c.name);
    std::string prn;
    const std::string out = run_in(c.env, prn);
    EXPECT_TRUE(test::same_bytes(c.utf8 ? utf8_out : c_out, out));
    EXPECT_TRUE(test::same_bytes(c.utf8 ? utf8_prn : c_prn, prn));
  }
}

// Outside a UTF-8 locale a UTF-8 file prints as it stands, and standard
// error says once per file how to have it converted; the status stays 0.
TEST(LocaleE2e, Utf8FileOutsideAUtf8LocaleGetsTheHint) {
  struct HintCase {
    const char* name;
    std::string text;
    bool hint;
  };
  const HintCase cases[] = {
      {"utf8_text", "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\n", true},
      {"utf8_text_ended_by_1a_before_an_invalid_byte", "\xc3\xa9\n\x1a\xff", true},
      {"ascii_text", "plain\n", false},
      {"shift_jis_text", "\x83\x65\x83\x58\x83\x67\n", false},
      {"utf8_with_an_invalid_byte_near_its_end", "\xe3\x83\x86 and \xff\n", false},
      {"utf8_cut_short_at_its_end", "\xe3\x83\x86\xe3\x83", false},
      {"empty", "", false},
  };
  for (const HintCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* locale : {"C", "C.UTF-8"}) {
      SCOPED_TRACE(locale);
      test::TempDir dir;
      dir.write("a.txt", c.text);
      test::RunOptions options = test::with_env({{"LC_ALL", locale}});
      options.stdin_bytes = c.text;
      const test::RunResult run = test::run_formprnt(dir, {"P", "-E", "-S0", "a.txt", "-"}, options);
      EXPECT_EQ(run.status, 0);
      const bool hint = c.hint && std::string(locale) == "C";
      const std::string tail = ": UTF-8 text printed as Shift-JIS bytes; run with LANG=C.UTF-8 "
                               "to convert it\n";
      EXPECT_TRUE(test::same_bytes(hint ? "formprnt: a.txt" + tail + "formprnt: -" + tail : "",
                                   run.err));
    }
  }
}
