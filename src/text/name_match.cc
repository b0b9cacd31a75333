/*
 * Keeps names back to back in one string and finds those a pattern selects. A pattern with
 * wildcards is tried on each name that is not hidden; one without goes through a hash table of the
 * folded names. That table is built at the first such lookup, which is why select_names takes the
 * list non-const, and adding a name drops it. Both ways collect indexes, which are then sorted by
 * name.
 */
#include "text/name_match.h"

#include <algorithm>

namespace {

unsigned char fold(unsigned char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 32) : byte;
}

bool same_folded(char a, char b) {
  return fold(static_cast<unsigned char>(a)) == fold(static_cast<unsigned char>(b));
}

// Folds as folded_equal does, so names that compare equal start probing at the same slot.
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

void make_folded_slots(NameList& list) {
  const size_t count = list.starts.size();
  // A power of two, so that a mask wraps the slot, and above count, so that an empty slot ends
  // each probe. Five names give 8 slots, no names give 1.
  size_t size = 1;
  while (size < count + count / 2 + 1) size <<= 1;  // filled at most two thirds
  list.folded_slots.assign(size, 0);
  const size_t mask = size - 1;
  for (uint32_t i = 0; i < count; ++i) {
    size_t slot = folded_hash(name_at(list, i)) & mask;
    while (list.folded_slots[slot] != 0) slot = (slot + 1) & mask;
    list.folded_slots[slot] = i + 1;
  }
}

// Every name equal to name_pattern with letters folded, in no order.
void look_up(NameList& list, std::string_view name_pattern, std::vector<uint32_t>& selected) {
  if (list.folded_slots.empty()) make_folded_slots(list);
  const size_t mask = list.folded_slots.size() - 1;
  // Goes on after a match, since names differing only in case share the chain; an empty slot ends
  // it.
  for (size_t slot = folded_hash(name_pattern) & mask; list.folded_slots[slot] != 0;
       slot = (slot + 1) & mask) {
    const uint32_t i = list.folded_slots[slot] - 1;
    if (folded_equal(name_pattern, name_at(list, i))) selected.push_back(i);
  }
}

}  // namespace

void add_name(NameList& list, std::string_view name) {
  list.starts.push_back(static_cast<uint32_t>(list.names.size()));
  list.names.append(name);
  list.names.push_back('\0');
  // The slots no longer cover every name; look_up rebuilds them when empty.
  list.folded_slots.clear();
}

std::string_view name_at(const NameList& list, uint32_t i) {
  const size_t start = list.starts[i];
  const size_t stop = i + 1 < list.starts.size() ? list.starts[i + 1] : list.names.size();
  return std::string_view(list.names).substr(start, stop - start - 1);  // without its NUL
}

bool has_wildcard(std::string_view name_pattern) {
  return name_pattern.find_first_of("*?") != std::string_view::npos;
}

bool is_hidden_name(std::string_view name) { return !name.empty() && name[0] == '.'; }

bool name_matches(std::string_view name_pattern, std::string_view name) {
  if (name_pattern == "*.*") return true;
  // Greedy matching with one backtrack point: the last '*' seen.
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t star_n = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, or a '*' in the name would use up the wildcard.
    if (p < name_pattern.size() && name_pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < name_pattern.size() &&
               (name_pattern[p] == '?' || same_folded(name_pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // The last '*' takes one byte more and the rest of the pattern starts over. "*ab" on "aab":
      // 'b' fails at n = 1, so p returns to 1 with n = 1, and "ab" then matches.
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < name_pattern.size() && name_pattern[p] == '*') ++p;
  return p == name_pattern.size();
}

void select_names(NameList& list, std::string_view name_pattern, std::vector<uint32_t>& selected) {
  selected.clear();
  if (has_wildcard(name_pattern)) {
    for (uint32_t i = 0; i < name_count(list); ++i) {
      const std::string_view name = name_at(list, i);
      if (!is_hidden_name(name) && name_matches(name_pattern, name)) selected.push_back(i);
    }
  } else {
    look_up(list, name_pattern, selected);
  }
  // Byte order as strcmp gives it, whatever the locale and the file system.
  std::sort(selected.begin(), selected.end(),
            [&list](uint32_t a, uint32_t b) { return name_at(list, a) < name_at(list, b); });
}

bool wildcard_matches_hidden_name(const NameList& list, std::string_view name_pattern) {
  if (!has_wildcard(name_pattern)) return false;
  for (uint32_t i = 0; i < name_count(list); ++i) {
    const std::string_view name = name_at(list, i);
    if (is_hidden_name(name) && name_matches(name_pattern, name)) return true;
  }
  return false;
}
