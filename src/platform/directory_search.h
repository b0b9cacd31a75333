// The directory search the file list expands its patterns with: a first
// search over one directory with a name pattern, then next searches that
// return the remaining matches. Only normal files are found; which names
// match, their order and their dates are decided here. Each directory is
// read once per cache: later searches of it match the names from memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/name_match.h"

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

// What the file system said of one name, asked the first time a search
// selected it.
struct NameFacts {
  enum class Kind : uint8_t {
    regular_file,
    directory,
    fifo,
    device,
    socket,
    broken_link,  // a symbolic link whose target is not there
    unreachable,  // stat failed otherwise: error says why
  } kind = Kind::unreachable;
  int error = 0;  // errno of the failed stat, for unreachable
  uint8_t attributes = 0;
  uint32_t size = 0;
  uint16_t time = 0;
  uint16_t date = 0;
};

// One directory as it was read: every name but "." and ".." (hidden ones
// too, which only an exact name finds) in the order the file system gave
// them.
struct DirectoryListing {
  std::string path;       // as opened and as the names are looked up under; "./" for ""
  bool readable = false;  // false: it could not be opened, and has no names
  int error = 0;          // errno of the failed open, when not readable
  NameList names;
  std::unordered_map<uint32_t, NameFacts> facts;  // of the names a search selected, by index
  uint64_t device = 0;  // the directory's identity, for a second path to it
  uint64_t inode = 0;
};

// The directories read so far, for the whole of a run.
struct DirectoryCache {
  std::vector<std::pair<std::string, DirectoryListing*>> by_path;  // as searched
  std::vector<std::unique_ptr<DirectoryListing>> listings;
};

// One search in progress: the names that matched, in the order they are
// handed out; names that turn out not to be regular files are passed over.
struct DirectorySearch {
  DirectoryListing* listing = nullptr;
  std::vector<uint32_t> matches;
  size_t next = 0;
  std::unique_ptr<DirectoryCache> own_cache;  // for a search made without one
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
// Found are regular files (after following symbolic links); a name that
// begins with '.' only for a name pattern without wildcards. They come in
// ascending byte order. Dates are the
// modification time in the local time zone, clamped to 1980-01-01 00:00:00
// and 2107-12-31 23:59:58.
//
// The directory is read the first time cache is asked for it (by the path
// as given, or by another path to the same directory); every later search
// of it matches the names read then. A name's file is looked at once, when
// a search first matches it. The search refers to the cache, which must
// outlive it.
//
// Returns search_found and fills found with the first match, else
// search_file_not_found or search_path_not_found.
int16_t find_first(DirectoryCache& cache, DirectorySearch& search, std::string_view directory,
                   std::string_view name_pattern, FoundFile& found);
// The same with a cache of the search's own: the directory is read afresh.
int16_t find_first(DirectorySearch& search, std::string_view directory,
                   std::string_view name_pattern, FoundFile& found);
// Returns search_found and the next match, or search_no_more_files.
int16_t find_next(DirectorySearch& search, FoundFile& found);

// Why a search found nothing, told for a user to act on.
struct SearchFailure {
  enum class Kind : uint8_t {
    no_directory,        // a drive without a directory after it ("X:name")
    directory_unreadable,  // error says why
    nothing_matches,
    only_hidden_names,     // the wildcards match names beginning with '.' alone
    only_other_kinds,      // the names matched are no regular files
    names_a_directory,     // a name without wildcards, and what it is
    names_a_fifo,
    names_a_device,
    names_a_socket,
    names_a_broken_link,
    names_something_unreachable,  // error says why
  } kind = Kind::nothing_matches;
  int error = 0;
};
// For a find_first that did not return search_found, with the same
// arguments and cache: what the directory and the names held.
SearchFailure explain_failed_search(DirectoryCache& cache, std::string_view directory,
                                    std::string_view name_pattern);

// Standard input as a file of the list: the name "-", and, when it is a
// regular file, its size, attributes and modification time; otherwise the
// time now (the run's start) and no size.
FoundFile standard_input_file();

// A modification time (seconds since the epoch) as MS-DOS date and time in
// the local time zone, clamped to the range the format holds.
void dos_date_time(int64_t seconds, uint16_t& date, uint16_t& time);
