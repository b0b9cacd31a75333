/*
 * Calls the helpers that take in names, documents and form data directly, with literal bytes, and
 * checks their results. The cases cover Shift-JIS, UTF-8 and binary input, since names and
 * contents arrive in whatever encoding the sender used. File creation is tried against a temporary
 * folder; the other tests work in memory. No state is shared between the tests, so they can run in
 * any order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "content_type.h"
#include "form_data.h"
#include "output_names.h"
#include "support/test_support.h"

namespace {

struct NameCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(SafeFileName, KeepsReadableNamesAndRemovesWhatAFolderCannotHold) {
  // Dots are replaced just at the start of a name: "../etc/passwd" turns both dots and the slash
  // into "___", while "a..b.c" stays. A byte that cannot be decoded gives one underscore, so two
  // of them after "a" give "a__". A leading dash survives, so a command line that takes such a
  // name needs "--" before it.
  const NameCase cases[] = {
      {"plain", "listing.c", "listing.c"},
      {"utf8_japanese", "\xe8\xa6\x8b\xe7\xa9\x8d.txt", "\xe8\xa6\x8b\xe7\xa9\x8d.txt"},  // 見積.txt
      // 見積.txt in Shift-JIS: read as code page 932, kept readable as UTF-8.
      {"shift_jis_japanese", "\x8c\xa9\x90\xcf.txt", "\xe8\xa6\x8b\xe7\xa9\x8d.txt"},
      // 表 is 0x95 0x5C: its second byte is no separator.
      {"shift_jis_with_a_backslash_byte", "\x95\x5c.txt", "\xe8\xa1\xa8.txt"},
      {"path_separators", "../etc/passwd", "___etc_passwd"},
      {"hidden", ".profile", "_profile"},
      {"dots_inside_kept", "a..b.c", "a..b.c"},
      {"backslash", "a\\b", "a_b"},
      {"wildcards", "*.c?", "_.c_"},
      {"control_bytes", std::string("a\nb\x7f\x01", 5), "a_b__"},
      {"empty", "", "untitled"},
      {"dot", ".", "_"},
      {"dot_dot", "..", "__"},
      {"leading_dash_kept", "-N", "-N"},
      {"bytes_of_no_code_page", "a\xff\xfe", "a__"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(safe_file_name(c.in), c.out);
  }
}

TEST(SafeFileName, CutsLongNamesBetweenCharacters) {
  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "\xe3\x81\x82";  // あ, three bytes
  // The limit counts bytes, not characters. 66 characters take 198 bytes and a 67th would reach
  // 201, so the cut falls back to 198 instead of splitting it.
  const std::string cut = safe_file_name(long_name, 200);
  EXPECT_EQ(cut.size(), 198u);
  EXPECT_EQ(cut.substr(195), "\xe3\x81\x82");
  EXPECT_EQ(safe_file_name(std::string(300, 'a'), 200), std::string(200, 'a'));
}

TEST(CreateUniqueFile, NeverOpensAFileThatIsThere) {
  test::TempDir dir;
  dir.write("report.pdf", "old");
  dir.write("report (2).pdf", "older");
  std::string path;
  // Numbering starts at 2, and with "report.pdf" and "report (2).pdf" taken, the third name is the
  // first free one. The caller owns the descriptor and has to close it.
  const int fd = create_unique_file(dir.path(), "report", ".pdf", path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(path, dir.file("report (3).pdf"));
  EXPECT_EQ(dir.read("report.pdf"), "old");
  EXPECT_EQ(dir.read("report (2).pdf"), "older");
  const int fresh = create_unique_file(dir.path(), "new", ".pdf", path);
  ASSERT_GE(fresh, 0);
  ::close(fresh);
  EXPECT_EQ(path, dir.file("new.pdf"));
  // A missing folder is not created; the call gives a negative descriptor.
  EXPECT_LT(create_unique_file(dir.file("missing"), "x", ".pdf", path), 0);
}

TEST(TypeOfContent, TellsPrintoutsPdfAndTextApart) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* type;
  };
  // Control bytes at the start are not enough for a printout: the three-byte row is still text.
  // The binary row needs its explicit length of 6 to keep the two zero bytes, and its literal is
  // split because the E would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"printout", "\x11\x1c\x5d\x1bQ400!A\x1bQ0;4", "application/x-formprnt"},
      {"pdf", "%PDF-1.5\n", "application/pdf"},
      {"ascii", "int main(void);\n", "text/plain"},
      {"shift_jis", "\x82\xa0\x82\xa2\n", "text/plain"},
      {"utf8", "\xe3\x81\x82\n", "text/plain"},
      {"set_up_list_cut_short", "\x11\x1c\x5d", "text/plain"},
      {"binary", std::string("\x7f" "ELF\0\0", 6), nullptr},
      {"empty", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* type = type_of_content(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    // EXPECT_STREQ accepts null on both sides, which is how the rows without a type pass.
    EXPECT_STREQ(type, c.type);
  }
}

TEST(Multipart, ReadsFieldsAndFilesOfAnyBytes) {
  // The second part holds a line "--Xy", which begins like the delimiter "--XyZ" but has to stay
  // in the data. The third part spells its header name in lower case. The line break before a
  // delimiter belongs to the delimiter, so the first field is "abc" without one.
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"session\"\r\n\r\nabc\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.c\"\r\n"
      "Content-Type: text/plain\r\n\r\nline\r\n--Xy\r\nmore\r\n"
      "--XyZ\r\ncontent-disposition: form-data; name=\"file\"; filename=\"\xe8\xa6\x8b.txt\"\r\n\r\n"
      "\x82\xa0\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"formprnt-columns\"\r\n\r\n2\r\n"
      "--XyZ--\r\n";
  std::vector<FormPart> parts;
  ASSERT_TRUE(parse_multipart(body, multipart_boundary("multipart/form-data; boundary=XyZ"), parts));
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].name, "session");
  EXPECT_FALSE(parts[0].is_file);
  EXPECT_EQ(parts[0].data, "abc");
  EXPECT_EQ(parts[1].filename, "a.c");
  EXPECT_TRUE(parts[1].is_file);
  EXPECT_EQ(parts[1].data, "line\r\n--Xy\r\nmore");
  EXPECT_EQ(parts[2].filename, "\xe8\xa6\x8b.txt");
  EXPECT_EQ(parts[2].data, "\x82\xa0");
  EXPECT_EQ(find_field(parts, "formprnt-columns")->data, "2");
  EXPECT_EQ(find_field(parts, "missing"), nullptr);
}

TEST(Multipart, RefusesBodiesThatDoNotHoldTogether) {
  // In turn: no body at all, a part without a closing delimiter, a part without a name, a
  // delimiter other than the one announced, and headers that never end in a blank line.
  const char* bodies[] = {
      "",
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end",
      "--XyZ\r\nContent-Disposition: form-data\r\n\r\nunnamed\r\n--XyZ--",
      "--Other\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--Other--",
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\nno blank line",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    std::vector<FormPart> parts;
    EXPECT_FALSE(parse_multipart(body, "XyZ", parts));
  }
  EXPECT_EQ(multipart_boundary("application/x-www-form-urlencoded"), "");
  EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=\"q\"; charset=x"), "q");
}

TEST(Query, DecodesFields) {
  // Five fields remain of seven pieces: the empty piece between the two ampersands and "=v", which
  // has no name, are dropped. "%zz" is no valid escape and stays as written, and "flag" without an
  // equals sign gets empty data.
  const std::vector<FormPart> fields = parse_query("lang=ja&draft=0a%2F&x=a+b&bad=%zz&&=v&flag");
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0].data, "ja");
  EXPECT_EQ(fields[1].data, "0a/");
  EXPECT_EQ(fields[2].data, "a b");
  EXPECT_EQ(fields[3].data, "%zz");
  EXPECT_EQ(fields[4].name, "flag");
  EXPECT_EQ(fields[4].data, "");
}

}  // namespace
