// The file list: patterns from the command line expanded into a table of
// files under their directory prefixes, both growing as patterns come,
// sorted by name or extension, with each file's path and date text. The
// directory search itself is the platform's (platform/directory_search.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/directory_search.h"

// The longest drive and directory a pattern may have; a longer one matches nothing.
inline constexpr size_t max_prefix_length = 255;

struct FileEntry {
  std::string name;        // as the directory search returned it, up to 255 bytes
  std::string base_name;   // name before its extension
  std::string extension;   // from the last dot of the name, dot included; may be empty
  int32_t dir_prefix = 0;  // index into DirPrefixTable::prefixes
  uint8_t attributes = 0;
  uint32_t size = 0;
  uint16_t time = 0;  // MS-DOS: hours 15-11, minutes 10-5, seconds/2 4-0
  uint16_t date = 0;  // MS-DOS: years since 1980 15-9, month 8-5, day 4-0
  bool standard_input = false;  // the argument "-": named "-", read from descriptor 0
};

// Only memory bounds the list: a shell hands over every file of
// "src/*/*.c" as a pattern of its own.
struct FileTable {
  std::vector<FileEntry> entries;
  int32_t count = 0;  // entries.size(), as the print run counts them
};

// Equal prefixes (byte for byte) share one slot: "src/*.c" expanded by a
// shell is one prefix, however many files.
struct DirPrefixTable {
  std::vector<std::string> prefixes;                // drive and directory as typed
  std::unordered_map<std::string, int32_t> slot_of;  // the slot of each prefix
  int32_t count = 0;                                 // prefixes.size()
};

struct FileList {
  FileTable files;
  DirPrefixTable prefixes;
  bool utf8_paths = false;  // split valid UTF-8 paths as UTF-8 (UTF-8 locale)
  // Each directory the patterns name, read once for the whole list: the
  // shell hands over every file of "src/*.c" as a pattern of its own.
  DirectoryCache directories;
};

// A path in four parts; drive + directory + base_name + extension is the
// path again. The directory ends with its last '\' or '/'.
struct PathParts {
  std::string drive;      // "X:" or empty
  std::string directory;  // up to and including the last separator; may be empty
  std::string base_name;
  std::string extension;  // from the last dot of the name part, dot included; may be empty
};

// A Shift-JIS lead byte and the byte after it are one character: a second
// byte 0x5C, 0x2F or 0x2E is neither a separator nor a dot. With utf8_paths
// (a UTF-8 locale) a path that is valid UTF-8 is split as UTF-8 text: every
// '\', '/' and '.' in it counts.
PathParts split_path(std::string_view path, bool utf8_paths = false);

// Empties the list, and forgets the directories read for it.
void reset_file_list(FileList& list);
// Whether a pattern added its files.
enum class PatternResult : uint8_t { added, failed };

// Adds every file the pattern matches. Fails on no match and on a drive and
// directory longer than 255 bytes. Tables that cannot grow throw
// std::bad_alloc, as every allocation that fails does. Entries added before
// a failure stay.
PatternResult add_file_pattern(FileList& list, std::string_view pattern);

// The argument "-": standard input as the next file of the list, named "-"
// under the empty prefix, dated as standard_input_file says.
PatternResult add_standard_input(FileList& list);

// Why add_file_pattern failed for the pattern, in words for the user: the
// pattern as typed, then what it names or what its directory holds
// ("sub: is a directory", "*.c: no file matches").
std::string no_match_reason(FileList& list, std::string_view pattern);

// The order of the exchange procedure over entries 0..count-1 (for each a,
// every later i, exchanging when a's key is greater), comparing bytes
// unsigned and without folding, worked out in O(n log n) (exchange_sort.h).
// It is not stable: the order in which entries with equal keys come out is
// part of the behaviour.
void sort_by_name(FileTable& table);
// Key: extension, then base name.
void sort_by_extension(FileTable& table);
void swap_entries(FileTable& table, int32_t a, int32_t b);

// The prefix as typed followed by the name as found: the path the console
// and the paper show.
std::string build_path(const FileList& list, int i);
// The same path with every '\' separator turned into '/': the path to open.
std::string build_open_path(const FileList& list, int i);
// "yy-mm-dd hh:mm" (14 characters) of entry i: its date and time, seconds dropped.
std::string format_file_date(const FileTable& table, int i);
