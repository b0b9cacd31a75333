// The prn2pdf command run for real in a temporary directory: its files,
// summary line, messages and exit status, and what the PDF tools make of
// its output.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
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
       "prn2pdf: cannot write /dev/full: No space left on device\n"},
      {"png_in_missing_directory",
       {"prn", "--png", "nowhere/p%d.png"},
       "prn2pdf: cannot write nowhere/p1.png: No such file or directory\n"},
      {"png_to_standard_output",
       {"prn", "--png", "-"},
       "prn2pdf: --png wants a file name pattern, not -: PNG files need a name each\n"
       "Try 'prn2pdf --help' for more information.\n"},
      {"pdf_and_png_to_standard_output",
       {"prn", "-o", "-", "--png", "-"},
       "prn2pdf: --png wants a file name pattern, not -: PNG files need a name each\n"
       "Try 'prn2pdf --help' for more information.\n"},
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

// A copy of the default font in dir/fonts/ipag.ttf, and a fontconfig set-up
// that knows only that folder: the family is then found in the copy.
bool copy_default_font(const test::TempDir& dir) {
  const std::string fc_match = find_tool("fc-match");
  if (fc_match.empty()) return false;
  std::string path = test::run_program(fc_match, dir, {"-f", "%{file}", "IPAGothic"}).out;
  const std::string font = test::read_file(path);
  if (font.empty()) return false;
  dir.write("fonts/ipag.ttf", font);
  dir.write("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + dir.file("fonts") +
                              "</dir><cachedir>" + dir.file("cache") +
                              "</cachedir></fontconfig>\n");
  return true;
}

TEST_F(Prn2pdf, NeverWritesOverItsFontFile) {
  if (!copy_default_font(dir_)) GTEST_SKIP() << "fc-match finds no font file";
  const std::string font = dir_.read("fonts/ipag.ttf");
  dir_.write("prn", default_two_pages());
  ASSERT_EQ(link(dir_.file("fonts/ipag.ttf").c_str(), dir_.file("1.ttf").c_str()), 0);
  ASSERT_EQ(symlink("fonts/ipag.ttf", dir_.file("link.ttf").c_str()), 0);
  const test::RunOptions own_fonts = test::with_env({{"FONTCONFIG_FILE", dir_.file("fonts.conf")}});
  const OverwriteCase cases[] = {
      {"pdf_is_the_font_file",
       {"--font-file", "fonts/ipag.ttf", "-o", "fonts/ipag.ttf", "prn"},
       "prn2pdf: cannot write fonts/ipag.ttf: it is the font file\n"},
      {"pdf_through_a_symbolic_link",
       {"--font-file", "fonts/ipag.ttf", "-o", "link.ttf", "prn"},
       "prn2pdf: cannot write link.ttf: it is the font file\n"},
      {"png_through_a_hard_link",
       {"--png", "%d.ttf", "--font-file", "1.ttf", "prn"},
       "prn2pdf: cannot write 1.ttf: it is the font file\n"},
      {"pdf_is_the_file_of_the_family",
       {"--font", "IPAGothic", "-o", "link.ttf", "prn"},
       "prn2pdf: cannot write link.ttf: it is the font file\n"},
      {"png_is_the_file_of_the_family",
       {"--font", "IPAGothic", "--png", "%d.ttf", "prn"},
       "prn2pdf: cannot write 1.ttf: it is the font file\n"},
  };
  for (const OverwriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = prn2pdf(dir_, c.args, own_fonts);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(test::same_bytes(font, dir_.read("fonts/ipag.ttf")));
    EXPECT_EQ(access(dir_.file("2.ttf").c_str(), F_OK), -1);
  }
}

struct StandardOutputCase {
  const char* name;
  std::string command;  // run by sh with $0 the binary, in the folder
  int status;
  bool pdf_out;         // standard output holds the PDF
  std::string message;  // standard error, exactly
};

TEST_F(Prn2pdf, OneOutputAtMostGoesToStandardOutput) {
  dir_.write("prn", default_two_pages());
  const std::string png_needs_a_name = ": it is standard output, and PNG files need a name each\n";
  const StandardOutputCase cases[] = {
      {"png_by_the_name_of_standard_output", "exec \"$0\" --pages 2 --png /dev/stdout prn", 1,
       false, "prn2pdf: cannot write /dev/stdout" + png_needs_a_name},
      {"png_and_pdf_on_standard_output", "exec \"$0\" --pages 1 -o - --png /dev/stdout prn", 1,
       false, "prn2pdf: cannot write /dev/stdout" + png_needs_a_name},
      {"png_into_the_file_standard_output_writes", "exec \"$0\" --png 'p%d.png' prn > p2.png", 1,
       false, "prn2pdf: cannot write p2.png" + png_needs_a_name},
      // The PDF by a name of standard output is standard output, and the
      // summary line goes where the PDF does not.
      {"pdf_by_the_name_of_standard_output", "exec \"$0\" -o /dev/stdout prn", 0, true,
       "2 pages -> standard output\n"},
  };
  for (const StandardOutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = test::run_program("/bin/sh", dir_, {"-c", c.command, PRN2PDF_BINARY});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out.rfind("%PDF-", 0) == 0, c.pdf_out) << result.out.substr(0, 80);
    if (!c.pdf_out) {
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(access(dir_.file("p1.png").c_str(), F_OK), -1);
  }
  const auto into_file = test::run_program(
      "/bin/sh", dir_, {"-c", "exec \"$0\" -o out.pdf prn > out.pdf", PRN2PDF_BINARY});
  EXPECT_EQ(into_file.status, 0);
  EXPECT_EQ(into_file.err, "2 pages -> standard output\n");
  EXPECT_EQ(dir_.read("out.pdf").rfind("%PDF-", 0), 0u);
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
  // Line pitch 0, positions in 1/100000 inch and a million characters,
  // each on a line of its own 0.004 dots below the last, all on one page:
  // some 100 MB of placed characters and glyphs to draw, under a limit of
  // 100 MB of address space, in which a page of the program's own is drawn.
  std::string stream = "\x1bQ100000!A\x1c%p";
  for (int i = 0; i < 1000000; ++i) {
    const std::string digits = std::to_string(i);
    stream += "\x1c\"";
    for (std::size_t d = 0; d < digits.size(); ++d) {
      stream += static_cast<char>((d + 1 < digits.size() ? 0x20 : 0x70) + (digits[d] - '0'));
    }
    stream += "A";
  }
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

// Pages that tell each other apart: page n holds "page n" in a paper of
// its own (every third page B5 landscape) and, on page 4, a rule crossing
// a column and a substitute mark; page 2 asks for 3 copies.
std::string numbered_pages(int count) {
  std::string stream = test::default_setup;
  for (int n = 1; n <= count; ++n) {
    if (n % 3 == 0) stream += "\x1bQ1;5;0;1!@";
    if (n % 3 == 1) stream += "\x1bQ0;4;0;0!@";
    stream += n == 2 ? "\x1bQ3!D" : "\x1bQ1!D";
    stream += "\n  page " + std::to_string(n) + " \x8a\xbf\x8e\x9a\n";
    if (n == 4)
      stream += "\x1b[300 N\t\x84\xa0\n\x84\x9f\x84\x9f\x84\x9f\x84\x9f\x84\x9f\n\t\x84\xa0\x80\n";
    stream += "\f";
  }
  return stream;
}

TEST_F(Prn2pdf, PngFilesAreTheSameOnOneThreadAsOnEight) {
  dir_.write("prn", numbered_pages(12));
  dir_.mkdir("one");
  dir_.mkdir("eight");
  struct Case {
    const char* dpi;
    const char* pixels;  // "--mono" or another option that changes nothing
  };
  for (const Case c : {Case{"30", "--copies"}, Case{"150", "--copies"}, Case{"150", "--mono"}}) {
    SCOPED_TRACE(std::string(c.dpi) + " " + c.pixels);
    const auto one = prn2pdf(dir_, {"--jobs", "1", "--copies", c.pixels, "--dpi", c.dpi, "--png",
                                    "one/%02d.png", "prn"});
    const auto eight = prn2pdf(
        dir_, {"-j8", "--copies", c.pixels, "--dpi", c.dpi, "--png", "eight/%02d.png", "prn"});
    EXPECT_EQ(one.out, "12 pages (14 sheets with copies) -> one/%02d.png\n");
    EXPECT_EQ(eight.out, "12 pages (14 sheets with copies) -> eight/%02d.png\n");
    for (int sheet = 1; sheet <= 14; ++sheet) {
      char name_bytes[16];
      std::snprintf(name_bytes, sizeof name_bytes, "%02d.png", sheet);
      const std::string name = name_bytes;
      SCOPED_TRACE(name);
      const std::string png = dir_.read("one/" + name);
      EXPECT_GT(png.size(), 100u);
      EXPECT_TRUE(test::same_bytes(png, dir_.read("eight/" + name)));
    }
    // The copies of page 2 are one image, and the pages differ.
    EXPECT_EQ(dir_.read("one/02.png"), dir_.read("one/04.png"));
    EXPECT_NE(dir_.read("one/01.png"), dir_.read("one/02.png"));
    EXPECT_EQ(access(dir_.file("one/15.png").c_str(), F_OK), -1);
  }
}

TEST_F(Prn2pdf, PagesSelectTheSheetsAndAPageBeyondTheEndIsAnError) {
  dir_.write("prn", numbered_pages(7));
  // The listing: the pages asked for with their numbers in the stream, and
  // the counters of the whole stream.
  const auto listed = prn2pdf(dir_, {"--glyphs", "--pages", "2-3,6-", "prn"});
  EXPECT_EQ(listed.status, 0);
  std::vector<std::string> pages;
  for (std::size_t at = listed.out.find("page "); at != std::string::npos;
       at = listed.out.find("\npage ", at + 1)) {
    const std::size_t start = listed.out[at] == '\n' ? at + 1 : at;
    pages.push_back(listed.out.substr(start, listed.out.find(' ', start + 5) - start));
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"page 2", "page 3", "page 6", "page 7"}));
  EXPECT_NE(listed.out.find("\n6 "), std::string::npos);
  EXPECT_EQ(listed.out.find("\n1 "), std::string::npos);
  EXPECT_EQ(listed.out.substr(listed.out.rfind("pages ")),
            "pages 7 outside 0 automatic 0 unknown 0\n");

  // PNG files named by their sheet in the whole printout: with copies the
  // three sheets of page 2 are 2 to 4, and page 3 is sheet 5.
  const auto png = prn2pdf(dir_, {"--pages", "3,1", "--copies", "--dpi", "20", "--png", "p%d.png",
                                  "-o", "some.pdf", "prn"});
  EXPECT_EQ(png.status, 0) << png.err;
  EXPECT_EQ(png.out, "2 of 7 pages -> some.pdf and p%d.png\n");
  for (const char* name : {"p1.png", "p5.png"}) {
    EXPECT_EQ(access(dir_.file(name).c_str(), F_OK), 0) << name;
  }
  for (const char* name : {"p2.png", "p3.png", "p4.png", "p6.png"}) {
    EXPECT_EQ(access(dir_.file(name).c_str(), F_OK), -1) << name;
  }
  const std::string pdfinfo = find_tool("pdfinfo");
  if (!pdfinfo.empty()) {
    const auto info = test::run_program(pdfinfo, dir_, {"some.pdf"});
    EXPECT_NE(info.out.find("Pages:           2\n"), std::string::npos) << info.out;
  }
  // One page needs no number in the pattern: the README's sample page.
  EXPECT_EQ(prn2pdf(dir_, {"--pages", "4", "--dpi", "20", "--png", "four.png", "prn"}).out,
            "1 of 7 pages -> four.png\n");

  struct PastTheEnd {
    std::string list;
    std::string message;
  };
  const PastTheEnd cases[] = {
      {"8", "prn2pdf: --pages asks for page 8 of a stream of 7 pages\n"},
      {"6-9", "prn2pdf: --pages asks for page 9 of a stream of 7 pages\n"},
      {"1,8-", "prn2pdf: --pages asks for page 8 of a stream of 7 pages\n"},
  };
  for (const PastTheEnd& c : cases) {
    SCOPED_TRACE(c.list);
    for (const std::vector<std::string>& outputs :
         {std::vector<std::string>{"-o", "late.pdf"}, {"--png", "late%d.png"}, {"--glyphs"}}) {
      std::vector<std::string> args = {"--pages", c.list, "prn"};
      args.insert(args.end(), outputs.begin(), outputs.end());
      const auto result = prn2pdf(dir_, args);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, c.message);
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(access(dir_.file("late.pdf").c_str(), F_OK), -1);
    EXPECT_EQ(access(dir_.file("late6.png").c_str(), F_OK), -1);
  }
  // Read from a pipe, which cannot be read twice, the same.
  test::RunOptions piped;
  piped.stdin_bytes = numbered_pages(7);
  const auto from_pipe = prn2pdf(dir_, {"--pages", "7", "--glyphs"}, piped);
  EXPECT_EQ(from_pipe.status, 0);
  EXPECT_EQ(from_pipe.out.rfind("page 7 ", 0), 0u) << from_pipe.out.substr(0, 80);
  const auto past_from_pipe = prn2pdf(dir_, {"--pages", "9", "-o", "pipe.pdf"}, piped);
  EXPECT_EQ(past_from_pipe.err, "prn2pdf: --pages asks for page 9 of a stream of 7 pages\n");
  EXPECT_EQ(access(dir_.file("pipe.pdf").c_str(), F_OK), -1);
}

// The peak resident memory of a run, in KiB: the command goes to the
// shell, which execs prn2pdf (PRN2PDF). Under AddressSanitizer freed
// memory is held back only a little, so that what is let go is not
// counted as kept.
long peak_kib(const test::TempDir& dir, const std::string& command) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    setenv("PRN2PDF", PRN2PDF_BINARY, 1);
    setenv("LC_ALL", "C", 1);
    setenv("ASAN_OPTIONS", "quarantine_size_mb=1:detect_leaks=0", 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << command << ": status " << status;
    return -1;
  }
  return usage.ru_maxrss;
}

// Peak memory for a stream of `pages` sheets of a character each, drawn by
// command (STREAM: the stream's name).
long peak_for_pages(const test::TempDir& dir, int pages, std::string command) {
  std::string stream;
  stream.reserve(2 * static_cast<std::size_t>(pages));
  for (int i = 0; i < pages; ++i) stream += "A\f";
  const std::string name = std::to_string(pages) + ".prn";
  dir.write(name, stream);
  command.replace(command.find("STREAM"), 6, name);
  return peak_kib(dir, command);
}

struct MemoryCase {
  const char* name;
  std::string command;
  int pages;           // the larger stream: ten times the smaller
  long allowance_kib;  // growth allowed from the smaller to the larger
};

// Before the pages were read one at a time, every page stayed in memory
// until the end: about 95 KB a page. Cairo keeps the place of every object
// of a PDF until its end, for the cross-reference table: some 55 bytes a
// page. PNG pages are files of their own, so fewer of them.
const MemoryCase memory_cases[] = {
    {"pdf", "exec \"$PRN2PDF\" -o /dev/null STREAM > /dev/null", 100000, 8 * 1024},
    {"glyphs", "exec \"$PRN2PDF\" --glyphs STREAM > /dev/null", 100000, 1024},
// Under AddressSanitizer the heap of threads that free what another
// thread allocated grows by some 80 bytes a PNG file (1.5 MiB for
// 18,000 files; 0.3 MiB in a plain build).
#if defined(__SANITIZE_ADDRESS__)
    {"png", "exec \"$PRN2PDF\" -j 4 --dpi 1 --png png/%d.png STREAM > /dev/null", 20000, 4096},
#else
    {"png", "exec \"$PRN2PDF\" -j 4 --dpi 1 --png png/%d.png STREAM > /dev/null", 20000, 1024},
#endif
};

class Prn2pdfMemory : public Prn2pdf, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(Prn2pdfMemory, DoesNotGrowWithThePages) {
  const MemoryCase& c = GetParam();
  dir_.mkdir("png");
  const long smaller = peak_for_pages(dir_, c.pages / 10, c.command);
  const long larger = peak_for_pages(dir_, c.pages, c.command);
  EXPECT_GT(smaller, 0);
  EXPECT_LE(larger, smaller + c.allowance_kib)
      << c.pages / 10 << " pages: " << smaller << " KiB, " << c.pages << ": " << larger;
}

INSTANTIATE_TEST_SUITE_P(Outputs, Prn2pdfMemory, ::testing::ValuesIn(memory_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// One page whose characters all fall on one spot, and one tab stop list,
// each of 2 MB and of 20 MB: the larger takes no more memory. Before, the
// page kept every character (40 bytes each) and the list every number.
TEST_F(Prn2pdf, PageMemoryDoesNotGrowWithOverprintsNorTabStops) {
  struct Case {
    const char* name;
    std::string head;
    std::string piece;  // two bytes, repeated
    std::string tail;
  };
  const Case cases[] = {
      {"characters_on_one_spot", "", "A\r", "\f"},
      {"tab_stop_list", "\x1b[", "7;", "1 N\tA\f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long peak[2] = {0, 0};
    for (int size = 0; size < 2; ++size) {
      {  // written piece by piece: the child of a fork counts what the test holds
        const int pieces = size == 0 ? 1000000 : 10000000;
        std::FILE* file = std::fopen(dir_.file("page.prn").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(c.head.c_str(), file);
        for (int i = 0; i < pieces; ++i) std::fwrite(c.piece.data(), 1, c.piece.size(), file);
        std::fputs(c.tail.c_str(), file);
        ASSERT_EQ(std::fclose(file), 0);
      }
      peak[size] = peak_kib(dir_, "exec \"$PRN2PDF\" --glyphs page.prn > glyphs");
    }
    EXPECT_GT(peak[0], 0);
    EXPECT_LE(peak[1], peak[0] + 2048) << "2 MB: " << peak[0] << " KiB, 20 MB: " << peak[1];
    EXPECT_EQ(dir_.read("glyphs").substr(0, 7), "page 1 ");
  }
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
