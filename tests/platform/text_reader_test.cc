#include "platform/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Every chunk of the file, read with the given buffer and system read sizes.
std::vector<std::string> chunks_of(const std::string& path, std::size_t buffer_size,
                                   std::size_t read_size) {
  TextReader reader;
  TextReadOptions options;
  options.read_size = read_size;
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

}  // namespace
