#include "platform/text_reader.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"
#include "support/text_chunks.h"
#include "text/utf8_check.h"

namespace {

// Every chunk of the file, read with the given buffer and system read sizes.
std::vector<std::string> chunks_of(const std::string& path, std::size_t buffer_size,
                                   std::size_t read_size, bool convert_utf8 = false,
                                   std::size_t hold_size = utf8_hold_size) {
  TextReader reader;
  TextReadOptions options;
  options.read_size = read_size;
  options.convert_utf8 = convert_utf8;
  options.hold_size = hold_size;
  EXPECT_TRUE(open_text_file(reader, path, options));
  std::vector<std::string> chunks;
  std::vector<char> buffer(buffer_size + 1, '#');
  for (;;) {
    const std::size_t n = test::read_text_chunk(reader, buffer.data(), buffer_size);
    EXPECT_EQ(buffer[n], '\0');
    EXPECT_EQ(buffer[buffer_size], '#');  // nothing beyond the buffer
    if (n == 0) break;
    chunks.emplace_back(buffer.data(), n);
  }
  // And it stays ended.
  EXPECT_EQ(test::read_text_chunk(reader, buffer.data(), buffer_size), 0u);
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

// Each rule must hold wherever in a line its byte falls.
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
  EXPECT_EQ(test::read_text_chunk(reader, buffer, sizeof buffer), 0u);
  EXPECT_EQ(buffer[0], '\0');
  close_text_file(reader);
}

// A regular file whose first read fails with EIO: the process's own memory
// at address 0, which is never mapped.
constexpr const char* failing_file = "/proc/self/mem";

TEST(ReadTextChunk, ReadErrorEndsTheFileAndIsKept) {
  for (const bool convert_utf8 : {false, true}) {
    SCOPED_TRACE(convert_utf8 ? "converting" : "as it stands");
    TextReader reader;
    TextReadOptions options;
    options.convert_utf8 = convert_utf8;
    ASSERT_TRUE(open_text_file(reader, failing_file, options));
    EXPECT_EQ(reader.read_error, 0);
    char buffer[16];
    EXPECT_EQ(test::read_text_chunk(reader, buffer, sizeof buffer), 0u);
    EXPECT_EQ(reader.read_error, EIO);
    EXPECT_EQ(test::read_text_chunk(reader, buffer, sizeof buffer), 0u);
    EXPECT_EQ(reader.read_error, EIO);
    close_text_file(reader);
  }
}

TEST(ReadTextChunk, FileReadToItsEndHasNoReadError) {
  test::TempDir dir;
  TextReader reader;
  ASSERT_TRUE(open_text_file(reader, dir.write("a.txt", "a\n")));
  char buffer[16];
  EXPECT_EQ(test::read_text_chunk(reader, buffer, sizeof buffer), 2u);
  EXPECT_EQ(test::read_text_chunk(reader, buffer, sizeof buffer), 0u);
  EXPECT_EQ(reader.read_error, 0);
  close_text_file(reader);
}

// Only a regular file is read. A FIFO without a writer, a device and a link
// to one are refused at once, without blocking in the open or reading for
// ever; a name that is gone keeps the system's reason.
TEST(ReadTextChunk, OnlyARegularFileOpens) {
  test::TempDir dir;
  dir.mkdir("sub");
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0);
  ASSERT_EQ(symlink(dir.write("a.txt", "a\n").c_str(), dir.file("link.txt").c_str()), 0);
  struct Case {
    std::string path;
    bool opens;
    bool not_regular;
    int open_error;
  };
  const std::vector<Case> cases = {
      {dir.file("a.txt"), true, false, 0},
      {dir.file("link.txt"), true, false, 0},
      {dir.file("sub"), false, true, 0},
      {dir.file("fifo"), false, true, 0},
      {dir.file("zero"), false, true, 0},
      {"/dev/full", false, true, 0},
      {dir.file("missing"), false, false, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TextReader reader;
    EXPECT_EQ(open_text_file(reader, c.path), c.opens);
    EXPECT_EQ(reader.not_regular, c.not_regular);
    EXPECT_EQ(reader.open_error, c.open_error);
    EXPECT_EQ(reader.fd >= 0, c.opens);
    char buffer[16];
    EXPECT_EQ(test::read_text_chunk(reader, buffer, sizeof buffer), c.opens ? 2u : 0u);
    close_text_file(reader);
  }
}

// Read sizes that cut two-, three- and four-byte sequences at every place.
constexpr std::size_t small_read_sizes[] = {1, 2, 3, 4, 5, 7};
// Holds that end before, inside and after the first sequences: beyond the
// hold the rest of the text is checked ahead and read again.
constexpr std::size_t hold_sizes[] = {1, 2, 5, 16, utf8_hold_size};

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
      // Past any small hold: decided by the check ahead, then read again.
      {"ascii_then_utf8_past_the_hold", "ab日" + std::string(300, 'x') + "本\n", 1024,
       {"ab" + sjis("日") + std::string(300, 'x') + sjis("本\n")}},
      {"eof_byte_past_the_hold", "日" + std::string(40, 'x') + "\x1a\xff", 1024,
       {sjis("日") + std::string(40, 'x')}},
  };
  test::TempDir dir;
  for (const ReaderCase& c : cases) {
    const std::string path = dir.write(c.name, c.file);
    for (std::size_t hold_size : hold_sizes) {
      for (std::size_t read_size : small_read_sizes) {
        SCOPED_TRACE(std::string(c.name) + " read_size " + std::to_string(read_size) + " hold " +
                     std::to_string(hold_size));
        EXPECT_EQ(chunks_of(path, c.buffer_size, read_size, true, hold_size), c.chunks);
      }
      SCOPED_TRACE(std::string(c.name) + " hold " + std::to_string(hold_size));
      EXPECT_EQ(chunks_of(path, c.buffer_size, text_read_size, true, hold_size), c.chunks);
    }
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
      {"ascii_then_invalid_byte_far_on", "ab\xe6\x97\xa5" + std::string(300, 'x') + "\xff\n", 4096,
       {"ab\xe6\x97\xa5" + std::string(300, 'x') + "\xff\n"}},
      {"cut_short_at_end_past_the_hold", "\xe6\x97\xa5" + std::string(40, 'x') + "\xe6\x97", 4096,
       {"\xe6\x97\xa5" + std::string(40, 'x') + "\xe6\x97"}},
      // A byte order mark does not make a file UTF-8.
      {"byte_order_mark_then_shift_jis", "\xef\xbb\xbf" + test::sjis("日本\n"), 1024,
       {"\xef\xbb\xbf" + test::sjis("日本\n")}},
  };
  test::TempDir dir;
  for (const ReaderCase& c : cases) {
    const std::string path = dir.write(c.name, c.file);
    for (std::size_t hold_size : hold_sizes) {
      for (std::size_t read_size : {std::size_t{1}, std::size_t{3}, text_read_size}) {
        SCOPED_TRACE(std::string(c.name) + " read_size " + std::to_string(read_size) + " hold " +
                     std::to_string(hold_size));
        EXPECT_EQ(chunks_of(path, c.buffer_size, read_size, true, hold_size), c.chunks);
      }
    }
  }
}

// A byte order mark that opens a UTF-8 file is a signature: it is dropped,
// also from a file that is ASCII apart from it. Anywhere else it is a code
// point, which code page 932 does not hold.
TEST(ReadTextChunk, ByteOrderMarkOpeningAUtf8FileIsDropped) {
  using test::sjis;
  const std::string bom = "\xef\xbb\xbf";
  const std::string geta = "\x81\xac";
  const ReaderCase cases[] = {
      {"before_kanji", bom + "日本\r\n", 1024, {sjis("日本\n")}},
      {"before_ascii", bom + "int x;\n", 1024, {"int x;\n"}},
      {"alone", bom, 1024, {}},
      {"before_eof_byte", bom + "\x1a\xff", 1024, {}},
      {"two_marks", bom + bom + "a\n", 1024, {geta + "a\n"}},
      {"after_ascii", "a" + bom + "b\n", 1024, {"a" + geta + "b\n"}},
      {"before_long_text", bom + std::string(100, 'x') + "日\n", 1024,
       {std::string(100, 'x') + sjis("日\n")}},
  };
  test::TempDir dir;
  for (const ReaderCase& c : cases) {
    const std::string path = dir.write(c.name, c.file);
    for (std::size_t hold_size : hold_sizes) {
      for (std::size_t read_size : {std::size_t{1}, std::size_t{2}, std::size_t{4}, text_read_size}) {
        SCOPED_TRACE(std::string(c.name) + " read_size " + std::to_string(read_size) + " hold " +
                     std::to_string(hold_size));
        EXPECT_EQ(chunks_of(path, c.buffer_size, read_size, true, hold_size), c.chunks);
      }
    }
    // In another locale it is read as it stands.
    std::string as_it_stands;
    for (const std::string& chunk : chunks_of(path, 1 << 12, text_read_size)) as_it_stands += chunk;
    EXPECT_EQ(as_it_stands.substr(0, 3), c.file.substr(0, 3));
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
  EXPECT_EQ(chunks_of(failing_file, 16, 4, true), std::vector<std::string>{});
}

namespace {

// What the reader must give for a file in a UTF-8 locale, made the plain
// way: the text (up to the first 0x1A) checked whole, then handed to iconv
// whole, "〓" wherever iconv refuses a character; any other file as it
// stands.
std::string plain_conversion(const std::string& file) {
  const std::string text = file.substr(0, file.find('\x1a'));
  const bool above_ascii = std::any_of(text.begin(), text.end(), [](char byte) {
    return static_cast<unsigned char>(byte) >= 0x80;
  });
  if (!above_ascii || !is_valid_utf8(text)) return file;
  std::string_view body = text;
  if (body.substr(0, 3) == "\xef\xbb\xbf") body.remove_prefix(3);
  iconv_t cd = iconv_open("CP932", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(body.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(body.data());
  size_t in_left = body.size();
  char* dst = out.data();
  size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<size_t>(-1)) break;
    EXPECT_EQ(errno, EILSEQ);
    if (errno != EILSEQ) break;
    const auto lead = static_cast<unsigned char>(*in);
    const size_t skip = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::memcpy(dst, "\x81\xac", 2);
    dst += 2;
    out_left -= 2;
    in += skip;
    in_left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

// Every byte refill_text_buffer gives, and a check of each refill's NUL.
std::string refilled(const std::string& path, const TextReadOptions& options) {
  TextReader reader;
  EXPECT_TRUE(open_text_file(reader, path, options));
  std::string bytes;
  while (refill_text_buffer(reader)) {
    EXPECT_LE(reader.end, reader.capacity);
    EXPECT_EQ(reader.buffer[reader.end], '\0');
    bytes.append(reader.buffer.data(), reader.end);
  }
  close_text_file(reader);
  return bytes;
}

}  // namespace

// Files made of pieces that meet the hard cases (ASCII runs longer than a
// block, every length of sequence, code points outside code page 932 or
// that iconv treats oddly, byte order marks, 0x1A, invalid bytes, a
// sequence cut by the end of the file), read with read sizes and holds that
// cut them everywhere: the reader gives exactly the plain conversion.
TEST(RefillTextBuffer, Utf8FilesGiveThePlainIconvConversion) {
  const std::vector<std::string> pieces = {
      "int x;", "\r\n", "\n", "\r", "\t", std::string(23, 'a'), std::string(40, ' '),
      "日本語", "ｶﾀｶﾅ", "─│┌", "é", "😀", "𠀋", "¥", "‾", "〓", "\xef\xbb\xbf",
      "\xf3\xa0\x80\x81", "\xe2\x80\x94", "\xef\xbf\xbd", "\xc2\x80", "\xf4\x8f\xbf\xbf"};
  const std::vector<std::string> spoilers = {"\xff", "\x80", "\xe6\x97", "\xed\xa0\x80",
                                             "\xc0\xaf", "\xf4\x90\x80\x80", "\x83\x5c"};
  test::TempDir dir;
  std::mt19937 random(12);
  auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  const size_t read_sizes[] = {1, 2, 3, 5, 16, 61, text_read_size};
  const size_t holds[] = {1, 4, 7, 64, 333, utf8_hold_size};
  size_t converted = 0;
  for (int round = 0; round < 400; ++round) {
    std::string file;
    if (pick(4) == 0) file += "\xef\xbb\xbf";
    const size_t count = 1 + pick(round < 200 ? 20 : 300);
    for (size_t i = 0; i < count; ++i) file += pieces[pick(pieces.size())];
    switch (pick(6)) {
      case 0:  // a spoiler somewhere
        file.insert(pick(file.size() + 1), spoilers[pick(spoilers.size())]);
        break;
      case 1:  // the end of the text, and anything after it
        file.insert(pick(file.size() + 1), "\x1a" + spoilers[pick(spoilers.size())]);
        break;
      case 2:  // cut short at the end of the file
        file += "\xf0\x9f\x98";
        break;
      default:
        break;
    }
    const std::string path = dir.write("f" + std::to_string(round), file);
    const std::string expected = plain_conversion(file);
    if (expected != file) ++converted;
    for (int reading = 0; reading < 3; ++reading) {
      TextReadOptions options;
      options.convert_utf8 = true;
      options.read_size = read_sizes[pick(std::size(read_sizes))];
      options.hold_size = holds[pick(std::size(holds))];
      SCOPED_TRACE("round " + std::to_string(round) + " read_size " +
                   std::to_string(options.read_size) + " hold " +
                   std::to_string(options.hold_size) + ": " + test::escaped(file));
      ASSERT_TRUE(test::same_bytes(expected, refilled(path, options)));
    }
  }
  // Both kinds were met often enough to count.
  EXPECT_GT(converted, 100u);
  EXPECT_LT(converted, 350u);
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
