// The directory search the file list expands its patterns with: a first
// search over one directory with a name pattern, then next searches that
// return the remaining matches. Only normal files are found; which names
// match, their order and their dates are decided here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Result codes of find_first and find_next, as the file list knows them.
inline constexpr int16_t search_found = 0;
inline constexpr int16_t search_file_not_found = 2;  // the directory holds no match
inline constexpr int16_t search_path_not_found = 3;  // the directory cannot be read
inline constexpr int16_t search_no_more_files = 18;

inline constexpr uint8_t attribute_read_only = 0x01;
inline constexpr uint8_t attribute_archive = 0x20;

struct FoundFile {
  std::string name;        // as the file system holds it, kept whole
  uint8_t attributes = 0;  // archive, plus read-only when the owner may not write
  uint32_t size = 0;       // bytes, limited to 0xFFFFFFFF
  uint16_t time = 0;       // MS-DOS: hours 15-11, minutes 10-5, seconds/2 4-0
  uint16_t date = 0;       // MS-DOS: years since 1980 15-9, month 8-5, day 4-0
};

// One search in progress: the matches of the first search, handed out in turn.
struct DirectorySearch {
  std::vector<FoundFile> matches;
  size_t next = 0;
};

// directory: "" for the current directory, otherwise a path ending in '/'
// (separators already turned into '/'), drive letters included as typed:
// "X:dir/" is the relative directory of that name. A directory that does not
// end in '/' (a drive alone, "X:") names nothing and gives
// search_path_not_found.
//
// name_pattern matches a name byte for byte, ASCII letters without regard to
// case; '*' matches any run of bytes (dots too, or none) and '?' exactly one
// byte. "*.*" matches every name, with or without a dot.
//
// Found are regular files (after following symbolic links) whose names do
// not begin with '.'; they come in ascending byte order. Dates are the
// modification time in the local time zone, clamped to 1980-01-01 00:00:00
// and 2107-12-31 23:59:58.
//
// Returns search_found and fills found with the first match, else
// search_file_not_found or search_path_not_found.
int16_t find_first(DirectorySearch& search, std::string_view directory,
                   std::string_view name_pattern, FoundFile& found);
// Returns search_found and the next match, or search_no_more_files.
int16_t find_next(DirectorySearch& search, FoundFile& found);

// The wildcard rule of find_first, for one name.
bool name_matches(std::string_view name_pattern, std::string_view name);

// A modification time (seconds since the epoch) as MS-DOS date and time in
// the local time zone, clamped to the range the format holds.
void dos_date_time(int64_t seconds, uint16_t& date, uint16_t& time);
