// The prn2pdf command run for real in a temporary directory: its files,
// summary line, messages and exit status, and what the PDF tools make of
// its output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "test_streams.h"

namespace {

test::RunResult prn2pdf(const test::TempDir& dir, const std::vector<std::string>& args,
                        const test::RunOptions& options = {}) {
  return test::run_program(PRN2PDF_BINARY, dir, args, options);
}

// The full path of a program on PATH, or "" when it is not installed.
std::string find_tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

bool font_installed() {
  const std::string fc_match = find_tool("fc-list");
  if (fc_match.empty()) return true;  // let prn2pdf tell
  test::TempDir dir;
  return test::run_program(fc_match, dir, {"IPAGothic"}).out.find("IPAGothic") != std::string::npos;
}

// "漢字"
const std::string kanji = "\x8a\xbf\x8e\x9a";

std::string default_two_pages() {
  return test::default_setup + test::titled_page(86, 1, {{{"first " + kanji}, {"row"}}}, 47) +
         test::titled_page(86, 2, {{{"second"}}}, 47);
}

std::string b4_page() {
  return test::b4_landscape_setup +
         test::titled_page(238, 1, {{{"alpha", "beta", "gamma"}, {"one", "two", "three"}}}, 123);
}

class Prn2pdf : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!font_installed()) GTEST_SKIP() << "IPAGothic is not installed";
  }
  test::TempDir dir_;
};

TEST_F(Prn2pdf, WritesStreamPdfAndOneSummaryLine) {
  dir_.write("prn", default_two_pages());
  const auto result = prn2pdf(dir_, {"prn"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "2 pages -> prn.pdf\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir_.read("prn.pdf").substr(0, 5), "%PDF-");
}

TEST_F(Prn2pdf, SummaryNamesTheCountersThatAreNotZero) {
  dir_.write("odd.prn", test::default_setup + std::string(100, 'x') + "\x1bQ5!Z\n");
  const auto result = prn2pdf(dir_, {"odd.prn", "-o", "out.pdf"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "1 page, 5 characters outside the print area, 1 unknown sequence -> out.pdf\n");
}

TEST_F(Prn2pdf, SetupListAloneWritesNothing) {
  dir_.write("prn", test::default_setup);
  const auto result = prn2pdf(dir_, {"prn"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "0 pages, nothing written\n");
  EXPECT_EQ(access(dir_.file("prn.pdf").c_str(), F_OK), -1);
}

TEST_F(Prn2pdf, PdfPassesQpdfAndHasThePagesAndPaper) {
  const std::string qpdf = find_tool("qpdf");
  const std::string pdfinfo = find_tool("pdfinfo");
  if (qpdf.empty() || pdfinfo.empty()) GTEST_SKIP() << "qpdf or pdfinfo is not installed";
  dir_.write("a4.prn", default_two_pages());
  dir_.write("b4.prn", b4_page());
  ASSERT_EQ(prn2pdf(dir_, {"a4.prn"}).status, 0);
  ASSERT_EQ(prn2pdf(dir_, {"b4.prn", "--copies"}).status, 0);
  for (const char* pdf : {"a4.prn.pdf", "b4.prn.pdf"}) {
    SCOPED_TRACE(pdf);
    const auto check = test::run_program(qpdf, dir_, {"--check", pdf});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
  const auto a4 = test::run_program(pdfinfo, dir_, {"a4.prn.pdf"});
  EXPECT_NE(a4.out.find("Pages:           2\n"), std::string::npos) << a4.out;
  EXPECT_NE(a4.out.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos) << a4.out;
  // B4 landscape, 364 x 257 mm, twice for the two copies.
  const auto b4 = test::run_program(pdfinfo, dir_, {"b4.prn.pdf"});
  EXPECT_NE(b4.out.find("Pages:           2\n"), std::string::npos) << b4.out;
  EXPECT_NE(b4.out.find("Page size:       1031.81 x 728.504 pts"), std::string::npos) << b4.out;
}

TEST_F(Prn2pdf, TextOfThePdfCanBeFound) {
  const std::string pdftotext = find_tool("pdftotext");
  if (pdftotext.empty()) GTEST_SKIP() << "pdftotext is not installed";
  dir_.write("a4.prn", default_two_pages());
  dir_.write("b4.prn", b4_page());
  ASSERT_EQ(prn2pdf(dir_, {"a4.prn"}).status, 0);
  ASSERT_EQ(prn2pdf(dir_, {"b4.prn"}).status, 0);
  const std::string a4 = test::run_program(pdftotext, dir_, {"a4.prn.pdf", "-"}).out;
  for (const char* text : {"PAGE 001", "first 漢字", "row", "PAGE 002", "second"}) {
    EXPECT_NE(a4.find(text), std::string::npos) << text << " not in:\n" << a4;
  }
  const std::string b4 = test::run_program(pdftotext, dir_, {"-layout", "b4.prn.pdf", "-"}).out;
  for (const char* text : {"PAGE 001", "alpha", "beta", "gamma", "three"}) {
    EXPECT_NE(b4.find(text), std::string::npos) << text << " not in:\n" << b4;
  }
}

TEST_F(Prn2pdf, SameStreamGivesTheSamePdfBytes) {
  dir_.write("prn", b4_page() + default_two_pages());
  ASSERT_EQ(prn2pdf(dir_, {"prn", "-o", "one.pdf"}).status, 0);
  ASSERT_EQ(prn2pdf(dir_, {"-o", "two.pdf", dir_.file("prn")}).status, 0);
  const std::string one = dir_.read("one.pdf");
  EXPECT_GT(one.size(), 1000u);
  EXPECT_TRUE(test::same_bytes(one, dir_.read("two.pdf")));
}

TEST_F(Prn2pdf, StandardInputGoesToStandardOutput) {
  test::RunOptions options;
  options.stdin_bytes = default_two_pages();
  const auto result = prn2pdf(dir_, {}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.substr(0, 5), "%PDF-");
  EXPECT_EQ(result.err, "2 pages -> standard output\n");
  const auto dash = prn2pdf(dir_, {"-", "-o", "in.pdf"}, options);
  EXPECT_EQ(dash.out, "2 pages -> in.pdf\n");
}

TEST_F(Prn2pdf, CopiesOnlyWhenAsked) {
  dir_.write("prn", b4_page());
  EXPECT_EQ(prn2pdf(dir_, {"prn"}).out, "1 page -> prn.pdf\n");
  EXPECT_EQ(prn2pdf(dir_, {"prn", "--copies"}).out, "1 page (2 sheets with copies) -> prn.pdf\n");
}

unsigned be32(const std::string& bytes, std::size_t at) {
  unsigned value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST_F(Prn2pdf, PngPagesAtTheChosenResolution) {
  dir_.write("prn", default_two_pages());
  const auto result = prn2pdf(dir_, {"--png", "page-%03d.png", "--dpi", "100", "prn"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "2 pages -> page-%03d.png\n");
  EXPECT_EQ(access(dir_.file("prn.pdf").c_str(), F_OK), -1);  // no PDF unless -o
  for (const char* name : {"page-001.png", "page-002.png"}) {
    SCOPED_TRACE(name);
    const std::string png = dir_.read(name);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(be32(png, 16), 827u);   // 210 mm at 100 dpi
    EXPECT_EQ(be32(png, 20), 1169u);  // 297 mm
  }
  const auto both = prn2pdf(dir_, {"--png=p%d.png", "--dpi=50", "-o", "both.pdf", "prn"});
  EXPECT_EQ(both.out, "2 pages -> both.pdf and p%d.png\n");
  EXPECT_EQ(be32(dir_.read("p2.png"), 16), 413u);
  EXPECT_EQ(dir_.read("both.pdf").substr(0, 5), "%PDF-");
}

TEST_F(Prn2pdf, RandomBytesAreDrawnWithoutFault) {
  std::string stream;
  unsigned state = 987654321;
  const unsigned char favourites[] = {0x1B, 0x1C, 0x0C, 0x0A, 0x09, 0x84, 'Q', '[', '!', ';'};
  for (int i = 0; i < 60000; ++i) {
    state = state * 1103515245 + 12345;
    const unsigned pick = state >> 16;
    stream += static_cast<char>(pick % 3 == 0 ? favourites[pick / 3 % 10] : pick & 0xFF);
  }
  dir_.write("noise", stream);
  const auto result = prn2pdf(dir_, {"noise", "--png", "n%d.png", "--dpi", "10", "-o", "n.pdf"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("unknown sequences"), std::string::npos) << result.out;
  const std::string qpdf = find_tool("qpdf");
  if (!qpdf.empty()) {
    EXPECT_EQ(test::run_program(qpdf, dir_, {"--check", "n.pdf"}).status, 0);
  }
}

TEST_F(Prn2pdf, GlyphsListsThePageModel) {
  // "あ" then a lead byte before LF, then a rule character.
  dir_.write("prn",
             "\x1bQ400!A"
             "AB\x82\xa0\x82\n\t\x84\xa0\f");
  const auto result = prn2pdf(dir_, {"--glyphs", "prn"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "page 1 A4 portrait sheet 3307.09 4677.17 origin 39.54 39.58 area 0 0 3228 4598 "
            "copies 1\n"
            "1 0 0 30 U+0041\n"
            "1 30 0 30 U+0042\n"
            "1 60 0 60 U+3042\n"
            "1 120 0 30 sub\n"
            "1 30 60 60 U+2502\n"
            "pages 1 outside 0 automatic 0 unknown 0\n");
  EXPECT_EQ(access(dir_.file("prn.pdf").c_str(), F_OK), -1);
}

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;  // standard error, exactly
};

TEST_F(Prn2pdf, FailuresExitWithStatusOneAndAClearMessage) {
  dir_.write("prn", default_two_pages());
  dir_.mkdir("locked");
  const FailureCase cases[] = {
      {"missing_font",
       {"--font", "No Such Family 7f3a", "prn"},
       "prn2pdf: font family \"No Such Family 7f3a\" not found\n"},
      {"missing_font_file",
       {"--font-file", "none.ttf", "prn"},
       "prn2pdf: cannot open font file none.ttf: No such file or directory\n"},
      {"font_file_that_is_no_font",
       {"--font-file", "prn", "prn"},
       "prn2pdf: font file prn is not a font\n"},
      {"font_file_that_is_a_directory",
       {"--font-file", "locked", "prn"},
       "prn2pdf: cannot open font file locked: Is a directory\n"},
      {"unreadable_stream",
       {"missing.prn"},
       "prn2pdf: cannot read missing.prn: No such file or directory\n"},
      {"stream_is_a_directory", {"locked"}, "prn2pdf: cannot read locked: Is a directory\n"},
      {"output_in_missing_directory",
       {"prn", "-o", "nowhere/out.pdf"},
       "prn2pdf: cannot write nowhere/out.pdf: No such file or directory\n"},
      {"output_device_full",
       {"prn", "-o", "/dev/full"},
       "prn2pdf: cannot write /dev/full: write failed\n"},
      {"png_in_missing_directory",
       {"prn", "--png", "nowhere/p%d.png"},
       "prn2pdf: cannot write nowhere/p1.png: No such file or directory\n"},
      {"png_pattern_without_number",
       {"prn", "--png", "page.png"},
       "prn2pdf: the PNG pattern 'page.png' needs a %d for 2 pages\n"},
      {"unknown_option",
       {"--frobnicate", "prn"},
       "prn2pdf: unknown option '--frobnicate'\nTry 'prn2pdf --help' for more information.\n"},
      {"bad_resolution",
       {"--dpi", "0", "prn"},
       "prn2pdf: --dpi wants a whole number from 1 to 1200, not '0'\n"
       "Try 'prn2pdf --help' for more information.\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = prn2pdf(dir_, c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(access(dir_.file("prn.pdf").c_str(), F_OK), -1);
}

struct OverwriteCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;  // standard error, exactly
};

TEST_F(Prn2pdf, NeverWritesOverItsStreamNorOneOutputOverAnother) {
  const std::string stream = default_two_pages();
  dir_.write("prn", stream);
  ASSERT_EQ(symlink("prn", dir_.file("link").c_str()), 0);
  ASSERT_EQ(link(dir_.file("prn").c_str(), dir_.file("hard").c_str()), 0);
  const OverwriteCase cases[] = {
      {"pdf_is_the_stream",
       {"-o", "prn", "prn"},
       "prn2pdf: cannot write prn: it is the stream being read\n"},
      {"pdf_through_a_symbolic_link",
       {"-o", "link", "prn"},
       "prn2pdf: cannot write link: it is the stream being read\n"},
      {"pdf_through_a_hard_link",
       {"-o", "./hard", "prn"},
       "prn2pdf: cannot write ./hard: it is the stream being read\n"},
      {"second_png_is_the_stream",
       {"--png", "%d", "hard"},
       "prn2pdf: cannot write 2: it is the stream being read\n"},
      {"png_is_the_stream_read_as_standard_input",
       {"--png", "p%d.png", "-o", "out.pdf", "-"},
       "prn2pdf: cannot write p1.png: it is the stream being read\n"},
      {"pdf_and_second_png_are_one_file",
       {"-o", "./q2.png", "--png", "q%d.png", "prn"},
       "prn2pdf: cannot write q2.png: it is both the PDF and a PNG page\n"},
  };
  // Page 2 of "%d" is the file 2, a hard link to the stream; p1.png is the
  // stream when standard input reads it.
  ASSERT_EQ(link(dir_.file("prn").c_str(), dir_.file("2").c_str()), 0);
  ASSERT_EQ(symlink("prn", dir_.file("p1.png").c_str()), 0);
  for (const OverwriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool from_standard_input = c.args.back() == "-";
    const auto result =
        from_standard_input
            ? test::run_program("/bin/sh", dir_,
                                {"-c", std::string("exec \"$0\" \"$@\" < prn"), PRN2PDF_BINARY,
                                 c.args[0], c.args[1], c.args[2], c.args[3], c.args[4]})
            : prn2pdf(dir_, c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(test::same_bytes(stream, dir_.read("prn")));
    for (const char* output : {"prn.pdf", "out.pdf", "q1.png", "q2.png", "1"}) {
      EXPECT_EQ(access(dir_.file(output).c_str(), F_OK), -1) << output;
    }
  }
  // The PDF to standard output, appended to the stream itself.
  const auto appended =
      test::run_program("/bin/sh", dir_, {"-c", "exec \"$0\" -o - prn >> prn", PRN2PDF_BINARY});
  EXPECT_EQ(appended.status, 1);
  EXPECT_EQ(appended.err, "prn2pdf: cannot write standard output: it is the stream being read\n");
  EXPECT_TRUE(test::same_bytes(stream, dir_.read("prn")));
  // Devices are no files to keep apart.
  dir_.write("one.prn", b4_page());
  EXPECT_EQ(prn2pdf(dir_, {"-o", "/dev/null", "--png", "/dev/null", "one.prn"}).out,
            "1 page -> /dev/null and /dev/null\n");
}

TEST_F(Prn2pdf, SummaryThatCannotBeWrittenFailsTheRun) {
  dir_.write("prn", default_two_pages());
  const auto full =
      test::run_program("/bin/sh", dir_, {"-c", "exec \"$0\" prn > /dev/full", PRN2PDF_BINARY});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "prn2pdf: cannot write standard output\n");
  // With the PDF on standard output the summary goes to standard error.
  const auto full_error = test::run_program(
      "/bin/sh", dir_, {"-c", "exec \"$0\" -o - prn > out.pdf 2> /dev/full", PRN2PDF_BINARY});
  EXPECT_EQ(full_error.status, 1);
  EXPECT_EQ(dir_.read("out.pdf").substr(0, 5), "%PDF-");
}

TEST_F(Prn2pdf, SummaryCountsCharactersTheFontHasNoGlyphFor) {
  // 0xF040 and 0xF041 are user-defined characters (U+E000, U+E001) that the
  // font lacks; 0x80 is the printer's own substitute and does not count.
  dir_.write("prn", test::default_setup + "A\xf0\x40\xf0\x41\x80\nB\f");
  EXPECT_EQ(prn2pdf(dir_, {"prn"}).out, "1 page, 2 without a glyph -> prn.pdf\n");
  // Counted once per page, however many outputs and copies.
  EXPECT_EQ(prn2pdf(dir_, {"prn", "-o", "a.pdf", "--png", "a%d.png", "--dpi", "10"}).out,
            "1 page, 2 without a glyph -> a.pdf and a%d.png\n");
}

TEST_F(Prn2pdf, RunningOutOfMemoryIsAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
  // Line pitch 0 and a million characters over one another, all on one
  // page: some 100 MB of placed characters and glyphs to draw, under a
  // limit of 100 MB of address space, in which a page of the program's own
  // is drawn.
  std::string stream = "\x1c%p";
  for (int i = 0; i < 1000000; ++i) stream += "A\r";
  dir_.write("huge.prn", stream);
  dir_.write("prn", default_two_pages());
  const std::string limited = "ulimit -v 100000 && exec \"$0\" \"$@\"";
  const auto result =
      test::run_program("/bin/sh", dir_, {"-c", limited, PRN2PDF_BINARY, "huge.prn"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "prn2pdf: out of memory\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(access(dir_.file("huge.prn.pdf").c_str(), F_OK), -1);
  const auto small = test::run_program("/bin/sh", dir_, {"-c", limited, PRN2PDF_BINARY, "prn"});
  EXPECT_EQ(small.status, 0) << small.err;
  EXPECT_EQ(small.out, "2 pages -> prn.pdf\n");
#endif
}

TEST(Prn2pdfInformation, HelpAndVersionGoToStandardOutput) {
  test::TempDir dir;
  const auto help = test::run_program(PRN2PDF_BINARY, dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: prn2pdf [OPTION]... [STREAM]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--glyphs"), std::string::npos);
  EXPECT_EQ(help.err, "");
  const auto version = test::run_program(PRN2PDF_BINARY, dir, {"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("prn2pdf (formprnt) ", 0), 0u) << version.out;
}

}  // namespace
