// The file list: patterns from the command line expanded into a table of at
// most 256 files under at most 16 distinct directory prefixes, sorted by
// name or extension, with each file's path and date text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int max_files = 256;
inline constexpr int max_dir_prefixes = 16;

struct FileEntry {
  std::string name;       // as the directory search returned it, up to 255 bytes
  std::string base_name;  // name before its extension
  std::string extension;  // from the last dot of the name, dot included; may be empty
  int16_t dir_prefix = 0; // index into DirPrefixTable::prefixes
  uint8_t attributes = 0;
  uint32_t size = 0;
  uint16_t time = 0;      // MS-DOS: hours 15-11, minutes 10-5, seconds/2 4-0
  uint16_t date = 0;      // MS-DOS: years since 1980 15-9, month 8-5, day 4-0
};

struct FileTable {
  std::array<FileEntry, max_files> entries;
  int16_t count = 0;
};

struct DirPrefixTable {
  std::array<std::string, max_dir_prefixes> prefixes;  // drive and directory as typed
  int16_t count = 0;
};

struct FileList {
  FileTable files;
  DirPrefixTable prefixes;
  bool utf8_paths = false;  // split valid UTF-8 paths as UTF-8 (UTF-8 locale)
};
