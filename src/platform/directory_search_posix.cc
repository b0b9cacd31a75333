#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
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

// A pattern without '*' and '?' matches exactly the names that equal it
// with ASCII letters folded: those are looked up, not matched one by one.
bool has_wildcard(std::string_view name_pattern) {
  return name_pattern.find_first_of("*?") != std::string_view::npos;
}

uint32_t folded_hash(std::string_view text) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (char byte : text) hash = (hash ^ fold(static_cast<unsigned char>(byte))) * 16777619u;
  return hash;
}

bool folded_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same_folded(a[i], b[i])) return false;
  }
  return true;
}

std::string_view name_at(const DirectoryListing& listing, uint32_t i) {
  const size_t start = listing.starts[i];
  const size_t stop = i + 1 < listing.starts.size() ? listing.starts[i + 1] : listing.names.size();
  return std::string_view(listing.names).substr(start, stop - start - 1);  // without its NUL
}

void make_folded_slots(DirectoryListing& listing) {
  const size_t count = listing.starts.size();
  size_t size = 1;
  while (size < count + count / 2 + 1) size <<= 1;  // filled at most two thirds
  listing.folded_slots.assign(size, 0);
  const size_t mask = size - 1;
  for (uint32_t i = 0; i < count; ++i) {
    size_t slot = folded_hash(name_at(listing, i)) & mask;
    while (listing.folded_slots[slot] != 0) slot = (slot + 1) & mask;
    listing.folded_slots[slot] = i + 1;
  }
}

// Every name equal to name_pattern with letters folded, in no order.
void look_up(DirectoryListing& listing, std::string_view name_pattern,
             std::vector<uint32_t>& matches) {
  if (listing.folded_slots.empty()) make_folded_slots(listing);
  const size_t mask = listing.folded_slots.size() - 1;
  for (size_t slot = folded_hash(name_pattern) & mask; listing.folded_slots[slot] != 0;
       slot = (slot + 1) & mask) {
    const uint32_t i = listing.folded_slots[slot] - 1;
    if (folded_equal(name_pattern, name_at(listing, i))) matches.push_back(i);
  }
}

// The directory's size is about the bytes its names take, or more; memory
// reserved and not used is never touched.
void read_names(DirectoryListing& listing, DIR* dir, off_t directory_size) {
  if (directory_size > 0 && directory_size < (off_t{1} << 30)) {
    listing.names.reserve(static_cast<size_t>(directory_size));
  }
  while (const dirent* item = readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name.empty() || name[0] == '.') continue;  // hidden, and "." and ".."
    listing.starts.push_back(static_cast<uint32_t>(listing.names.size()));
    listing.names.append(name);
    listing.names.push_back('\0');
  }
}

// The listing of directory, read now unless the cache holds it (under this
// path or another one to the same directory).
DirectoryListing& listing_for(DirectoryCache& cache, std::string_view directory) {
  for (const auto& [path, known] : cache.by_path) {
    if (path == directory) return *known;
  }
  auto listing = std::make_unique<DirectoryListing>();
  listing->path = directory.empty() ? std::string("./") : std::string(directory);
  DirectoryListing* result = listing.get();
  DIR* const dir = opendir(listing->path.c_str());
  // A directory that cannot be read for want of memory is no missing one.
  if (dir == nullptr && errno == ENOMEM) throw std::bad_alloc();
  if (dir != nullptr) {
    struct stat info {};
    const bool identified = fstat(dirfd(dir), &info) == 0 && info.st_ino != 0;
    if (identified) {
      for (const auto& known : cache.listings) {
        if (known->readable && known->device == info.st_dev && known->inode == info.st_ino) {
          result = known.get();
          break;
        }
      }
      listing->device = info.st_dev;
      listing->inode = info.st_ino;
    }
    if (result == listing.get()) {
      listing->readable = true;
      read_names(*listing, dir, identified ? info.st_size : 0);
    }
    closedir(dir);
  }
  if (result == listing.get()) cache.listings.push_back(std::move(listing));
  cache.by_path.emplace_back(std::string(directory), result);
  return *result;
}

// What the file system says of name i, asked once.
const NameFacts& facts_of(DirectoryListing& listing, uint32_t i) {
  const auto [known, first_time] = listing.facts.try_emplace(i);
  NameFacts& facts = known->second;
  if (!first_time) return facts;
  const std::string path = listing.path + std::string(name_at(listing, i));
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOMEM) throw std::bad_alloc();  // no memory, not a name to pass over
    return facts;  // other
  }
  if (!S_ISREG(info.st_mode)) return facts;  // other
  facts.kind = NameFacts::Kind::regular_file;
  facts.attributes = attribute_archive;
  if ((info.st_mode & S_IWUSR) == 0) facts.attributes |= attribute_read_only;
  facts.size = info.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
  dos_date_time(static_cast<int64_t>(info.st_mtime), facts.date, facts.time);
  return facts;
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

int16_t find_first(DirectoryCache& cache, DirectorySearch& search, std::string_view directory,
                   std::string_view name_pattern, FoundFile& found) {
  search.listing = nullptr;
  search.matches.clear();
  search.next = 0;
  if (!directory.empty() && directory.back() != '/') return search_path_not_found;
  DirectoryListing& listing = listing_for(cache, directory);
  if (!listing.readable) return search_path_not_found;
  search.listing = &listing;
  if (has_wildcard(name_pattern)) {
    for (uint32_t i = 0; i < listing.starts.size(); ++i) {
      if (name_matches(name_pattern, name_at(listing, i))) search.matches.push_back(i);
    }
  } else {
    look_up(listing, name_pattern, search.matches);
  }
  // Byte order as strcmp gives it, whatever the locale and the file system.
  std::sort(search.matches.begin(), search.matches.end(), [&listing](uint32_t a, uint32_t b) {
    return name_at(listing, a) < name_at(listing, b);
  });
  return find_next(search, found) == search_found ? search_found : search_file_not_found;
}

int16_t find_first(DirectorySearch& search, std::string_view directory,
                   std::string_view name_pattern, FoundFile& found) {
  search.own_cache = std::make_unique<DirectoryCache>();
  return find_first(*search.own_cache, search, directory, name_pattern, found);
}

int16_t find_next(DirectorySearch& search, FoundFile& found) {
  while (search.listing != nullptr && search.next < search.matches.size()) {
    const uint32_t i = search.matches[search.next++];
    const NameFacts& facts = facts_of(*search.listing, i);
    if (facts.kind != NameFacts::Kind::regular_file) continue;
    found.name = std::string(name_at(*search.listing, i));
    found.attributes = facts.attributes;
    found.size = facts.size;
    found.time = facts.time;
    found.date = facts.date;
    return search_found;
  }
  return search_no_more_files;
}
