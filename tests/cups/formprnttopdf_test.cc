// The filter formprnttopdf as the spooler runs it: job user title copies
// options [file], the stream from the file or standard input, the PDF on
// standard output, prefixed messages on standard error, the exit status.
// Run directly, without a scheduler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cups/test_scheduler.h"
#include "support/test_support.h"

#if defined(FORMPRNTTOPDF_BINARY) && defined(PRN2PDF_BINARY)

namespace {

// Gives the filter the arguments after its program name and the bytes for its standard input.
// Without stdin_bytes the input is empty, so a case that names a file shows that the PDF came from
// the file.
test::RunResult run_filter(const test::TempDir& dir, const std::vector<std::string>& args,
                           const std::string& stdin_bytes = "") {
  test::RunOptions options;
  options.stdin_bytes = stdin_bytes;
  return test::run_program(FORMPRNTTOPDF_BINARY, dir, args, options);
}

TEST(Formprnttopdf, FileOrStandardInputGivesThePdfOfPrn2pdfWithTheStreamsCopies) {
  test::TempDir dir;
  // The same stream is now in the file prn and in this string, so both ways of input can be held
  // to one PDF.
  const std::string stream = test::save_printout(dir, {"-C2"});
  const test::RunResult prn2pdf =
      test::run_program(PRN2PDF_BINARY, dir, {"--copies", "-o", "-", "prn"});
  // Every case below is compared with this PDF, so without it the test stops here.
  ASSERT_EQ(prn2pdf.status, 0) << prn2pdf.err;
  ASSERT_EQ(prn2pdf.out.rfind("%PDF-", 0), 0u);
  // A file name that reads as an option is still the file.
  dir.write("-C3.prn", stream);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string stdin_bytes;
  };
  // The options argument is passed even when it is empty. The file name is the sixth argument, and
  // without the fifth it would move into the place of the options.
  const Case cases[] = {
      {"file", {"7", "user", "title", "1", "", "prn"}, ""},
      {"standard_input", {"7", "user", "title", "1", ""}, stream},
      // The spooler's copies and options are the spooler's: the same PDF.
      {"spooler_copies_and_options",
       {"7", "user", "title", "5", "page-ranges=2 number-up=2"},
       stream},
      {"file_named_like_an_option", {"7", "user", "title", "1", "", "-C3.prn"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::RunResult run = run_filter(dir, c.args, c.stdin_bytes);
    EXPECT_EQ(run.status, 0);
    // Three pages with the stream's -C2 are six sheets. The spooler's 5 copies in the third case
    // leave the count at 6.
    EXPECT_EQ(run.err, "INFO: 3 pages (6 sheets with copies) -> standard output\n");
    // A plain comparison keeps the PDF's bytes out of the failure message, which gives the two
    // sizes instead.
    EXPECT_TRUE(run.out == prn2pdf.out) << "the PDF differs from prn2pdf's (" << run.out.size()
                                        << " and " << prn2pdf.out.size() << " bytes)";
  }
  dir.write("out.pdf", prn2pdf.out);
  EXPECT_EQ(test::pdf_page_count(dir.file("out.pdf")), 6);
}

TEST(Formprnttopdf, StreamWithoutPagesWritesNoPdf) {
  test::TempDir dir;
  // M alone gives a stream with the set-up list and no page, so the filter has valid input but
  // nothing to draw.
  ASSERT_EQ(test::run_formprnt(dir, {"M"}).status, 0);
  const test::RunResult run = run_filter(dir, {"7", "user", "title", "1", "", "prn"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "INFO: 0 pages, nothing written\n");
}

TEST(Formprnttopdf, FailuresAreErrorsWithStatusOneAndNoOutput) {
  test::TempDir dir;
  dir.mkdir("folder");
  const std::string usage = "ERROR: usage: formprnttopdf job user title copies options [file]\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"no_arguments", {}, usage},
      {"options_missing", {"7", "user", "title", "1"}, usage},
      {"two_files", {"7", "user", "title", "1", "", "prn", "prn"}, usage},
      {"missing_file",
       {"7", "user", "title", "1", "", "missing.prn"},
       "ERROR: cannot read missing.prn: No such file or directory\n"},
      {"folder",
       {"7", "user", "title", "1", "", "folder"},
       "ERROR: cannot read folder: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Standard input holds the start of a stream in every case, so a missing file or a folder must
    // end in the error and not fall back to that input.
    const test::RunResult run = run_filter(dir, c.args, "\x11\x1c]");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace

#endif
