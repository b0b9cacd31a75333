// The printer's web page in a real browser: Debian's Chromium, headless,
// driven over the DevTools protocol by web_page_check.py. A file uploaded,
// two columns chosen, the preview seen, the job printed; its pages are then
// those of formprnt and prn2pdf for the same settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <sstream>

#include "app/app_server.h"
#include "support/test_support.h"

namespace {

std::map<std::string, std::string> seen_values(const std::string& out) {
  std::map<std::string, std::string> values;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value;
    for (size_t i = equals + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[i + 1] == 'n' ? '\n' : line[i + 1];
        ++i;
      } else {
        value += line[i];
      }
    }
    values[line.substr(0, equals)] = value;
  }
  return values;
}

TEST(WebPage, UploadTwoColumnsPreviewAndPrintInChromium) {
  const std::string chromium = "/usr/bin/chromium";
  ASSERT_EQ(::access(chromium.c_str(), X_OK), 0) << "chromium (Debian package chromium) is not installed";
  test::TempDir out;
  test::AppServer app({"--pdf-printer=pdf=folder://" + out.path()});
  ASSERT_TRUE(app.running()) << app.log();
  test::TempDir dir;
  const std::string text = "#include <stdio.h>\n\nint main(void)\n{\n\tputs(\"hi\");\n\treturn 0;\n}\n";
  const std::string upload = dir.write("listing.c", text);
  const long long before = std::time(nullptr);
  test::RunOptions options;
  options.timeout_seconds = 120;
  const test::RunResult run = test::run_program(
      "/usr/bin/python3", dir,
      {std::string(FORMPRNT_APP_TEST_DIR) + "/web_page_check.py", chromium, app.page_url("pdf"), upload,
       dir.path()},
      options);
  const long long after = std::time(nullptr);
  ASSERT_EQ(run.status, 0) << run.out << run.err << dir.read("chromium.log");
  const std::map<std::string, std::string> seen = seen_values(run.out);

  // The console is formprnt's own for the same run, in a UTF-8 locale.
  test::TempDir reference;
  reference.write("listing.c", text);
  const test::RunResult console =
      test::run_formprnt(reference, {"P", "-E", "-R2", "listing.c"}, test::with_env({{"LC_ALL", "C.UTF-8"}}));
  EXPECT_EQ(seen.at("console"), console.out);
  EXPECT_EQ(seen.at("preview_pictures"), "1");
  EXPECT_EQ(seen.at("kept"), "Kept: listing.c");
  EXPECT_EQ(seen.at("pdf_start"), "%PDF-");
  EXPECT_EQ(seen.at("columns_after_preview"), "2");
  EXPECT_EQ(seen.at("printed"), "Sent to the printer as job 1");
  EXPECT_EQ(seen.at("heading_ja"), "テキストを割り付けて印刷");
  // The value refused with formprnt's own words: its message, and the
  // reason it gives on standard error, whatever that says.
  const std::string refused = seen.at("refused");
  const std::string start =
      "印刷できません: formprnt-characters-per-line 601: not in 0-600 (formprnt: 起動オプションがおかしい";
  EXPECT_EQ(refused.substr(0, start.size()), start);
  test::TempDir check;
  std::string reason =
      test::run_formprnt(check, {"C", "-X601"}, test::with_env({{"LC_ALL", "C.UTF-8"}})).err;
  if (reason.rfind("formprnt: ", 0) == 0) reason.erase(0, 10);
  while (!reason.empty() && reason.back() == '\n') reason.pop_back();
  EXPECT_NE(refused.find(reason), std::string::npos) << refused;

  const test::JobState job = test::wait_for_job(app.printer_uri("pdf"), 1);
  ASSERT_EQ(job.state, 9) << job.message << app.log();
  // The file's date on paper is the upload's, a minute between the two times.
  const std::string printed = out.read("listing.c.pdf");
  bool same = false;
  for (long long minute = before - before % 60; minute <= after && !same; minute += 60) {
    test::set_file_time(reference.file("listing.c"), minute);
    ASSERT_EQ(test::run_formprnt(reference, {"P", "-E", "-R2", "listing.c"}).status, 0);
    ASSERT_EQ(test::run_program(PRN2PDF_BINARY, reference, {"--copies", "prn", "-o", "prn.pdf"}).status, 0);
    same = reference.read("prn.pdf") == printed;
  }
  EXPECT_TRUE(same) << "the printed PDF is not prn2pdf's of formprnt P -R2";
  EXPECT_EQ(app.stop(), 0) << app.log();
}

}  // namespace
