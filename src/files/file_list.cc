#include "files/file_list.h"

#include <utility>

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

// Exchanges a and i whenever greater(a, i): for each a, every later entry in turn.
template <typename Greater>
void exchange_sort(FileTable& table, Greater greater) {
  for (int a = 0; a + 1 < table.count; ++a) {
    for (int i = a + 1; i < table.count; ++i) {
      if (greater(table.entries[a], table.entries[i])) swap_entries(table, a, i);
    }
  }
}

// The slot holding prefix, a new slot for it, or -1 when all 16 are taken.
int prefix_slot(DirPrefixTable& table, const std::string& prefix) {
  for (int i = 0; i < table.count; ++i) {
    if (table.prefixes[i] == prefix) return i;
  }
  if (table.count >= max_dir_prefixes) return -1;
  table.prefixes[table.count] = prefix;
  return table.count++;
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
  list.files.count = 0;
  list.prefixes.count = 0;
  list.directories = DirectoryCache{};
}

PatternResult add_file_pattern(FileList& list, std::string_view pattern) {
  const PathParts parts = split_path(pattern, list.utf8_paths);
  const std::string prefix = parts.drive + parts.directory;
  if (prefix.size() > max_prefix_length) return PatternResult::failed;
  const int slot = prefix_slot(list.prefixes, prefix);
  if (slot < 0) return PatternResult::failed;

  const std::string_view name_pattern = pattern.substr(prefix.size());
  DirectorySearch search;
  FoundFile found;
  int16_t result = find_first(list.directories, search, search_form(prefix, list.utf8_paths),
                              name_pattern, found);
  if (result != search_found) return PatternResult::failed;
  while (result == search_found) {
    FileTable& table = list.files;
    if (table.count >= max_files) return PatternResult::failed;
    // The base name is the whole name before its extension: on POSIX a name
    // may hold '\' or an "X:", which must not drop out of the sort key.
    FileEntry& entry = table.entries[table.count];
    entry.extension = split_path(found.name, list.utf8_paths).extension;
    entry.base_name = found.name.substr(0, found.name.size() - entry.extension.size());
    entry.name = found.name;
    entry.dir_prefix = static_cast<int16_t>(slot);
    entry.attributes = found.attributes;
    entry.size = found.size;
    entry.time = found.time;
    entry.date = found.date;
    ++table.count;
    result = find_next(search, found);
  }
  return PatternResult::added;  // the search's end: no more files
}

void sort_by_name(FileTable& table) {
  exchange_sort(table, [](const FileEntry& a, const FileEntry& b) {
    // std::string compares bytes as unsigned char; a name that begins a
    // longer one is the smaller.
    return a.name > b.name;
  });
}

void sort_by_extension(FileTable& table) {
  exchange_sort(table, [](const FileEntry& a, const FileEntry& b) {
    if (a.extension != b.extension) return a.extension > b.extension;
    return a.base_name > b.base_name;
  });
}

void swap_entries(FileTable& table, int a, int b) {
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
