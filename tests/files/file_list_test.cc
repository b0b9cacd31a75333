/*
 * Drives the file list from pattern to printed entry: splitting a path, matching a pattern against
 * a folder, storing entries and prefixes, sorting, swapping and formatting dates. Most list tests
 * run in a fixture that changes into a fresh temporary directory, since patterns are relative;
 * they create files, add patterns and compare the paths built from the stored prefix index and
 * name. The sort tests need no disk: they fill a table by hand and use the prefix index as a mark
 * of where each entry started. A list reads a folder once and keeps its names until it is reset,
 * so files must exist before the first pattern that reads their folder.
 */
#include "files/file_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Runs the test body inside a fresh directory, so that patterns without a
// directory search it, and returns to where it was.
class FileListInDir : public ::testing::Test {
 protected:
  // The old working directory is saved before the change, because TearDown needs it to get back. A
  // failed ASSERT here makes GoogleTest skip the test body, so no test creates or searches files
  // in the wrong place.
  void SetUp() override {
    ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    reset_file_list(*list);
  }
  // The working directory belongs to the whole process, so without this step the next test would
  // start inside this one's directory. It runs before the members, dir among them, are destroyed.
  void TearDown() override { ASSERT_EQ(chdir(saved_), 0); }

  // Lists the paths in index order with the prefix as typed, so comparing the result checks order
  // and spelling at once.
  std::vector<std::string> paths() const {
    std::vector<std::string> result;
    for (int i = 0; i < list->files.count; ++i) result.push_back(build_path(*list, i));
    return result;
  }

  test::TempDir dir;
  std::unique_ptr<FileList> list = std::make_unique<FileList>();

 private:
  char saved_[4096] = {};
};

// A table filled with names only, each under its own prefix index.
std::unique_ptr<FileTable> table_of(const std::vector<std::string>& names) {
  auto table = std::make_unique<FileTable>();
  for (const std::string& name : names) {
    FileEntry& entry = table->entries.emplace_back();
    entry.name = name;
    const PathParts parts = split_path(name);
    entry.base_name = parts.base_name;
    entry.extension = parts.extension;
    // The running count serves as a mark of the starting position, not as a real prefix: no prefix
    // text exists for these entries. After a sort it tells apart entries whose names are equal.
    entry.dir_prefix = table->count;
    // The count is kept apart from the vector's size and must grow with it, as the helpers below
    // loop up to count.
    ++table->count;
  }
  return table;
}

std::vector<std::string> names_of(const FileTable& table) {
  std::vector<std::string> names;
  for (int i = 0; i < table.count; ++i) names.push_back(table.entries[i].name);
  return names;
}

// Reads the starting positions back after a sort: {2, 1, 0} means the entry that was third now
// comes first.
std::vector<int> prefixes_of(const FileTable& table) {
  std::vector<int> prefixes;
  for (int i = 0; i < table.count; ++i) prefixes.push_back(table.entries[i].dir_prefix);
  return prefixes;
}

}  // namespace

// One path with its four expected parts. In every row the parts joined in order give the path
// back, separators and dot included, so splitting loses no byte.
struct SplitCase {
  const char* name;
  const char* path;
  const char* drive;
  const char* directory;
  const char* base_name;
  const char* extension;
};
// The sjis rows turn on two-byte characters: a lead byte takes the byte after it, whatever that
// is. In "\x83\x5c\\x.c" the first 0x5C belongs to 0x83 and only the second ends the directory. In
// "x.\xe0." the last dot belongs to 0xE0, so the extension starts at the first. A lead byte with
// nothing after it stays in the name. 0x80, 0xA0 and 0xFD lie just outside the lead ranges, so
// there the backslash does separate.
const SplitCase split_cases[] = {
    {"bare_name", "MAIN.C", "", "", "MAIN", ".C"},
    {"drive_and_backslash_directory", "a:src\\main.c", "a:", "src\\", "main", ".c"},
    {"slash_directory", "src/lib/x.h", "", "src/lib/", "x", ".h"},
    {"mixed_separators", "a\\b/c", "", "a\\b/", "c", ""},
    {"drive_alone", "C:", "C:", "", "", ""},
    {"drive_and_name", "C:FOO.TXT", "C:", "", "FOO", ".TXT"},
    {"colon_not_second_is_no_drive", "ab:c.d", "", "", "ab:c", ".d"},
    {"no_extension", "MAKEFILE", "", "", "MAKEFILE", ""},
    {"last_dot_starts_extension", "a.tar.gz", "", "", "a.tar", ".gz"},
    {"dot_in_directory_only", "dir.x/name", "", "dir.x/", "name", ""},
    {"leading_dot", ".profile", "", "", "", ".profile"},
    {"trailing_separator", "src/", "", "src/", "", ""},
    // ソ is 0x83 0x5C: its second byte is no separator.
    {"sjis_second_byte_backslash", "\x83\x5c\\x.c", "", "\x83\x5c\\", "x", ".c"},
    {"sjis_second_byte_backslash_only", "ab\x83\x5c.c", "", "", "ab\x83\x5c", ".c"},
    {"sjis_second_byte_slash", "a\x81/b", "", "", "a\x81/b", ""},
    {"sjis_second_byte_dot", "x.\xe0.", "", "", "x", ".\xe0."},
    {"lead_byte_at_end", "dir/abc\x9f", "", "dir/", "abc\x9f", ""},
    {"byte_0x80_is_no_lead", "\x80\\a", "", "\x80\\", "a", ""},
    {"byte_0xa0_is_no_lead", "\xa0\\a", "", "\xa0\\", "a", ""},
    {"byte_0xfd_is_no_lead", "\xfd\\a", "", "\xfd\\", "a", ""},
};

TEST(SplitPath, DriveDirectoryBaseNameAndExtension) {
  for (const SplitCase& c : split_cases) {
    SCOPED_TRACE(c.name);
    // Without a second argument the path is read as Shift-JIS; the UTF-8 reading has its own table
    // further down.
    const PathParts parts = split_path(c.path);
    EXPECT_EQ(parts.drive, c.drive);
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.base_name, c.base_name);
    EXPECT_EQ(parts.extension, c.extension);
  }
}

// The directory is 301 bytes with its slash and the base name 400, so each passes 255 by itself
// and cutting either one would show.
TEST(SplitPath, PathsLongerThan255BytesAreKeptWhole) {
  const std::string directory = std::string(300, 'd') + "/";
  const std::string base = std::string(400, 'b');
  const PathParts parts = split_path(directory + base + ".txt");
  EXPECT_EQ(parts.directory, directory);
  EXPECT_EQ(parts.base_name, base);
  EXPECT_EQ(parts.extension, ".txt");
}

TEST_F(FileListInDir, PrefixIsKeptAsTypedAndNamesAsFound) {
  dir.write("src/main.c", "");
  dir.write("src/MEIN.C", "");
  dir.write("src/moin.h", "");
  // Matching ignores case, so both spellings are found, while moin.h fails on its extension.
  // Matches come in byte order: 'M' (0x4D) puts MEIN.C before main.c (0x6D).
  EXPECT_EQ(add_file_pattern(*list, "src\\m?in.C"), PatternResult::added);
  EXPECT_EQ(paths(), (std::vector<std::string>{"src\\MEIN.C", "src\\main.c"}));
  // The path for display keeps the typed backslash; the path for opening needs '/', the only
  // separator the system knows.
  EXPECT_EQ(build_open_path(*list, 0), "src/MEIN.C");
  const FileEntry& entry = list->files.entries[1];
  EXPECT_EQ(entry.name, "main.c");
  EXPECT_EQ(entry.base_name, "main");
  EXPECT_EQ(entry.extension, ".c");
  // A plain writable file gives 0x20. The read-only file in a later test gives 0x21.
  EXPECT_EQ(entry.attributes, 0x20);
}

TEST_F(FileListInDir, PatternWithoutDirectoryListsBareNames) {
  dir.write("b.txt", "");
  dir.write("a.txt", "");
  dir.write("archive.tar.gz", "");
  EXPECT_EQ(add_file_pattern(*list, "*.*"), PatternResult::added);
  EXPECT_EQ(paths(), (std::vector<std::string>{"a.txt", "archive.tar.gz", "b.txt"}));
  EXPECT_EQ(list->files.entries[1].base_name, "archive.tar");
  EXPECT_EQ(list->files.entries[1].extension, ".gz");
  // The empty prefix takes a slot like any other, and the three files share it.
  EXPECT_EQ(list->prefixes.count, 1);
  EXPECT_EQ(list->prefixes.prefixes[0], "");
}

// A name read from a folder is a single name already, so only its extension is cut off. Sent
// through split_path, "x:y.c" would lose "x:" as a drive and "a\b.h" would lose "a\" as a
// directory.
TEST_F(FileListInDir, NamesWithBackslashOrColonKeepTheWholeBaseName) {
  dir.write("x:y.c", "");
  dir.write("a\\b.h", "");
  EXPECT_EQ(add_file_pattern(*list, "*"), PatternResult::added);
  ASSERT_EQ(list->files.count, 2);
  EXPECT_EQ(list->files.entries[0].base_name, "a\\b");
  EXPECT_EQ(list->files.entries[0].extension, ".h");
  EXPECT_EQ(list->files.entries[1].base_name, "x:y");
  EXPECT_EQ(list->files.entries[1].extension, ".c");
  // Only separators in the prefix are turned into '/'. Changing the one in the name would ask for
  // b.h in a folder a, which is another file.
  EXPECT_EQ(build_open_path(*list, 0), "a\\b.h");
}

TEST_F(FileListInDir, SjisDirectoryKeepsItsBackslashByte) {
  // The directory ソdir holds the byte 0x5C inside its first character.
  dir.write(
      "\x83\x5c"
      "dir/f.c",
      "");
  // The literal is broken before "dir" because a hex escape runs on through every hex digit after
  // it: written in one piece, \x5c would swallow the d.
  EXPECT_EQ(add_file_pattern(*list,
                             "\x83\x5c"
                             "dir\\*.c"),
            PatternResult::added);
  EXPECT_EQ(list->prefixes.prefixes[0],
            "\x83\x5c"
            "dir\\");
  EXPECT_EQ(paths(), (std::vector<std::string>{"\x83\x5c"
                                               "dir\\f.c"}));
  // Of the two 0x5C bytes in the prefix only the last is a separator and becomes '/'. The one
  // after 0x83 is half of a character, and changing it would name a different folder.
  EXPECT_EQ(build_open_path(*list, 0),
            "\x83\x5c"
            "dir/f.c");
}

TEST_F(FileListInDir, DriveLetterIsPartOfARelativeDirectory) {
  // The folder is literally called "X:dir" and lies in the working directory; the drive is simply
  // the front part of its name.
  dir.write("X:dir/name.txt", "");
  // This file exists so that the failure of X:name.txt below cannot come from a missing name.txt:
  // the drive must not be dropped silently.
  dir.write("name.txt", "");
  EXPECT_EQ(add_file_pattern(*list, "X:dir/*.TXT"), PatternResult::added);
  EXPECT_EQ(paths(), (std::vector<std::string>{"X:dir/name.txt"}));
  // The current directory of a drive does not exist here.
  EXPECT_EQ(add_file_pattern(*list, "X:name.txt"), PatternResult::failed);
}

// A pattern that adds nothing, with the full message expected for it. Each message starts with the
// pattern as given, so the empty pattern yields one that starts with the colon.
struct NoMatchCase {
  const char* pattern;
  const char* reason;
};
// The rows depend on the files that the test below creates. The two "cannot read the directory"
// rows end in the system's wording for a missing path and for a path that is not a directory.
const NoMatchCase no_match_cases[] = {
    {"*.c", "*.c: matches no regular file"},  // onlydir.c, and .hidden.c is hidden
    {"*.h", "*.h: no file matches"},
    {"missing.c", "missing.c: no such file"},
    {"nowhere/*.c", "nowhere/*.c: cannot read the directory nowhere/: No such file or directory"},
    {"src/*.c", "src/*.c: matches only names beginning with '.', which a wildcard never "
                "matches; give such a name in full"},
    {"onlydir.c", "onlydir.c: is a directory"},
    {"ONLYDIR.C", "ONLYDIR.C: is a directory"},
    {"fifo", "fifo: is a FIFO, not a regular file"},
    {"zero", "zero: is a device, not a regular file"},
    {"dangling", "dangling: is a symbolic link to nothing"},
    {"src/", "src/: no such file"},
    {"", ": no such file"},
    {"X:name.c", "X:name.c: a drive without a directory names no file here"},
    {"plain.txt/b.c", "plain.txt/b.c: cannot read the directory plain.txt/: Not a directory"},
};

TEST_F(FileListInDir, PatternsThatFindNoNormalFileFailAndSayWhy) {
  dir.mkdir("onlydir.c");
  dir.write(".hidden.c", "");
  dir.write("src/.x.c", "");
  dir.write("plain.txt", "");
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // A link is used because creating a device node takes privileges. The expected reason speaks of
  // a device, so the link is followed to its target before the file is judged.
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0);
  ASSERT_EQ(symlink("gone", dir.file("dangling").c_str()), 0);
  for (const NoMatchCase& c : no_match_cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(add_file_pattern(*list, c.pattern), PatternResult::failed);
    // Asked after the pattern has failed, with the same list and pattern, since the result value
    // alone does not tell one cause from another.
    EXPECT_EQ(no_match_reason(*list, c.pattern), c.reason);
  }
  // A failed pattern must leave no entry behind, whatever the cause.
  EXPECT_EQ(list->files.count, 0);
}

TEST_F(FileListInDir, HiddenFilesAreFoundByTheirExactNameOnly) {
  dir.write(".bashrc", "");
  dir.write("sub/.profile", "");
  // Even a wildcard pattern that itself begins with a dot finds no hidden file.
  EXPECT_EQ(add_file_pattern(*list, ".b*"), PatternResult::failed);
  EXPECT_EQ(add_file_pattern(*list, ".bashrc"), PatternResult::added);
  // Exact still ignores case: this finds .bashrc again, and the entry carries the name as found,
  // not as typed. That is why the list below holds it twice.
  EXPECT_EQ(add_file_pattern(*list, ".BASHRC"), PatternResult::added);
  EXPECT_EQ(add_file_pattern(*list, "sub/*"), PatternResult::failed);
  EXPECT_EQ(add_file_pattern(*list, "sub/.profile"), PatternResult::added);
  EXPECT_EQ(paths(), (std::vector<std::string>{".bashrc", ".bashrc", "sub/.profile"}));
}

// Duplicates are not removed: the second call appends its files after the first call's, while the
// prefix, already stored, is shared by all four entries.
TEST_F(FileListInDir, SamePatternTwiceListsFilesTwiceUnderOnePrefix) {
  dir.write("d/a.c", "");
  dir.write("d/b.c", "");
  EXPECT_EQ(add_file_pattern(*list, "d/*.c"), PatternResult::added);
  EXPECT_EQ(add_file_pattern(*list, "d/*.c"), PatternResult::added);
  EXPECT_EQ(paths(), (std::vector<std::string>{"d/a.c", "d/b.c", "d/a.c", "d/b.c"}));
  EXPECT_EQ(list->prefixes.count, 1);
}

TEST_F(FileListInDir, DistinctPrefixesHaveNoLimit) {
  for (int i = 0; i < 40; ++i) dir.write(std::string("d").append(std::to_string(i)) + "/f.txt", "");
  dir.write("f.txt", "");
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(add_file_pattern(*list, std::string("d").append(std::to_string(i)) + "/f.txt"),
              PatternResult::added);
  }
  // A prefix already stored takes no new slot: this is how a shell hands
  // over the files of "d3/*".
  EXPECT_EQ(add_file_pattern(*list, "d3/f.txt"), PatternResult::added);
  EXPECT_EQ(add_file_pattern(*list, "f.txt"), PatternResult::added);  // the empty prefix
  // Forty folders and the empty prefix make 41. The repeated d3/f.txt adds a file but no prefix,
  // so the files are 40 + 1 + 1 = 42.
  EXPECT_EQ(list->prefixes.count, 41);
  EXPECT_EQ(list->files.count, 42);
  EXPECT_EQ(build_path(*list, 16), "d16/f.txt");
  EXPECT_EQ(build_path(*list, 40), "d3/f.txt");
  EXPECT_EQ(build_path(*list, 41), "f.txt");
}

// Prefixes are compared as typed, not by the folder they lead to, so one file reached by three
// spellings takes three slots and each path is shown as its user wrote it.
TEST_F(FileListInDir, PrefixesDifferingOnlyInSpellingTakeTheirOwnSlots) {
  dir.write("d/f.txt", "");
  EXPECT_EQ(add_file_pattern(*list, "d/f.txt"), PatternResult::added);
  EXPECT_EQ(add_file_pattern(*list, "d\\f.txt"), PatternResult::added);
  EXPECT_EQ(add_file_pattern(*list, "./d/f.txt"), PatternResult::added);
  EXPECT_EQ(list->prefixes.count, 3);
  EXPECT_EQ(paths(), (std::vector<std::string>{"d/f.txt", "d\\f.txt", "./d/f.txt"}));
}

TEST_F(FileListInDir, FilesHaveNoLimit) {
  for (int i = 0; i < 300; ++i) {
    // "many/f000.txt" is 13 characters, 14 bytes with the terminator, so the buffer holds it.
    char name[16];
    std::snprintf(name, sizeof name, "many/f%03d.txt", i);
    dir.write(name, "");
  }
  EXPECT_EQ(add_file_pattern(*list, "many/f0*.txt"), PatternResult::added);   // 100 files
  EXPECT_EQ(add_file_pattern(*list, "many/f2[*.txt"), PatternResult::failed);  // no match, nothing added
  EXPECT_EQ(add_file_pattern(*list, "many/f*.txt"), PatternResult::added);    // 300 more
  EXPECT_EQ(list->files.count, 400);
  EXPECT_EQ(list->files.entries.size(), 400u);
  // The first pattern gives f000 to f099 at 0 to 99, and the last one appends all 300 files from
  // 100 on, so f299 ends at 100 + 299 = 399. The failed pattern in between shifts nothing.
  EXPECT_EQ(list->files.entries[99].name, "f099.txt");
  EXPECT_EQ(list->files.entries[399].name, "f299.txt");
  EXPECT_EQ(list->prefixes.count, 1);
}

TEST_F(FileListInDir, DirectoryLongerThan255BytesMatchesNothing) {
  const std::string fits = std::string(254, 'x');      // with its '/', 255 bytes
  const std::string too_long = std::string(255, 'y');  // 256 bytes
  dir.write(fits + "/" + std::string(255, 'n'), "");
  // The folder and its file really exist, so the failure below comes from the length of the
  // directory, 255 bytes and its '/', and not from a missing path.
  dir.write(too_long + "/f.txt", "");
  EXPECT_EQ(add_file_pattern(*list, fits + "/*"), PatternResult::added);
  EXPECT_EQ(add_file_pattern(*list, too_long + "/f.txt"), PatternResult::failed);
  ASSERT_EQ(list->files.count, 1);
  // Prefix and name together are 510 bytes, and all of them are kept.
  EXPECT_EQ(build_path(*list, 0), fits + "/" + std::string(255, 'n'));
  // The refused directory leaves no prefix in the list either.
  EXPECT_EQ(list->prefixes.count, 1);
}

TEST(SortByName, OrdersBytesUnsignedWithShorterNamesFirst) {
  // 0x83 tells signed from unsigned comparison: as a signed char it is negative and would come
  // before "1.C", as unsigned it comes last. "A.C" precedes "A1.C" because '.' (0x2E) is below '1'
  // (0x31).
  auto table = table_of({"b.c", "MAKEFILE.BAK", "A1.C", "\x83\x41.C", "MAKEFILE", "A.C", "1.C"});
  sort_by_name(*table);
  EXPECT_EQ(names_of(*table), (std::vector<std::string>{"1.C", "A.C", "A1.C", "MAKEFILE",
                                                        "MAKEFILE.BAK", "b.c", "\x83\x41.C"}));
}

TEST(SortByName, EqualNamesComeOutInTheOrderOfTheExchanges) {
  // B.C from a first directory, B.C from a second one, then A.C.
  auto table = table_of({"B.C", "B.C", "A.C"});
  sort_by_name(*table);
  EXPECT_EQ(names_of(*table), (std::vector<std::string>{"A.C", "B.C", "B.C"}));
  // Positions 0 and 1 hold equal names, so nothing moves until A.C at 2 is compared with position
  // 0. Those two trade places, which gives 2, 1, 0. A stable sort would give 2, 0, 1.
  EXPECT_EQ(prefixes_of(*table), (std::vector<int>{2, 1, 0}));
}

TEST(SortByName, ManyEqualNamesAcrossFoldersComeOutAsThePlainExchangesLeaveThem) {
  // main.c, util.c and Makefile in 60 folders, listed folder by folder, and
  // the same order worked out by the exchanges themselves.
  std::vector<std::string> names;
  for (int folder = 0; folder < 60; ++folder) {
    // Within each folder the names run in falling order (u, m, M), so every folder needs
    // exchanges.
    for (const char* name : {"util.c", "main.c", "Makefile"}) names.push_back(name);
  }
  auto table = table_of(names);
  std::vector<int> expected;
  for (int i = 0; i < table->count; ++i) expected.push_back(i);
  // Written as a + 1 < size because size - 1 is unsigned and would wrap round to a huge number on
  // an empty list.
  for (std::size_t a = 0; a + 1 < expected.size(); ++a) {
    for (std::size_t i = a + 1; i < expected.size(); ++i) {
      // Strictly greater: equal names never trade places directly. They change order only when a
      // smaller name is exchanged past them.
      if (names[expected[a]] > names[expected[i]]) std::swap(expected[a], expected[i]);
    }
  }
  sort_by_name(*table);
  // The entries were marked with their starting positions, so the marks after the sort can be
  // compared directly with the simulated positions.
  EXPECT_EQ(prefixes_of(*table), expected);
  EXPECT_EQ(table->entries.size(), names.size());
}

TEST(SortByName, EmptyAndSingleTablesStayAsTheyAre) {
  auto empty = table_of({});
  sort_by_name(*empty);
  EXPECT_EQ(empty->count, 0);
  auto single = table_of({"Z"});
  sort_by_extension(*single);
  EXPECT_EQ(names_of(*single), (std::vector<std::string>{"Z"}));
}

TEST(SortByExtension, NoExtensionFirstThenByExtensionThenBaseName) {
  auto table = table_of({"X.H", "B.C", "MAKEFILE", "Z.ASM", "A.C", "A.CPP", "README"});
  sort_by_extension(*table);
  // An empty extension sorts before the others, and .C before .CPP as the shorter of two that
  // begin alike. Base names decide only within one extension: A.C before B.C.
  EXPECT_EQ(names_of(*table), (std::vector<std::string>{"MAKEFILE", "README", "Z.ASM", "A.C", "B.C",
                                                        "A.CPP", "X.H"}));
}

TEST(SortByExtension, IsTheExchangeProcedureNotAStableSort) {
  // Three equal keys before a smaller one: the first B.C is exchanged to the end.
  auto table = table_of({"B.C", "B.C", "B.C", "A.C"});
  sort_by_extension(*table);
  EXPECT_EQ(names_of(*table), (std::vector<std::string>{"A.C", "B.C", "B.C", "B.C"}));
  // At the first position the two other B.C change nothing; then A.C from 3 trades places with
  // mark 0, giving 3, 1, 2, 0. A stable sort would give 3, 0, 1, 2.
  EXPECT_EQ(prefixes_of(*table), (std::vector<int>{3, 1, 2, 0}));
}

TEST(SwapEntries, MovesEveryField) {
  auto table = std::make_unique<FileTable>();
  table->count = 2;
  table->entries.resize(2);
  // The values follow the order of the fields in FileEntry, with time (100) before date (200). The
  // two entries differ in every field, so a field left behind by the swap shows in the checks.
  table->entries[0] = {"A.C", "A", ".C", 3, 0x21, 7, 100, 200};
  table->entries[1] = {"LONGER", "LONGER", "", 5, 0x20, 9, 300, 400};
  swap_entries(*table, 0, 1);
  const FileEntry& first = table->entries[0];
  const FileEntry& second = table->entries[1];
  EXPECT_EQ(first.name, "LONGER");
  EXPECT_EQ(first.extension, "");
  EXPECT_EQ(first.dir_prefix, 5);
  EXPECT_EQ(first.size, 9u);
  EXPECT_EQ(first.date, 400);
  EXPECT_EQ(second.name, "A.C");
  EXPECT_EQ(second.base_name, "A");
  EXPECT_EQ(second.extension, ".C");
  EXPECT_EQ(second.dir_prefix, 3);
  EXPECT_EQ(second.attributes, 0x21);
  EXPECT_EQ(second.size, 7u);
  EXPECT_EQ(second.time, 100);
  EXPECT_EQ(second.date, 200);
}

// Date and time are packed in 16 bits each. The date holds years since 1980 from bit 9, the month
// from bit 5 and the day below; the time holds hours from bit 11, minutes from bit 5 and seconds
// below.
struct DateTextCase {
  const char* name;
  uint16_t date;
  uint16_t time;
  const char* text;
};
// Year field 11 is 1991, printed as 91; 20 is 2000, printed as 00; 127 is 2107, printed as 07.
// Each packed value must fit uint16_t, or the braces reject it as narrowing: the last date is
// 65024 + 384 + 31 = 65439, just under the limit of 65535.
constexpr DateTextCase date_text_cases[] = {
    {"worked_example", (11 << 9) | (12 << 5) | 18, (9 << 11) | (5 << 5) | 0, "91-12-18 09:05"},
    {"year_field_19_is_99", (19 << 9) | (1 << 5) | 2, 0, "99-01-02 00:00"},
    {"year_field_20_is_00", (20 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5), "00-02-29 23:59"},
    {"seconds_are_dropped", (0 << 9) | (1 << 5) | 1, (12 << 11) | (34 << 5) | 29, "80-01-01 12:34"},
    {"last_year", (127 << 9) | (12 << 5) | 31, 0, "07-12-31 00:00"},
};

TEST(FormatFileDate, TwoDigitYearMonthDayHoursMinutes) {
  for (const DateTextCase& c : date_text_cases) {
    SCOPED_TRACE(c.name);
    auto table = std::make_unique<FileTable>();
    table->count = 1;
    table->entries.resize(1);
    table->entries[0].date = c.date;
    table->entries[0].time = c.time;
    EXPECT_EQ(format_file_date(*table, 0), c.text);
  }
}

// In a UTF-8 locale. テ is E3 83 86 and ト E3 83 88: read as Shift-JIS their
// last bytes would take the separator or dot after them.
const SplitCase utf8_split_cases[] = {
    {"separator_after_to", "テスト/a.txt", "", "テスト/", "a", ".txt"},
    {"backslash_after_to", "テスト\\a.txt", "", "テスト\\", "a", ".txt"},
    {"dot_after_to", "テスト.txt", "", "", "テスト", ".txt"},
    {"separator_after_te", "dir/テ/x", "", "dir/テ/", "x", ""},
    {"drive_directory_and_kanji", "X:日本/語.c", "X:", "日本/", "語", ".c"},
    // Not valid UTF-8: split as Shift-JIS, as in every other locale.
    {"shift_jis_path_keeps_its_pairs", "ab\x83\x5c.c", "", "", "ab\x83\x5c", ".c"},
    {"invalid_utf8_keeps_the_pairs", "\xe3\x83\x88/\xff", "", "", "\xe3\x83\x88/\xff", ""},
};

TEST(SplitPath, Utf8PathSplitsAtEverySeparatorAndDot) {
  for (const SplitCase& c : utf8_split_cases) {
    SCOPED_TRACE(c.name);
    // Passing true asks for UTF-8, but a path that is not valid UTF-8 as a whole is still read as
    // Shift-JIS. In the last row the final 0xFF spoils the path, so 0x88 pairs with the '/' and no
    // directory is found.
    const PathParts parts = split_path(c.path, true);
    EXPECT_EQ(parts.drive, c.drive);
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.base_name, c.base_name);
    EXPECT_EQ(parts.extension, c.extension);
  }
  // Without a UTF-8 locale the Shift-JIS reading stands.
  EXPECT_EQ(split_path("テスト/a.txt").directory, "");
}

TEST_F(FileListInDir, Utf8DirectoryPatternFindsItsFiles) {
  dir.write("テスト/b.txt", "");
  dir.write("テスト/データ.txt", "");
  dir.write("テスト/a.c", "");
  // Set before the pattern is added, because that call does the splitting.
  list->utf8_paths = true;
  EXPECT_EQ(add_file_pattern(*list, "テスト\\*.txt"), PatternResult::added);
  EXPECT_EQ(paths(), (std::vector<std::string>{"テスト\\b.txt", "テスト\\データ.txt"}));
  EXPECT_EQ(build_open_path(*list, 1), "テスト/データ.txt");
  const FileEntry& entry = list->files.entries[1];
  EXPECT_EQ(entry.base_name, "データ");
  EXPECT_EQ(entry.extension, ".txt");
}

TEST_F(FileListInDir, Utf8NamesSortByExtensionThenBytes) {
  // ト.z keeps its extension (read as Shift-JIS it would have none and come
  // first); テ (E3 83 86) sorts before ト (E3 83 88).
  dir.write("ト.z", "");
  dir.write("テ.z", "");
  dir.write("a.c", "");
  list->utf8_paths = true;
  EXPECT_EQ(add_file_pattern(*list, "*.*"), PatternResult::added);
  sort_by_extension(list->files);
  EXPECT_EQ(names_of(list->files), (std::vector<std::string>{"a.c", "テ.z", "ト.z"}));
}

namespace {

// Everything an entry holds, in one text, for comparing whole lists.
std::vector<std::string> entries_of(const FileList& list) {
  std::vector<std::string> result;
  for (int i = 0; i < list.files.count; ++i) {
    const FileEntry& e = list.files.entries[i];
    // build_path turns the prefix index into its text, so two lists compare by the paths they name
    // and not by slot numbers.
    result.push_back(build_path(list, i) + " " + e.base_name + "|" + e.extension + " " +
                     std::to_string(e.attributes) + " " + std::to_string(e.size) + " " +
                     std::to_string(e.date) + " " + std::to_string(e.time));
  }
  return result;
}

}  // namespace

// Patterns as a shell and as a user write them, over folders with names
// that differ only in case, hidden names, folders, links and a FIFO. The
// list made with each folder read once must be the one made when every
// pattern reads its folder again.
TEST_F(FileListInDir, FoldersReadOnceGiveTheListsOfFoldersReadForEachPattern) {
  // The contents differ in length (2, 1, 0 and 3 bytes), so the sizes tell files apart whose names
  // differ only in case.
  dir.write("src/main.c", "12");
  dir.write("src/MAIN.C", "1");
  dir.write("src/Main.h", "");
  dir.write("src/util.c", "123");
  dir.write("src/.hidden.c", "");
  dir.write("src/notes", "");
  dir.mkdir("src/sub.c");
  dir.write("lib/a.c", "");
  dir.write("lib/b.c", "");
  dir.write("top.c", "");
  ASSERT_EQ(symlink("util.c", dir.file("src/link.c").c_str()), 0);
  ASSERT_EQ(symlink("gone.c", dir.file("src/dangling.c").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("src/pipe.c").c_str(), 0644), 0);
  ASSERT_EQ(chmod(dir.file("src/util.c").c_str(), 0444), 0);

  const std::vector<std::string> patterns = {
      "src/main.c", "src/MAIN.C", "src/Main.h", "src/util.c", "src/link.c",  // as a shell expands
      "src/*.c",    "src/m?in.*", "src\\*.*",   "src/*",      "src/sub.c",   // folder, not a file
      "src/.hidden.c", "src/pipe.c", "src/dangling.c", "src/missing.c", "lib/*.c", "lib/B.C",
      "./src/main.c", "./lib/a.c",  "top.c",      "*.C",        "nowhere/x.c", "src/main.c"};
  std::vector<PatternResult> results;
  for (const std::string& pattern : patterns) results.push_back(add_file_pattern(*list, pattern));
  // Copied out as text now, because the reset that follows empties the list.
  const std::vector<std::string> read_once = entries_of(*list);

  reset_file_list(*list);
  std::vector<PatternResult> fresh_results;
  for (const std::string& pattern : patterns) {
    // Only the folders already read are dropped. Entries and prefixes must stay, so that this pass
    // builds up one list just as the first did.
    list->directories = DirectoryCache{};  // every folder read again
    fresh_results.push_back(add_file_pattern(*list, pattern));
  }
  // The entries alone would not show a pattern that changed between added and failed, so the
  // results are compared as well.
  EXPECT_EQ(results, fresh_results);
  EXPECT_EQ(read_once, entries_of(*list));
  // And what they are: both spellings of main.c for either pattern, the
  // link as a file, the read-only file marked.
  const std::vector<std::string> all = paths();
  // The range below reaches seven entries in, which would run past the end of a shorter list; the
  // ASSERT stops the test first.
  ASSERT_GE(all.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 7),
            (std::vector<std::string>{"src/MAIN.C", "src/main.c", "src/MAIN.C", "src/main.c",
                                      "src/Main.h", "src/util.c", "src/link.c"}));
  EXPECT_EQ(list->files.entries[5].attributes, 0x21);
  // Three bytes is the size of util.c, the link's target, not of the link itself.
  EXPECT_EQ(list->files.entries[6].size, 3u);
}

TEST_F(FileListInDir, EachFolderIsReadOnceForTheWholeList) {
  dir.write("d/a.c", "");
  dir.write("e/a.c", "");
  EXPECT_EQ(add_file_pattern(*list, "d/*.c"), PatternResult::added);
  // Made after d was read: later patterns of d match the names read then;
  // e is read only now, and sees its new file.
  dir.write("d/new.c", "");
  dir.write("e/new.c", "");
  EXPECT_EQ(add_file_pattern(*list, "d/new.c"), PatternResult::failed);
  // Prefixes go by spelling, but folders already read do not: this gives ./d/a.c alone, from the
  // names read for d, although new.c is on disk by now.
  EXPECT_EQ(add_file_pattern(*list, "./d/*.c"), PatternResult::added);  // another path to d
  EXPECT_EQ(add_file_pattern(*list, "e/*.c"), PatternResult::added);
  EXPECT_EQ(paths(), (std::vector<std::string>{"d/a.c", "./d/a.c", "e/a.c", "e/new.c"}));
  // A new list reads its folders afresh.
  reset_file_list(*list);
  // The same pattern failed above, so the reset must drop the folders read as well as the entries.
  EXPECT_EQ(add_file_pattern(*list, "d/new.c"), PatternResult::added);
  EXPECT_EQ(paths(), (std::vector<std::string>{"d/new.c"}));
}

TEST_F(FileListInDir, ShellExpandedNamesOfOneFolderTakeOnePrefix) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/f%03d.txt", i);
    dir.write(name, "");
    names.push_back(name);
  }
  // A separate loop from the one that writes the files: the first pattern reads the folder for
  // good, and files written after it would not be found.
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_EQ(add_file_pattern(*list, names[i]), PatternResult::added);
  }
  EXPECT_EQ(list->prefixes.count, 1);
  EXPECT_EQ(list->files.count, 300);
  EXPECT_EQ(build_path(*list, 255), "many/f255.txt");
  // An index kept in eight bits would turn 299 into 43 and give f043.txt.
  EXPECT_EQ(build_path(*list, 299), "many/f299.txt");
}

TEST_F(FileListInDir, ShellExpandedNamesOfFortyFoldersTakeAPrefixEach) {
  for (int d = 0; d < 40; ++d) {
    for (const char* name : {"a.c", "b.c", "c.c"}) {
      dir.write(std::string("d").append(std::to_string(d)).append("/").append(name), "");
    }
  }
  for (int d = 0; d < 40; ++d) {
    for (const char* name : {"a.c", "b.c", "c.c"}) {
      const std::string pattern =
          std::string("d").append(std::to_string(d)).append("/").append(name);
      SCOPED_TRACE(pattern);
      ASSERT_EQ(add_file_pattern(*list, pattern), PatternResult::added);
    }
  }
  EXPECT_EQ(add_file_pattern(*list, "d0/c.c"), PatternResult::added);  // the first folder again
  EXPECT_EQ(list->prefixes.count, 40);
  EXPECT_EQ(list->files.count, 40 * 3 + 1);
  // Name n of folder d stands at 3 * d + n, so the last of the 120 files, c.c of d39, is at 3 * 39
  // + 2 = 119. The repeated d0/c.c follows at 120.
  EXPECT_EQ(build_path(*list, 119), "d39/c.c");
  EXPECT_EQ(build_path(*list, 120), "d0/c.c");
  // The repeated folder goes back to the first slot even with 39 others stored after it.
  EXPECT_EQ(list->files.entries[120].dir_prefix, 0);
}
