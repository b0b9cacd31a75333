#include "files/file_list.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "files/exchange_sort.h"
#include "text/format_bytes.h"
#include "text/shift_jis.h"
#include "text/utf8_check.h"

namespace {

bool is_separator(char byte) { return byte == '\\' || byte == '/'; }

// Whether a Shift-JIS lead byte takes the byte after it into its character.
// Not in UTF-8 text (utf8_paths and the path valid UTF-8): no byte of a UTF-8
// character is a separator or a dot, so each of them counts.
bool pairs_shift_jis(std::string_view path, bool utf8_paths) {
  return !(utf8_paths && is_valid_utf8(path));
}

// The path with each '\' separator turned into '/', the second bytes of
// Shift-JIS double-byte characters left alone.
std::string search_form(std::string_view path, bool utf8_paths) {
  const bool pairs = pairs_shift_jis(path, utf8_paths);
  std::string result(path);
  for (size_t i = 0; i < result.size(); ++i) {
    if (pairs && is_lead_byte(static_cast<unsigned char>(result[i]))) {
      ++i;
    } else if (result[i] == '\\') {
      result[i] = '/';
    }
  }
  return result;
}

// Puts the table in the order the exchange procedure gives (exchange_sort.h):
// ranks from a stable sort by key, then the entries moved to their places.
template <typename Less>
void exchange_sort(FileTable& table, Less less) {
  const std::size_t n = static_cast<std::size_t>(table.count);
  std::vector<uint32_t> by_key(n);
  for (std::size_t i = 0; i < n; ++i) by_key[i] = static_cast<uint32_t>(i);
  std::stable_sort(by_key.begin(), by_key.end(), [&table, &less](uint32_t a, uint32_t b) {
    return less(table.entries[a], table.entries[b]);
  });
  std::vector<uint32_t> ranks(n);
  uint32_t rank = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (j > 0 && less(table.entries[by_key[j - 1]], table.entries[by_key[j]])) ++rank;
    ranks[by_key[j]] = rank;
  }
  const std::vector<uint32_t> order = exchange_order(ranks);
  std::vector<FileEntry> sorted;
  sorted.reserve(n);
  for (const uint32_t i : order) sorted.push_back(std::move(table.entries[i]));
  table.entries = std::move(sorted);
}

// The slot holding prefix, or a new one for it.
int32_t prefix_slot(DirPrefixTable& table, const std::string& prefix) {
  const auto [slot, added] = table.slot_of.try_emplace(prefix, table.count);
  if (added) {
    table.prefixes.push_back(prefix);
    ++table.count;
  }
  return slot->second;
}

// The search of one pattern: its prefix as typed and as searched.
struct PatternSearch {
  std::string prefix;
  std::string directory;  // the prefix with '\' separators as '/'
  std::string_view name_pattern;
};

PatternSearch pattern_search(const FileList& list, std::string_view pattern) {
  const PathParts parts = split_path(pattern, list.utf8_paths);
  PatternSearch search;
  search.prefix = parts.drive + parts.directory;
  search.directory = search_form(search.prefix, list.utf8_paths);
  search.name_pattern = pattern.substr(search.prefix.size());
  return search;
}

PatternResult add_matches(FileList& list, std::string_view pattern) {
  const PatternSearch pattern_parts = pattern_search(list, pattern);
  if (pattern_parts.prefix.size() > max_prefix_length) return PatternResult::failed;
  DirectorySearch search;
  FoundFile found;
  int16_t result = find_first(list.directories, search, pattern_parts.directory,
                              pattern_parts.name_pattern, found);
  if (result != search_found) return PatternResult::failed;
  const int32_t slot = prefix_slot(list.prefixes, pattern_parts.prefix);
  FileTable& table = list.files;
  while (result == search_found) {
    // The base name is the whole name before its extension: on POSIX a name
    // may hold '\' or an "X:", which must not drop out of the sort key.
    FileEntry entry;
    entry.extension = split_path(found.name, list.utf8_paths).extension;
    entry.base_name = found.name.substr(0, found.name.size() - entry.extension.size());
    entry.name = found.name;
    entry.dir_prefix = slot;
    entry.attributes = found.attributes;
    entry.size = found.size;
    entry.time = found.time;
    entry.date = found.date;
    table.entries.push_back(std::move(entry));
    ++table.count;
    result = find_next(search, found);
  }
  return PatternResult::added;  // the search's end: no more files
}

}  // namespace

PathParts split_path(std::string_view path, bool utf8_paths) {
  const bool pairs = pairs_shift_jis(path, utf8_paths);
  PathParts parts;
  size_t start = 0;
  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = std::string(path.substr(0, 2));
    start = 2;
  }
  size_t name_start = start;
  size_t last_dot = std::string_view::npos;
  for (size_t i = start; i < path.size(); ++i) {
    if (pairs && is_lead_byte(static_cast<unsigned char>(path[i]))) {
      ++i;  // the second byte goes with it
    } else if (is_separator(path[i])) {
      name_start = i + 1;
    } else if (path[i] == '.') {
      last_dot = i;
    }
  }
  parts.directory = std::string(path.substr(start, name_start - start));
  const std::string_view name = path.substr(name_start);
  if (last_dot != std::string_view::npos && last_dot >= name_start) {
    parts.base_name = std::string(path.substr(name_start, last_dot - name_start));
    parts.extension = std::string(path.substr(last_dot));
  } else {
    parts.base_name = std::string(name);
  }
  return parts;
}

void reset_file_list(FileList& list) {
  list.files = FileTable{};
  list.prefixes = DirPrefixTable{};
  list.directories = DirectoryCache{};
}

PatternResult add_file_pattern(FileList& list, std::string_view pattern) {
  return add_matches(list, pattern);
}

PatternResult add_standard_input(FileList& list) {
  const FoundFile found = standard_input_file();
  FileEntry entry;
  entry.name = found.name;
  entry.base_name = found.name;
  entry.dir_prefix = prefix_slot(list.prefixes, std::string());
  entry.attributes = found.attributes;
  entry.size = found.size;
  entry.time = found.time;
  entry.date = found.date;
  entry.standard_input = true;
  list.files.entries.push_back(std::move(entry));
  ++list.files.count;
  return PatternResult::added;
}

std::string no_match_reason(FileList& list, std::string_view pattern) {
  const PatternSearch parts = pattern_search(list, pattern);
  std::string reason(pattern);
  if (parts.prefix.size() > max_prefix_length) {
    return reason + ": its drive and directory are longer than 255 bytes";
  }
  const SearchFailure failure =
      explain_failed_search(list.directories, parts.directory, parts.name_pattern);
  const std::string directory = parts.prefix;
  switch (failure.kind) {
    case SearchFailure::Kind::no_directory:
      return reason + ": a drive without a directory names no file here";
    case SearchFailure::Kind::directory_unreadable:
      return reason + ": cannot read the directory " + (directory.empty() ? "." : directory) +
             ": " + std::strerror(failure.error);
    case SearchFailure::Kind::nothing_matches:
      return reason + (has_wildcard(parts.name_pattern) ? ": no file matches" : ": no such file");
    case SearchFailure::Kind::only_hidden_names:
      return reason +
             ": matches only names beginning with '.', which a wildcard never matches; "
             "give such a name in full";
    case SearchFailure::Kind::only_other_kinds:
      return reason + ": matches no regular file";
    case SearchFailure::Kind::names_a_directory:
      return reason + ": is a directory";
    case SearchFailure::Kind::names_a_fifo:
      return reason + ": is a FIFO, not a regular file";
    case SearchFailure::Kind::names_a_device:
      return reason + ": is a device, not a regular file";
    case SearchFailure::Kind::names_a_socket:
      return reason + ": is a socket, not a regular file";
    case SearchFailure::Kind::names_a_broken_link:
      return reason + ": is a symbolic link to nothing";
    case SearchFailure::Kind::names_something_unreachable:
      return reason + ": " + std::strerror(failure.error);
  }
  return reason + ": no such file";
}

void sort_by_name(FileTable& table) {
  exchange_sort(table, [](const FileEntry& a, const FileEntry& b) {
    // std::string compares bytes as unsigned char; a name that begins a
    // longer one is the smaller.
    return a.name < b.name;
  });
}

void sort_by_extension(FileTable& table) {
  exchange_sort(table, [](const FileEntry& a, const FileEntry& b) {
    if (a.extension != b.extension) return a.extension < b.extension;
    return a.base_name < b.base_name;
  });
}

void swap_entries(FileTable& table, int32_t a, int32_t b) {
  FileEntry held = std::move(table.entries[a]);
  table.entries[a] = std::move(table.entries[b]);
  table.entries[b] = std::move(held);
}

std::string build_path(const FileList& list, int i) {
  const FileEntry& entry = list.files.entries[i];
  return list.prefixes.prefixes[entry.dir_prefix] + entry.name;
}

std::string build_open_path(const FileList& list, int i) {
  const FileEntry& entry = list.files.entries[i];
  return search_form(list.prefixes.prefixes[entry.dir_prefix], list.utf8_paths) + entry.name;
}

std::string format_file_date(const FileTable& table, int i) {
  const FileEntry& entry = table.entries[i];
  // Every field has at most two digits, so the text is always 14 characters.
  return format_bytes("%02d-%02d-%02d %02d:%02d", (80 + (entry.date >> 9)) % 100,
                      (entry.date >> 5) & 0x0F, entry.date & 0x1F, entry.time >> 11,
                      (entry.time >> 5) & 0x3F);
}
