/*
 * Runs the directory search against real files in temporary directories: which names find_first
 * and find_next yield, which result codes end a search, and how attributes and times are packed in
 * the DOS way. list_names and find_one read the disk anew, while cached_names passes a
 * DirectoryCache that the caller keeps, so later searches answer from its first reading. The
 * working directory and TZ are process-wide state, and tzset must follow each change of TZ before
 * a time is converted.
 */
#include "platform/directory_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Every name a search over directory/pattern returns, in order, and its first result code.
struct Listing {
  int16_t first = -1;
  std::vector<std::string> names;
};

// find_first fills found with the first hit, then find_next on the same search replaces it until
// another code ends the loop. Only the first code is kept, which tells why a search found nothing.
Listing list_names(const std::string& directory, const std::string& pattern) {
  Listing listing;
  DirectorySearch search;
  FoundFile found;
  listing.first = find_first(search, directory, pattern, found);
  int16_t result = listing.first;
  while (result == search_found) {
    listing.names.push_back(found.name);
    result = find_next(search, found);
  }
  return listing;
}

// EXPECT_EQ is needed because ASSERT_EQ compiles only in functions returning void. After a miss
// the test is marked failed but still goes on with found.
FoundFile find_one(const std::string& directory, const std::string& name) {
  DirectorySearch search;
  FoundFile found;
  EXPECT_EQ(find_first(search, directory, name, found), search_found) << name;
  return found;
}

void set_mtime(const std::string& path, time_t seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// DOS dates are worked out in local time, so the expected values hold only under a fixed zone. The
// old TZ is not put back: UTC stays set for tests that run later in the process.
class InUtc : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

}  // namespace

// Links are judged by what they lead to: link.txt reaches a regular file and is listed, while
// dirlink.txt and dangling.txt drop out along with the folder, the FIFO and the dot name.
TEST(DirectorySearch, FindsRegularVisibleFilesInByteOrder) {
  test::TempDir dir;
  dir.write("c.txt", "c");
  dir.write("B.TXT", "bb");
  dir.write("a.txt", "a");
  dir.write(".hidden.txt", "h");
  dir.write("other.doc", "o");
  dir.mkdir("folder.txt");
  ASSERT_EQ(symlink("c.txt", dir.file("link.txt").c_str()), 0);
  ASSERT_EQ(symlink("folder.txt", dir.file("dirlink.txt").c_str()), 0);
  ASSERT_EQ(symlink("missing", dir.file("dangling.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("pipe.txt").c_str(), 0644), 0);

  const Listing listing = list_names(dir.path() + "/", "*.TXT");
  EXPECT_EQ(listing.first, search_found);
  EXPECT_EQ(listing.names, (std::vector<std::string>{"B.TXT", "a.txt", "c.txt", "link.txt"}));
}

TEST(DirectorySearch, ResultCodesTellTheFailuresAndHiddenNamesNeedTheirExactName) {
  test::TempDir dir;
  dir.write("a.txt", "a");
  dir.write(".secret", "s");
  dir.mkdir("sub");
  EXPECT_EQ(list_names(dir.path() + "/", "*.c").first, search_file_not_found);
  EXPECT_EQ(list_names(dir.path() + "/", ".s*").first, search_file_not_found);
  EXPECT_EQ(list_names(dir.path() + "/", "*").names, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(list_names(dir.path() + "/", ".SECRET").names, std::vector<std::string>{".secret"});
  EXPECT_EQ(list_names(dir.path() + "/", "sub").first, search_file_not_found);
  EXPECT_EQ(list_names(dir.path() + "/", ".").first, search_file_not_found);
  EXPECT_EQ(list_names(dir.path() + "/", "..").first, search_file_not_found);
  EXPECT_EQ(list_names(dir.path() + "/missing/", "*.*").first, search_path_not_found);
  EXPECT_EQ(list_names(dir.path() + "/a.txt/", "*.*").first, search_path_not_found);
  // A drive alone has no directory here.
  EXPECT_EQ(list_names("X:", "*.*").first, search_path_not_found);

  DirectorySearch search;
  FoundFile found;
  ASSERT_EQ(find_first(search, dir.path() + "/", "A.TXT", found), search_found);
  EXPECT_EQ(found.name, "a.txt");
  EXPECT_EQ(find_next(search, found), search_no_more_files);
  EXPECT_EQ(find_next(search, found), search_no_more_files);
}

TEST(DirectorySearch, EmptyDirectoryIsTheCurrentOneAndDrivesAreRelative) {
  test::TempDir dir;
  dir.write("here.txt", "");
  // The directory's own name begins with X:, so the search below must take the drive as part of a
  // plain relative path.
  dir.write("X:dir/there.txt", "");
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const Listing here = list_names("", "*.TXT");
  const Listing there = list_names("X:dir/", "*.TXT");
  // The working directory belongs to the whole process, so both searches run first and it is
  // restored before their results are checked.
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(here.names, (std::vector<std::string>{"here.txt"}));
  EXPECT_EQ(there.names, (std::vector<std::string>{"there.txt"}));
}

TEST(DirectorySearch, LongNamesAreKeptWhole) {
  test::TempDir dir;
  const std::string long_name = std::string(251, 'n') + ".txt";  // 255 bytes
  dir.write(long_name, "x");
  const Listing listing = list_names(dir.path() + "/", "*.TXT");
  EXPECT_EQ(listing.names, (std::vector<std::string>{long_name}));
}

TEST(DirectorySearch, AttributesShowArchiveAndReadOnly) {
  test::TempDir dir;
  dir.write("rw.txt", "12345");
  dir.write("ro.txt", "");
  ASSERT_EQ(chmod(dir.file("ro.txt").c_str(), 0444), 0);
  const FoundFile rw = find_one(dir.path() + "/", "rw.txt");
  const FoundFile ro = find_one(dir.path() + "/", "ro.txt");
  EXPECT_EQ(rw.attributes, 0x20);
  EXPECT_EQ(rw.size, 5u);
  // 0x21 is the archive bit 0x20 plus the read-only bit 0x01; mode 0444 has no write bit.
  EXPECT_EQ(ro.attributes, 0x21);
  EXPECT_EQ(ro.size, 0u);
}

TEST_F(InUtc, ModificationTimeBecomesDosDateAndTime) {
  test::TempDir dir;
  dir.write("dated.txt", "");
  // 1991-12-18 09:05:58 UTC
  set_mtime(dir.file("dated.txt"), 693047158);
  const FoundFile found = find_one(dir.path() + "/", "dated.txt");
  // The year counts from 1980, so 1991 is 11, above four bits of month and five of day; seconds
  // are stored halved, 58 becoming 29.
  EXPECT_EQ(found.date, (11 << 9) | (12 << 5) | 18);
  EXPECT_EQ(found.time, (9 << 11) | (5 << 5) | 29);
}

struct DateCase {
  const char* name;
  int64_t seconds;
  uint16_t date;
  uint16_t time;
};
// Neighbouring seconds pin both ends. Seven bits hold the years 0 to 127, so 1980 to 2107 fit;
// earlier times become the first second of 1980 and later ones the last of 2107.
constexpr DateCase date_cases[] = {
    {"epoch_clamps_to_1980", 0, (0 << 9) | (1 << 5) | 1, 0},
    {"last_second_of_1979_clamps", 315532799, (0 << 9) | (1 << 5) | 1, 0},
    {"first_second_of_1980", 315532800, (0 << 9) | (1 << 5) | 1, 0},
    {"odd_second_is_halved", 315532800 + 3600 + 59, (0 << 9) | (1 << 5) | 1, (1 << 11) | 29},
    // 2000-02-29 23:59:00
    {"leap_day_2000", 951868740, (20 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5)},
    // 2107-12-31 23:59:59, the last second the format holds
    {"last_second_of_2107", 4354819199, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
    // 2108-01-01 00:00:00
    {"2108_clamps_to_the_end", 4354819200, (127 << 9) | (12 << 5) | 31,
     (23 << 11) | (59 << 5) | 29},
};

TEST_F(InUtc, DosDateAndTimeAreClampedToTheirRange) {
  for (const DateCase& c : date_cases) {
    SCOPED_TRACE(c.name);
    uint16_t date = 0;
    uint16_t time = 0;
    dos_date_time(c.seconds, date, time);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
  }
}

TEST(DosDateTime, UsesTheLocalTimeZone) {
  // A POSIX zone string counts hours west of Greenwich, so JST-9 is nine hours ahead of UTC.
  setenv("TZ", "JST-9", 1);
  tzset();
  uint16_t date = 0;
  uint16_t time = 0;
  dos_date_time(693047158, date, time);  // 1991-12-18 09:05:58 UTC, 18:05:58 in Tokyo
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(date, (11 << 9) | (12 << 5) | 18);
  EXPECT_EQ(time, (18 << 11) | (5 << 5) | 29);
}

namespace {

// Each call has a fresh search and found, so only the cache carries over between calls.
std::vector<std::string> cached_names(DirectoryCache& cache, const std::string& directory,
                                      const std::string& pattern) {
  std::vector<std::string> names;
  DirectorySearch search;
  FoundFile found;
  for (int16_t result = find_first(cache, search, directory, pattern, found);
       result == search_found; result = find_next(search, found)) {
    names.push_back(found.name);
  }
  return names;
}

}  // namespace

// Names without '*' or '?' are looked up rather than matched one by one:
// the lookup must find exactly what the matching rule finds, across case
// variants, bytes that do not fold and names that share their folded hash
// chains. Names made of a, A, b, B, '.', 1 and 0xE9, one to three bytes.
TEST(DirectoryCache, NamesWithoutWildcardsFindWhatTheMatchingRuleFinds) {
  test::TempDir dir;
  const std::string alphabet = "aAbB.1\xe9";
  std::vector<std::string> written;
  for (char x : alphabet) {
    for (char y : alphabet) {
      // Parentheses give one copy of x, braces a list of characters: x 'a' and y 'B' give a, aB,
      // aBa and BaB.
      for (const std::string& name : {std::string(1, x), std::string{x, y}, std::string{x, y, 'a'},
                                      std::string{'B', x, y}}) {
        // Dot names follow the hidden-name rule and are left out. Repeats do occur: the one-byte
        // name returns for every y, and Baa arises from two of the forms.
        if (name[0] == '.' || std::find(written.begin(), written.end(), name) != written.end()) {
          continue;
        }
        dir.write(name, "");
        written.push_back(name);
      }
    }
  }
  std::sort(written.begin(), written.end());  // byte order: the search's order
  DirectoryCache cache;
  std::vector<std::string> patterns = written;
  for (const std::string& name : written) {
    std::string flipped = name;
    for (char& c : flipped) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    patterns.push_back(flipped);
    // For a this asks for ab, which finds the four case variants of ab; a three-byte name grows to
    // four bytes and finds none.
    patterns.push_back(name + "b");  // none or other names
  }
  patterns.push_back("\xc9");  // 0xE9 folded the Latin-1 way: no match
  for (const std::string& pattern : patterns) {
    SCOPED_TRACE(test::escaped(pattern));
    std::vector<std::string> expected;
    for (const std::string& name : written) {
      // name_matches is the yardstick, and walking the sorted names puts expected in the order the
      // search must give.
      if (name_matches(pattern, name)) expected.push_back(name);
    }
    EXPECT_EQ(cached_names(cache, dir.path() + "/", pattern), expected);
  }
  EXPECT_EQ(cache.listings.size(), 1u);
}

TEST(DirectoryCache, LaterSearchesMatchTheNamesReadFirst) {
  test::TempDir dir;
  dir.write("sub/a.txt", "");
  DirectoryCache cache;
  const std::string sub = dir.path() + "/sub/";
  EXPECT_EQ(cached_names(cache, sub, "*.txt"), (std::vector<std::string>{"a.txt"}));
  dir.write("sub/b.txt", "");
  dir.mkdir("later");
  EXPECT_EQ(cached_names(cache, sub, "*.txt"), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(cached_names(cache, sub, "b.txt"), (std::vector<std::string>{}));
  // Another path to the same directory is the same reading.
  EXPECT_EQ(cached_names(cache, dir.path() + "/./sub/", "*.*"),
            (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(cache.listings.size(), 1u);
  // A directory that could not be read stays so.
  DirectorySearch search;
  FoundFile found;
  EXPECT_EQ(find_first(cache, search, dir.path() + "/gone/", "*.*", found),
            search_path_not_found);
  // The directory exists from here on, yet the cache still answers with the stored failure.
  dir.write("gone/c.txt", "");
  EXPECT_EQ(find_first(cache, search, dir.path() + "/gone/", "*.*", found),
            search_path_not_found);
  // A cache of its own reads the directory now.
  EXPECT_EQ(list_names(sub, "*.txt").names, (std::vector<std::string>{"a.txt", "b.txt"}));
}
