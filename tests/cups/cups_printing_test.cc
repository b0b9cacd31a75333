// Saved printouts through a CUPS scheduler of the test's own: lp on a PDF
// queue, typed by formprnt's MIME rules and drawn by formprnttopdf; cupsfilter
// with those rules; a raw queue to a page printer on loopback; and what a
// scheduler without the rules does with a printout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cups/test_scheduler.h"
#include "support/test_support.h"

#if defined(FORMPRNTTOPDF_BINARY) && defined(PRN2PDF_BINARY)

namespace {

// prn2pdf's PDF of dir/prn, with the stream's copies, as dir/expected.pdf.
std::string prn2pdf_of_printout(const test::TempDir& dir) {
  const test::RunResult run =
      test::run_program(PRN2PDF_BINARY, dir, {"--copies", "-o", "expected.pdf", "prn"});
  EXPECT_EQ(run.status, 0) << run.err;
  return dir.file("expected.pdf");
}

TEST(CupsQueue, SavedPrintoutThroughLpGivesThePagesOfPrn2pdf) {
  SKIP_WITHOUT_CUPSD();
  test::TestScheduler cups;
  ASSERT_TRUE(cups.running()) << cups.failure();
  const std::string queue_pdf = cups.add_pdf_queue("pdf");
  ASSERT_NE(queue_pdf, "");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int pages;
  };
  const Case cases[] = {
      {"one_copy", {}, 3},
      {"copies_in_the_stream", {"-C2"}, 6},
      {"two_columns_page_heading", {"-R2", "-H0"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::save_printout(dir, c.options);
    const std::string expected = prn2pdf_of_printout(dir);
    // No document format given: the scheduler types the file by its bytes.
    const test::RunResult lp = cups.client("lp", {"-d", "pdf", dir.file("prn")});
    ASSERT_EQ(lp.status, 0) << lp.out << lp.err;
    ASSERT_TRUE(cups.wait_for_jobs()) << cups.log();
    EXPECT_EQ(test::pdf_page_count(queue_pdf), c.pages) << cups.log();
    EXPECT_EQ(test::pdf_page_count(expected), c.pages);
    const std::string text = test::pdf_text(queue_pdf);
    EXPECT_EQ(text, test::pdf_text(expected));
    for (const char* word : {"alpha one", "bravo two", "charlie three"}) {
      EXPECT_NE(text.find(word), std::string::npos) << word;
    }
  }
  EXPECT_NE(cups.log().find("Request file type is application/x-formprnt."), std::string::npos);
}

TEST(CupsfilterCommand, ConvertsASavedPrintoutWithOurRules) {
  SKIP_WITHOUT_CUPSD();
  if (test::find_program("cupsfilter").empty()) GTEST_SKIP() << "cupsfilter is not installed";
  test::TestScheduler cups({.project_rules = true, .start = false});
  ASSERT_EQ(cups.failure(), "");
  test::TempDir dir;
  test::save_printout(dir, {"-C2"});
  const test::RunResult prn2pdf =
      test::run_program(PRN2PDF_BINARY, dir, {"--copies", "-o", "-", "prn"});
  const test::RunResult run = cups.client(
      "cupsfilter", {"-c", cups.files_conf(), "-m", "application/pdf", dir.file("prn")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out == prn2pdf.out) << "the PDF differs from prn2pdf's (" << run.out.size()
                                      << " and " << prn2pdf.out.size() << " bytes)\n"
                                      << run.err;
}

// The rules type a file by its first bytes, the set-up list's DC1, FS "]" and
// ESC "Q400!A", whatever its name.
TEST(CupsfilterCommand, OnlyAPrinterStreamIsTypedAsAPrintout) {
  SKIP_WITHOUT_CUPSD();
  if (test::find_program("cupsfilter").empty()) GTEST_SKIP() << "cupsfilter is not installed";
  test::TestScheduler cups({.project_rules = true, .start = false});
  test::TempDir dir;
  ASSERT_EQ(test::run_formprnt(dir, {"M"}).status, 0);
  const std::string mode_only = dir.read("prn");
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    bool printout;
  };
  const Case cases[] = {
      {"set_up_list_alone", "mode", mode_only, true},
      {"printout_named_as_text", "listing.txt", test::save_printout(dir, {}), true},
      {"other_resolution", "other", "\x11\x1c]\x1bQ300!A" + mode_only.substr(10), false},
      {"plain_text", "notes", "alpha one\n", false},
      {"first_bytes_only", "short", "\x11\x1c]\x1bQ400!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(c.file, c.bytes);
    const test::RunResult run = cups.client(
        "cupsfilter",
        {"-c", cups.files_conf(), "--list-filters", "-m", "application/pdf", dir.file(c.file)});
    EXPECT_EQ(run.out.find("formprnttopdf") != std::string::npos, c.printout) << run.out << run.err;
  }
}

TEST(CupsQueue, RawQueueGetsThePrintoutsBytesAsTheyAre) {
  SKIP_WITHOUT_CUPSD();
  for (const bool rules : {true, false}) {
    SCOPED_TRACE(rules ? "with our rules" : "without our rules");
    test::TestScheduler cups({.project_rules = rules, .start = true});
    ASSERT_TRUE(cups.running()) << cups.failure();
    test::LoopbackPrinter printer;
    ASSERT_TRUE(cups.add_raw_queue("raw", printer.port()));
    test::TempDir dir;
    const std::string stream = test::save_printout(dir, {"-C2", "-R2"});
    const test::RunResult lp = cups.client("lp", {"-d", "raw", dir.file("prn")});
    ASSERT_EQ(lp.status, 0) << lp.out << lp.err;
    ASSERT_TRUE(cups.wait_for_jobs()) << cups.log();
    const std::vector<std::string> jobs = printer.wait_for_jobs(1);
    ASSERT_EQ(jobs.size(), 1u) << cups.log();
    EXPECT_TRUE(test::same_bytes(stream, jobs[0]));
  }
}

// Where formprnt's rules are not installed, the scheduler does not know the
// format: given by name it is refused; typed by the scheduler the printout
// is a file of unknown type, which Debian's CUPS passes on as raw data, and
// no PDF reaches the PDF queue's device.
TEST(CupsQueue, WithoutOurRulesAPrintoutIsNotConverted) {
  SKIP_WITHOUT_CUPSD();
  test::TestScheduler cups({.project_rules = false, .start = true});
  ASSERT_TRUE(cups.running()) << cups.failure();
  const std::string queue_pdf = cups.add_pdf_queue("pdf");
  ASSERT_NE(queue_pdf, "");
  test::TempDir dir;
  test::save_printout(dir, {});

  const test::RunResult named = cups.client(
      "lp", {"-d", "pdf", "-o", "document-format=application/x-formprnt", dir.file("prn")});
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(named.err.find("lp: Unsupported document-format \"application/x-formprnt\".\n"),
            std::string::npos)
      << named.err;

  const test::RunResult typed = cups.client("lp", {"-d", "pdf", dir.file("prn")});
  ASSERT_EQ(typed.status, 0) << typed.err;
  ASSERT_TRUE(cups.wait_for_jobs()) << cups.log();
  EXPECT_NE(cups.log().find("Request file type is application/octet-stream."), std::string::npos);
  EXPECT_EQ(test::pdf_page_count(queue_pdf), -1);
}

}  // namespace

#endif
