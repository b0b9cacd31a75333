#include "platform/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Every chunk of the file, read with the given buffer and system read sizes.
std::vector<std::string> chunks_of(const std::string& path, std::size_t buffer_size,
                                   std::size_t read_size, bool convert_utf8 = false) {
  TextReader reader;
  TextReadOptions options;
  options.read_size = read_size;
  options.convert_utf8 = convert_utf8;
  EXPECT_TRUE(open_text_file(reader, path, options));
  std::vector<std::string> chunks;
  std::vector<char> buffer(buffer_size + 1, '#');
  for (;;) {
    const std::size_t n = read_text_chunk(reader, buffer.data(), buffer_size);
    EXPECT_EQ(buffer[n], '\0');
    EXPECT_EQ(buffer[buffer_size], '#');  // nothing beyond the buffer
    if (n == 0) break;
    chunks.emplace_back(buffer.data(), n);
  }
  EXPECT_EQ(read_text_chunk(reader, buffer.data(), buffer_size), 0u);  // and it stays ended
  close_text_file(reader);
  return chunks;
}

struct ReaderCase {
  const char* name;
  std::string file;
  std::size_t buffer_size;
  std::vector<std::string> chunks;
};

TEST(ReadTextChunk, TextModeRulesAtEveryReadBoundary) {
  const ReaderCase cases[] = {
      {"cr_lf_reads_as_lf", "a\r\nb\r\n", 1024, {"a\n", "b\n"}},
      {"lone_cr_stays", "a\rb\n", 1024, {"a\rb\n"}},
      {"cr_at_end_of_file_stays", "a\r", 1024, {"a\r"}},
      {"cr_cr_lf", "a\r\r\nb", 1024, {"a\r\n", "b"}},
      {"lf_cr", "a\n\rb\n", 1024, {"a\n", "\rb\n"}},
      {"eof_byte_mid_file", "ab\ncd\x1a" "ef\ngh\n", 1024, {"ab\n", "cd"}},
      {"eof_byte_after_cr", "a\r\x1a\n", 1024, {"a\r"}},
      {"eof_byte_first", "\x1a" "abc\n", 1024, {}},
      {"nul_is_an_ordinary_byte", std::string("a\0b\n", 4), 1024, {std::string("a\0b\n", 4)}},
      {"empty_file", "", 1024, {}},
      {"empty_lines", "\n\r\n\n", 1024, {"\n", "\n", "\n"}},
      {"chunk_holds_size_minus_one_bytes", "abcdefghij\n", 8, {"abcdefg", "hij\n"}},
      {"cr_lf_counts_as_one_byte_of_the_chunk", "ab\r\ncd", 4, {"ab\n", "cd"}},
      {"lf_of_cr_lf_in_next_chunk", "abc\r\nd", 4, {"abc", "\n", "d"}},
      {"lone_cr_at_chunk_limit", "abc\rd\n", 4, {"abc", "\rd\n"}},
  };
  test::TempDir dir;
  for (const ReaderCase& c : cases) {
    const std::string path = dir.write(c.name, c.file);
    // Read sizes of 1 and 2 split every CR LF pair across two reads somewhere.
    for (std::size_t read_size : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                  std::size_t{5}, text_read_size}) {
      SCOPED_TRACE(std::string(c.name) + " read_size " + std::to_string(read_size));
      EXPECT_EQ(chunks_of(path, c.buffer_size, read_size), c.chunks);
    }
  }
}

// The reader looks at many bytes at once; each rule must hold wherever in
// a line its byte falls.
TEST(ReadTextChunk, TextModeRulesAtEveryOffsetInALine) {
  test::TempDir dir;
  const std::string tail(20, 'y');
  for (std::size_t offset = 0; offset <= 40; ++offset) {
    const std::string head(offset, 'x');
    SCOPED_TRACE("offset " + std::to_string(offset));
    const std::string lf = dir.write("lf", head + "\n" + tail + "\n");
    EXPECT_EQ(chunks_of(lf, 1024, text_read_size),
              (std::vector<std::string>{head + "\n", tail + "\n"}));
    const std::string cr_lf = dir.write("cr_lf", head + "\r\n" + tail + "\n");
    EXPECT_EQ(chunks_of(cr_lf, 1024, text_read_size),
              (std::vector<std::string>{head + "\n", tail + "\n"}));
    const std::string cr = dir.write("cr", head + "\r" + tail + "\n");
    EXPECT_EQ(chunks_of(cr, 1024, text_read_size),
              (std::vector<std::string>{head + "\r" + tail + "\n"}));
    const std::string eof = dir.write("eof", head + "\x1a" + tail + "\n");
    EXPECT_EQ(chunks_of(eof, 1024, text_read_size),
              offset == 0 ? std::vector<std::string>{} : std::vector<std::string>{head});
    // A line longer than the chunk: 19 bytes at a time, whatever follows.
    const std::string cut = dir.write("cut", std::string(38, 'z') + head + "\n");
    std::vector<std::string> expected{std::string(19, 'z'), std::string(19, 'z')};
    std::string rest = head + "\n";
    for (; rest.size() > 19; rest.erase(0, 19)) expected.push_back(rest.substr(0, 19));
    expected.push_back(rest);
    EXPECT_EQ(chunks_of(cut, 20, text_read_size), expected);
  }
}

TEST(ReadTextChunk, LongFileKeepsEveryLine) {
  test::TempDir dir;
  std::string file;
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string line = "line " + std::to_string(i);
    file += line + "\r\n";
    expected.push_back(line + "\n");
  }
  const std::string path = dir.write("long", file);
  EXPECT_EQ(chunks_of(path, 1024, 4096), expected);
  EXPECT_EQ(chunks_of(path, 1024, 7), expected);
}

// The raw refill: every byte of the file as it stands (no text-mode rule),
// a NUL after each refill's bytes and the slack after it readable.
TEST(RefillTextBuffer, GivesTheBytesAsTheyStandWithANulAfterThem) {
  test::TempDir dir;
  const std::string file = std::string("a\r\nb\x1a\0c\r", 8) + std::string(100, 'z');
  const std::string path = dir.write("raw", file);
  for (std::size_t read_size : {std::size_t{1}, std::size_t{3}, text_read_size}) {
    SCOPED_TRACE("read_size " + std::to_string(read_size));
    TextReader reader;
    TextReadOptions options;
    options.read_size = read_size;
    ASSERT_TRUE(open_text_file(reader, path, options));
    std::string bytes;
    while (refill_text_buffer(reader)) {
      ASSERT_GT(reader.end, 0u);
      EXPECT_EQ(reader.buffer[reader.end], '\0');
      unsigned sum = 0;  // the sanitizers see that the slack can be read
      for (std::size_t i = 1; i <= text_chunk_slack; ++i) {
        sum += static_cast<unsigned char>(reader.buffer[reader.end + i]);
      }
      volatile unsigned keep = sum;
      (void)keep;
      bytes.append(reader.buffer.data(), reader.end);
    }
    EXPECT_EQ(bytes, file);
    EXPECT_FALSE(refill_text_buffer(reader));  // and it stays ended
    close_text_file(reader);
  }
}

TEST(OpenTextFile, MissingFileIsReported) {
  test::TempDir dir;
  TextReader reader;
  EXPECT_FALSE(open_text_file(reader, dir.file("missing")));
  char buffer[16];
  EXPECT_EQ(read_text_chunk(reader, buffer, sizeof buffer), 0u);
  EXPECT_EQ(buffer[0], '\0');
  close_text_file(reader);
}

TEST(ReadTextChunk, ReadErrorEndsTheFile) {
  // A directory opens, but reading it fails: that reads as an empty file.
  test::TempDir dir;
  dir.mkdir("sub");
  TextReader reader;
  ASSERT_TRUE(open_text_file(reader, dir.file("sub")));
  char buffer[16];
  EXPECT_EQ(read_text_chunk(reader, buffer, sizeof buffer), 0u);
  close_text_file(reader);
}

// Read sizes that cut two-, three- and four-byte sequences at every place.
constexpr std::size_t small_read_sizes[] = {1, 2, 3, 4, 5, 7};

TEST(ReadTextChunk, ConvertsUtf8TextToCodePage932AtEveryReadBoundary) {
  using test::sjis;
  const std::string kanji_and_kana = sjis("漢字とかなとカナ\n");
  const ReaderCase cases[] = {
      {"kanji_and_kana", "漢字とかなとカナ\n", 1024, {kanji_and_kana}},
      {"half_width_katakana", "ﾊﾝｶｸｶﾀｶﾅﾞﾟ\n", 1024, {sjis("ﾊﾝｶｸｶﾀｶﾅﾞﾟ\n")}},
      {"box_characters", "┌─┐\n│ │\n", 1024, {sjis("┌─┐\n"), sjis("│ │\n")}},
      // U+1F600 and U+2000B are outside code page 932; U+00E9 too.
      {"outside_code_page", "a😀b𠀋cé\n", 1024, {"a\x81\xac" "b\x81\xac" "c\x81\xac\n"}},
      {"cr_lf_after_conversion", "日本\r\n語\r\n", 1024, {sjis("日本\n"), sjis("語\n")}},
      {"lone_cr_stays", "日\r本\n", 1024, {sjis("日\r本\n")}},
      {"nul_is_an_ordinary_byte", std::string("日\0本\n", 8), 1024,
       {std::string("\x93\xfa\0\x96{\n", 6)}},
      // What follows the 0x1A is never read, so it does not count.
      {"eof_byte_ends_the_text", "日本\n\x1a\xff\xfe\n", 1024, {sjis("日本\n")}},
      {"eof_byte_mid_line", "日\x1a本\n", 1024, {sjis("日")}},
      {"chunk_limit_inside_a_character", "日本語\n", 6, {sjis("日本") + "\x8c", "\xea\n"}},
      {"ascii_only", "plain\r\n", 1024, {"plain\n"}},
      // Long ASCII runs are passed over many bytes at a time by the check.
      {"long_ascii_then_kanji", std::string(21, 'x') + "日\n", 1024,
       {std::string(21, 'x') + sjis("日\n")}},
      {"eof_byte_within_long_ascii", "日" + std::string(13, 'x') + "\x1a" + "\xff\n", 1024,
       {sjis("日") + std::string(13, 'x')}},
  };
  test::TempDir dir;
  for (const ReaderCase& c : cases) {
    const std::string path = dir.write(c.name, c.file);
    for (std::size_t read_size : small_read_sizes) {
      SCOPED_TRACE(std::string(c.name) + " read_size " + std::to_string(read_size));
      EXPECT_EQ(chunks_of(path, c.buffer_size, read_size, true), c.chunks);
    }
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chunks_of(path, c.buffer_size, text_read_size, true), c.chunks);
  }
}

TEST(ReadTextChunk, FileThatIsNotUtf8IsReadAsItStands) {
  const ReaderCase cases[] = {
      {"shift_jis", test::sjis("日本語\r\n"), 1024, {test::sjis("日本語\n")}},
      {"overlong_slash", "a\xc0\xaf\n", 1024, {"a\xc0\xaf\n"}},
      {"overlong_three_bytes", "\xe0\x80\xaf\n", 1024, {"\xe0\x80\xaf\n"}},
      {"surrogate", "\xed\xa0\x80\n", 1024, {"\xed\xa0\x80\n"}},
      {"above_u10ffff", "\xf4\x90\x80\x80\n", 1024, {"\xf4\x90\x80\x80\n"}},
      {"lone_continuation_byte", "\xe6\x97\xa5\xa5\n", 1024, {"\xe6\x97\xa5\xa5\n"}},
      {"cut_short_at_end_of_file", "\xe6\x97\xa5\xe6\x97", 1024, {"\xe6\x97\xa5\xe6\x97"}},
      {"eof_byte_inside_a_sequence", "\xe6\x1a\x97\xa5\n", 1024, {"\xe6"}},
      // Validity is decided over the whole text, not the first read.
      {"invalid_byte_after_long_ascii", "\xe6\x97\xa5" + std::string(20, 'x') + "\xff\n", 1024,
       {"\xe6\x97\xa5" + std::string(20, 'x') + "\xff\n"}},
      {"invalid_byte_far_on", "\xe6\x97\xa5\n" + std::string(3000, 'x') + "\xff\n", 4096,
       {"\xe6\x97\xa5\n", std::string(3000, 'x') + "\xff\n"}},
  };
  test::TempDir dir;
  for (const ReaderCase& c : cases) {
    const std::string path = dir.write(c.name, c.file);
    for (std::size_t read_size : {std::size_t{1}, std::size_t{3}, text_read_size}) {
      SCOPED_TRACE(std::string(c.name) + " read_size " + std::to_string(read_size));
      EXPECT_EQ(chunks_of(path, c.buffer_size, read_size, true), c.chunks);
    }
  }
}

TEST(ReadTextChunk, Utf8FileIsReadAsItStandsWithoutConversion) {
  test::TempDir dir;
  const std::string path = dir.write("utf8", "日本\r\n");
  EXPECT_EQ(chunks_of(path, 1024, text_read_size, false),
            std::vector<std::string>{"\xe6\x97\xa5\xe6\x9c\xac\n"});
}

TEST(ReadTextChunk, SequenceAcrossTheSystemReadBoundaryConverts) {
  // The first read of text_read_size bytes ends after the first byte of 日.
  test::TempDir dir;
  const std::string head(text_read_size - 1, 'a');
  const std::string path = dir.write("split", head + "日本\r\n");
  EXPECT_EQ(chunks_of(path, 1 << 17, text_read_size, true),
            std::vector<std::string>{head + test::sjis("日本\n")});
}

TEST(ReadTextChunk, ConversionReadErrorEndsTheFile) {
  test::TempDir dir;
  dir.mkdir("sub");
  EXPECT_EQ(chunks_of(dir.file("sub"), 16, 4, true), std::vector<std::string>{});
}

TEST(IsValidUtf8, AcceptsTheStandardFormOnly) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"ascii", "abc\x7f", true},
      {"u0080", "\xc2\x80", true},
      {"overlong_two_bytes", "\xc1\xbf", false},
      {"u0800", "\xe0\xa0\x80", true},
      {"overlong_three_bytes", "\xe0\x9f\xbf", false},
      {"ud7ff", "\xed\x9f\xbf", true},
      {"surrogate_ud800", "\xed\xa0\x80", false},
      {"ufffd", "\xef\xbf\xbd", true},
      {"u10000", "\xf0\x90\x80\x80", true},
      {"overlong_four_bytes", "\xf0\x8f\xbf\xbf", false},
      {"u10ffff", "\xf4\x8f\xbf\xbf", true},
      {"u110000", "\xf4\x90\x80\x80", false},
      {"f5", "\xf5\x80\x80\x80", false},
      {"ff", "\xff", false},
      {"lone_continuation", "\x80", false},
      {"cut_short", "\xe6\x97", false},
      {"continuation_missing", "\xe6" "a\xa5", false},
      {"shift_jis_te_su_to", "\x83\x65\x83\x58\x83\x67", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  }
}

TEST(TextForPrinter, ConvertsValidUtf8InAUtf8LocaleOnly) {
  EXPECT_EQ(text_for_printer("テスト/a.txt", true), test::sjis("テスト/a.txt"));
  EXPECT_EQ(text_for_printer("テスト/a.txt", false), "テスト/a.txt");
  EXPECT_EQ(text_for_printer("😀.txt", true), "\x81\xac.txt");
  const std::string shift_jis = test::sjis("テスト/a.txt");
  EXPECT_EQ(text_for_printer(shift_jis, true), shift_jis);
  // Longer than the conversion's buffer, with a mark at the end.
  std::string long_path;
  for (int i = 0; i < 200; ++i) long_path += "日本/";
  EXPECT_EQ(text_for_printer(long_path + "😀", true), test::sjis(long_path) + "\x81\xac");
}

}  // namespace
