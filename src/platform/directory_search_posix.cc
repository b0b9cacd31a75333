/*
 * Serves searches from directory listings kept in memory. listing_for finds or reads a listing,
 * find_first has select_names gather the indices of matching names, and find_next walks those
 * indices, passing over whatever facts_of says is no regular file. Facts are filled per name on
 * first need and kept in the listing, so searches sharing a cache share them too.
 * explain_failed_search goes through the same listing and facts, so its answer agrees with the
 * search that failed.
 */
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "platform/directory_search.h"
#include "text/dos_date.h"

namespace {

// The directory's size is about the bytes its names take, or more; memory
// reserved and not used is never touched.
void read_names(DirectoryListing& listing, DIR* dir, off_t directory_size) {
  // Only a hint: a size of 0, which the caller passes for a directory it could not identify, or
  // one of 1 GiB and up skips the reservation, and the buffer grows as names are added.
  if (directory_size > 0 && directory_size < (off_t{1} << 30)) {
    listing.names.names.reserve(static_cast<size_t>(directory_size));
  }
  while (const dirent* item = readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name.empty() || name == "." || name == "..") continue;
    add_name(listing.names, name);
  }
}

// The listing of directory, read now unless the cache holds it (under this
// path or another one to the same directory).
DirectoryListing& listing_for(DirectoryCache& cache, std::string_view directory) {
  // Paths are compared as typed, so "" and "./" get separate entries here; the device and inode
  // check below brings both to one listing.
  for (const auto& [path, known] : cache.by_path) {
    if (path == directory) return *known;
  }
  auto listing = std::make_unique<DirectoryListing>();
  listing->path = directory.empty() ? std::string("./") : std::string(directory);
  // The listing stays at this address when its unique_ptr moves into the cache and when that
  // vector grows, so the pointers in by_path and in running searches stay good.
  DirectoryListing* result = listing.get();
  DIR* const dir = opendir(listing->path.c_str());
  listing->error = dir == nullptr ? errno : 0;
  // A directory that cannot be read for want of memory is no missing one.
  if (listing->error == ENOMEM) throw std::bad_alloc();
  if (dir != nullptr) {
    struct stat info {};
    // Inode 0 counts as no identity: such a directory is never matched with another and is read
    // under each new path.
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
    // When another path already led here, the names are not read again and the fresh listing is
    // dropped on return.
    if (result == listing.get()) {
      listing->readable = true;
      read_names(*listing, dir, identified ? info.st_size : 0);
    }
    closedir(dir);
  }
  // An unreadable directory is stored as well, so later searches through this cache get the same
  // errno without another opendir.
  if (result == listing.get()) cache.listings.push_back(std::move(listing));
  cache.by_path.emplace_back(std::string(directory), result);
  return *result;
}

NameFacts::Kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return NameFacts::Kind::regular_file;
  if (S_ISDIR(mode)) return NameFacts::Kind::directory;
  if (S_ISFIFO(mode)) return NameFacts::Kind::fifo;
  if (S_ISSOCK(mode)) return NameFacts::Kind::socket;
  return NameFacts::Kind::device;
}

// What the file system says of name i, asked once.
const NameFacts& facts_of(DirectoryListing& listing, uint32_t i) {
  // A new entry starts as unreachable with error 0 and is filled in below. Rehashing does not move
  // map elements, so the returned reference survives later insertions.
  const auto [known, first_time] = listing.facts.try_emplace(i);
  NameFacts& facts = known->second;
  if (!first_time) return facts;
  // Plain joining works because the path ends in '/': callers turn away other directories, and ""
  // was stored as "./".
  const std::string path = listing.path + std::string(name_at(listing.names, i));
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    facts.error = errno;
    if (facts.error == ENOMEM) throw std::bad_alloc();  // no memory, not a name to pass over
    // stat follows links and lstat does not, so this tells a link that leads nowhere from a name
    // that fails by itself; error keeps the errno of stat.
    struct stat link {};
    facts.kind = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)
                     ? NameFacts::Kind::broken_link
                     : NameFacts::Kind::unreachable;
    return facts;
  }
  facts.kind = kind_of(info.st_mode);
  if (facts.kind != NameFacts::Kind::regular_file) return facts;
  facts.attributes = attribute_archive;
  if ((info.st_mode & S_IWUSR) == 0) facts.attributes |= attribute_read_only;
  // Without the limit the cast would wrap: a 5 GiB file would show as 1 GiB.
  facts.size = info.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
  dos_date_time(static_cast<int64_t>(info.st_mtime), facts.date, facts.time);
  return facts;
}

SearchFailure::Kind failure_for(NameFacts::Kind kind) {
  switch (kind) {
    case NameFacts::Kind::directory:
      return SearchFailure::Kind::names_a_directory;
    case NameFacts::Kind::fifo:
      return SearchFailure::Kind::names_a_fifo;
    case NameFacts::Kind::socket:
      return SearchFailure::Kind::names_a_socket;
    case NameFacts::Kind::broken_link:
      return SearchFailure::Kind::names_a_broken_link;
    case NameFacts::Kind::unreachable:
      return SearchFailure::Kind::names_something_unreachable;
    // A regular file does not get here after a failed search, since find_next would have returned
    // it; the case only completes the switch.
    case NameFacts::Kind::device:
    case NameFacts::Kind::regular_file:
      break;
  }
  return SearchFailure::Kind::names_a_device;
}

}  // namespace

void dos_date_time(int64_t seconds, uint16_t& date, uint16_t& time) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  const bool valid = localtime_r(&when, &local) != nullptr;
  pack_dos_date_time(local, valid, date, time);
}

FoundFile standard_input_file() {
  FoundFile found;
  found.name.assign(1, '-');
  found.attributes = attribute_archive;
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
    if ((info.st_mode & S_IWUSR) == 0) found.attributes |= attribute_read_only;
    found.size = info.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
    dos_date_time(static_cast<int64_t>(info.st_mtime), found.date, found.time);
  } else {
    dos_date_time(static_cast<int64_t>(std::time(nullptr)), found.date, found.time);
  }
  return found;
}

int16_t find_first(DirectoryCache& cache, DirectorySearch& search, std::string_view directory,
                   std::string_view name_pattern, FoundFile& found) {
  // Cleared before any return, so find_next after a failed find_first reports no more files
  // instead of resuming an older search.
  search.listing = nullptr;
  search.matches.clear();
  search.next = 0;
  if (!directory.empty() && directory.back() != '/') return search_path_not_found;
  DirectoryListing& listing = listing_for(cache, directory);
  if (!listing.readable) return search_path_not_found;
  search.listing = &listing;
  select_names(listing.names, name_pattern, search.matches);
  // Names that matched but are all of other kinds also end as search_file_not_found.
  return find_next(search, found) == search_found ? search_found : search_file_not_found;
}

int16_t find_first(DirectorySearch& search, std::string_view directory,
                   std::string_view name_pattern, FoundFile& found) {
  // This frees the previous listing while search.listing may still point to it; the call below
  // resets that pointer before anything reads it.
  search.own_cache = std::make_unique<DirectoryCache>();
  return find_first(*search.own_cache, search, directory, name_pattern, found);
}

int16_t find_next(DirectorySearch& search, FoundFile& found) {
  while (search.listing != nullptr && search.next < search.matches.size()) {
    const uint32_t i = search.matches[search.next++];
    const NameFacts& facts = facts_of(*search.listing, i);
    if (facts.kind != NameFacts::Kind::regular_file) continue;
    found.name = std::string(name_at(search.listing->names, i));
    found.attributes = facts.attributes;
    found.size = facts.size;
    found.time = facts.time;
    found.date = facts.date;
    return search_found;
  }
  return search_no_more_files;
}

SearchFailure explain_failed_search(DirectoryCache& cache, std::string_view directory,
                                    std::string_view name_pattern) {
  SearchFailure failure;
  if (!directory.empty() && directory.back() != '/') {
    failure.kind = SearchFailure::Kind::no_directory;
    return failure;
  }
  DirectoryListing& listing = listing_for(cache, directory);
  if (!listing.readable) {
    failure.kind = SearchFailure::Kind::directory_unreadable;
    failure.error = listing.error;
    return failure;
  }
  std::vector<uint32_t> selected;
  select_names(listing.names, name_pattern, selected);
  if (selected.empty()) {
    failure.kind = wildcard_matches_hidden_name(listing.names, name_pattern)
                       ? SearchFailure::Kind::only_hidden_names
                       : SearchFailure::Kind::nothing_matches;
    return failure;
  }
  // The failed search has already looked at every selected name, so none of them is a regular
  // file.
  if (has_wildcard(name_pattern)) {
    failure.kind = SearchFailure::Kind::only_other_kinds;
    return failure;
  }
  // Case is ignored, so "a" may select both "A" and "a"; only the first is explained.
  const NameFacts& facts = facts_of(listing, selected.front());
  failure.kind = failure_for(facts.kind);
  failure.error = facts.error;
  return failure;
}
