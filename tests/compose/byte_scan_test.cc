#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compose/composition.h"
#include "compose/source_printing.h"
#include "platform/text_reader.h"
#include "support/test_support.h"
#include "support/text_chunks.h"

namespace {

// The byte rules in their plainest form: the file cut into chunks by the
// plain chunk reader, each byte put on its own through the composition
// operations. print_file scans the reader's buffer in place with the
// text-mode rules applied on the way; it must print what this prints,
// wherever the reads, the chunks and the cell lines split the bytes.
std::string print_plainly(const PrintSettings& settings, const std::string& path,
                          std::size_t read_size) {
  test::Composition c(settings);
  Composer& k = c.composer();
  TextReader reader;
  TextReadOptions options;
  options.read_size = read_size;
  EXPECT_TRUE(open_text_file(reader, path, options));
  test::print_text_plainly(k, reader);
  close_text_file(reader);
  finish_output(k);
  return c.bytes();
}

std::string print_scanned(const PrintSettings& settings, const std::string& path,
                          std::size_t read_size) {
  test::MemoryConsole console;
  test::Composition c(settings);
  SourceFile file = test::source_file(path, "F.C");
  file.read_options.read_size = read_size;
  EXPECT_TRUE(print_file(c.composer(), console.console(), file));
  finish_output(c.composer());
  return c.bytes();
}

// Text of every awkward kind: CR, CR LF, NUL, 0x1A, controls, lead bytes
// alone and paired, katakana, markers, and lines past the chunk length.
std::string awkward_text(std::mt19937& random) {
  static const std::vector<std::string> pieces = {
      "a", "b", " ", "\t", "\n", "\r\n", "\r", std::string(1, '\0'), "\x01", "\x0c", "\x1b",
      "\x81", "\x81\x40", "\x82\xa0", "\xe0", "\xb1", "\x7f", "/**/\n", "PAGE\n", "skip\n",
      std::string(40, 'x'), std::string(700, 'y'), "\x1a",
      // Runs of double-byte characters (trail bytes of both ranges) among
      // katakana, so that pairs fall on every place of a 32-byte block.
      test::repeated("\x82\xa0\x88\x40", 10), test::repeated("\x93\xfa\xb1", 9)};
  std::string text;
  const std::size_t count = 1 + random() % 400;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& piece = pieces[random() % pieces.size()];
    // 0x1A ends the text: keep it rare so that most of a file is printed.
    if (piece == "\x1a" && random() % 8 != 0) continue;
    text += piece;
  }
  return text;
}

// Text as a listing has it: lines of tabs, then plain text of any length
// up to past a cell line and past a 64-byte block, now and then a marker, a
// tab or double-byte characters inside, a CR LF or a bare LF.
std::string listing_text(std::mt19937& random) {
  static const std::vector<std::string> tails = {
      "", "", "", "/**/", "page", "SKIP", "\t/* \x8ds\x82\xcc */", "\r", " \xb1\xb2", "x/**/",
      "\x82", "\t/**/", "x\tPAGE", "\x82\t;", "\t\t\x81\x40\x81\x40\tab\tcd", "\x81\x40\x81"};
  std::string text;
  const std::size_t lines = 1 + random() % 300;
  for (std::size_t i = 0; i < lines; ++i) {
    text.append(random() % 6, '\t');
    const std::size_t length = random() % 4 == 0 ? random() % 140 : random() % 30;
    for (std::size_t j = 0; j < length; ++j) text += static_cast<char>('!' + random() % 94);
    text += tails[random() % tails.size()];
    text += '\n';
  }
  return text;
}

// Text as Japanese prose has it: long runs of double-byte characters,
// among them many whose trail bytes are lead bytes too (so that leads and
// trails must be told apart by their place), and some whose trail bytes
// are below 0x80, half-width katakana, ASCII words, lone lead bytes and
// bytes that begin nothing (0xFD-0xFF), lines of any length.
std::string prose_text(std::mt19937& random) {
  static const std::vector<std::string> characters = {
      "\x82\xa0", "\x82\xf1", "\x83\x41", "\x83\x7e", "\x88\x9f", "\x95\xe0", "\xe0\x9f",
      "\x9f\xfc", "\xfc\x81", "\x81\x40", "\x81\x42", "\x8b\x80", "\xea\xa4", "\xb1",
      "\xdf", "a", "Z", " ", "\x82", "\xfd", "\xff", "\x81\x81\x81"};
  std::string text;
  const std::size_t lines = 1 + random() % 60;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t length = random() % 3 == 0 ? random() % 400 : random() % 60;
    // Mostly characters whose trail bytes are leads, or mostly any.
    const std::size_t pool = random() % 2 == 0 ? 10 : characters.size();
    for (std::size_t j = 0; j < length; ++j) text += characters[random() % pool];
    text += random() % 4 == 0 ? "\r\n" : "\n";
  }
  return text;
}

TEST(ByteScan, PrintsWhatTheByteRulesSayAtEverySplit) {
  struct Layout {
    const char* name;
    int16_t columns, tiers, line_width, lines_per_tier, tab_size;
    bool line_numbers, break_on_form_feed, caret_controls;
  };
  const Layout layouts[] = {
      {"small_numbered", 2, 2, 5, 3, 3, 1, 1, 1},
      {"one_byte_cells", 1, 1, 1, 4, 8, 0, 0, 1},
      {"wide_numbered", 1, 2, 150, 5, 8, 1, 0, 0},
      {"ten_columns", 10, 1, 20, 6, 7, 0, 1, 1},
      {"listing_two_columns", 2, 1, 22, 70, 8, 1, 1, 1},
      {"tab_four_three_tiers", 3, 3, 9, 5, 4, 1, 1, 1},
      {"prose_thirty_wide", 2, 1, 30, 40, 8, 1, 0, 1},
      {"prose_odd_cells", 3, 1, 37, 20, 8, 0, 0, 1},
  };
  const std::size_t read_sizes[] = {1, 2, 3, 7, 1022, 1023, 1024, 1025, text_read_size};
  // First the pairs that can straddle the end of a chunk, at each place
  // around it, after plain text and after a NUL of the file; then random
  // text.
  std::vector<std::string> texts;
  const std::string nul(1, '\0');
  for (std::size_t offset = 1019; offset <= 1024; ++offset) {
    for (const std::string& pair : {std::string("\r\n"), std::string("\x82\xa0"),
                                    std::string("\r") + nul, std::string("\r\x1a")}) {
      texts.push_back(std::string(offset, 'a') + pair + "b\nc\n");
      texts.push_back(nul + std::string(offset - 1, 'a') + pair + "b\nc\n");
    }
  }
  std::mt19937 random(20261220);
  for (int file = 0; file < 40; ++file) {
    std::string text = awkward_text(random);
    // Some files end in the middle of things: a CR, a lead byte, a long line.
    if (file % 4 == 1) text += "\r";
    if (file % 4 == 2) text += "\x82";
    if (file % 4 == 3) text += std::string(2000, 'z');
    texts.push_back(text);
  }
  for (int file = 0; file < 30; ++file) texts.push_back(listing_text(random));
  for (int file = 0; file < 30; ++file) texts.push_back(prose_text(random));
  test::TempDir dir;
  for (std::size_t file = 0; file < texts.size(); ++file) {
    const std::string& text = texts[file];
    const std::string path = dir.write(std::string("f").append(std::to_string(file)), text);
    for (const Layout& l : layouts) {
      PrintSettings settings = test::small_layout();
      settings.columns = l.columns;
      settings.tiers = l.tiers;
      settings.line_width = l.line_width;
      settings.lines_per_tier = l.lines_per_tier;
      settings.tab_size = l.tab_size;
      settings.line_numbers = l.line_numbers;
      settings.break_on_form_feed = l.break_on_form_feed;
      settings.caret_controls = l.caret_controls;
      const std::string expected = print_plainly(settings, path, text_read_size);
      for (std::size_t read_size : read_sizes) {
        SCOPED_TRACE(std::string(l.name) + " file " + std::to_string(file) + " read_size " +
                     std::to_string(read_size));
        ASSERT_TRUE(test::same_bytes(expected, print_scanned(settings, path, read_size)));
      }
    }
  }
}

// The numbers as the composer keeps them while it puts whole lines, past
// every carry and the widening at 100,000 lines.
TEST(ByteScan, NumbersPlainLinesPastAHundredThousand) {
  std::string text;
  for (int line = 0; line < 100100; ++line) text.append(line % 3, '\t') += line % 7 == 0 ? "\n" : "x;\n";
  test::TempDir dir;
  const std::string path = dir.write("long.c", text);
  PrintSettings settings = test::small_layout();
  settings.columns = 2;
  settings.line_width = 12;
  settings.lines_per_tier = 60;
  settings.line_numbers = true;
  EXPECT_TRUE(test::same_bytes(print_plainly(settings, path, text_read_size),
                               print_scanned(settings, path, text_read_size)));
}

}  // namespace
