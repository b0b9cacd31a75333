// The names of one directory and the rule that selects them for a name
// pattern: byte by byte with ASCII letters folded, '*' and '?' as
// wildcards, and names beginning with '.' (hidden ones) only by their exact
// name. No system here: platform/directory_search reads the names and asks
// the file system about the ones selected.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Names in the order they were added, kept in one string.
struct NameList {
  std::string names;             // every name, each followed by a NUL
  std::vector<uint32_t> starts;  // where each name begins in names
  // Open addressing over the names with ASCII letters folded, made for the
  // first pattern without wildcards: a slot holds name index + 1, 0 is empty.
  std::vector<uint32_t> folded_slots;
};

void add_name(NameList& list, std::string_view name);
std::string_view name_at(const NameList& list, uint32_t i);
inline uint32_t name_count(const NameList& list) {
  return static_cast<uint32_t>(list.starts.size());
}

// Whether the pattern holds '*' or '?'. One without matches exactly the
// names that equal it with ASCII letters folded.
bool has_wildcard(std::string_view name_pattern);
// A name beginning with '.': no wildcard pattern selects it.
bool is_hidden_name(std::string_view name);

// The wildcard rule for one name, hidden or not: '*' matches any run of
// bytes (dots too, or none), '?' exactly one byte, every other byte itself
// with ASCII letters compared without regard to case. "*.*" matches every
// name, with or without a dot.
bool name_matches(std::string_view name_pattern, std::string_view name);

// The indexes of the names the pattern selects, in ascending byte order of
// the names (as strcmp orders them). A pattern with wildcards selects the
// names it matches that are not hidden; one without selects the names equal
// to it with letters folded, hidden ones included.
void select_names(NameList& list, std::string_view name_pattern, std::vector<uint32_t>& selected);

// Whether the pattern has wildcards and matches a hidden name, which it
// never selects: what a user who typed ".b*" needs to be told.
bool wildcard_matches_hidden_name(const NameList& list, std::string_view name_pattern);
