#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/directory_search.h"

namespace {

unsigned char fold(unsigned char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 32) : byte;
}

bool same_folded(char a, char b) {
  return fold(static_cast<unsigned char>(a)) == fold(static_cast<unsigned char>(b));
}

// Packs a broken-down local time; the caller has clamped it to 1980..2107.
void pack(const std::tm& t, uint16_t& date, uint16_t& time) {
  date = static_cast<uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

}  // namespace

bool name_matches(std::string_view name_pattern, std::string_view name) {
  if (name_pattern == "*.*") return true;
  // Greedy matching with one backtrack point: the last '*' seen.
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t star_n = 0;
  while (n < name.size()) {
    if (p < name_pattern.size() && name_pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < name_pattern.size() &&
               (name_pattern[p] == '?' || same_folded(name_pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < name_pattern.size() && name_pattern[p] == '*') ++p;
  return p == name_pattern.size();
}

void dos_date_time(int64_t seconds, uint16_t& date, uint16_t& time) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm t{};
  if (localtime_r(&when, &t) == nullptr || t.tm_year < 80) {
    t = std::tm{};
    t.tm_year = 80;
    t.tm_mday = 1;
  } else if (t.tm_year > 207) {
    t = std::tm{};
    t.tm_year = 207;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 58;
  }
  pack(t, date, time);
}

int16_t find_first(DirectorySearch& search, std::string_view directory,
                   std::string_view name_pattern, FoundFile& found) {
  search.matches.clear();
  search.next = 0;
  if (!directory.empty() && directory.back() != '/') return search_path_not_found;
  const std::string dir_path = directory.empty() ? std::string("./") : std::string(directory);
  DIR* dir = opendir(dir_path.c_str());
  if (dir == nullptr) return search_path_not_found;
  while (const dirent* item = readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name.empty() || name[0] == '.' || !name_matches(name_pattern, name)) continue;
    const std::string path = dir_path + std::string(name);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    FoundFile file;
    file.name = std::string(name);
    file.attributes = attribute_archive;
    if ((info.st_mode & S_IWUSR) == 0) file.attributes |= attribute_read_only;
    file.size = info.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
    dos_date_time(static_cast<int64_t>(info.st_mtime), file.date, file.time);
    search.matches.push_back(std::move(file));
  }
  closedir(dir);
  // Byte order as strcmp gives it, whatever the locale and the file system.
  std::sort(search.matches.begin(), search.matches.end(),
            [](const FoundFile& a, const FoundFile& b) {
              return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
            });
  if (search.matches.empty()) return search_file_not_found;
  return find_next(search, found);
}

int16_t find_next(DirectorySearch& search, FoundFile& found) {
  if (search.next >= search.matches.size()) return search_no_more_files;
  found = search.matches[search.next++];
  return search_found;
}
