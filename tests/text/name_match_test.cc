/*
 * Checks how DOS wildcard patterns are matched against file names, first for one pattern and one
 * name at a time, then for selections from a list. The first test runs a table through
 * name_matches; the later ones fill a NameList, select from it and compare the names found, order
 * included.
 */
#include "text/name_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct MatchCase {
  const char* name;
  const char* pattern;
  const char* file;
  bool matches;
};
constexpr MatchCase match_cases[] = {
    {"exact", "MAIN.C", "MAIN.C", true},
    {"letters_fold_both_ways", "Main.c", "mAIN.C", true},
    {"star_matches_extension", "*.C", "main.c", true},
    {"star_needs_the_dot", "*.C", "MAKEFILE", false},
    {"star_does_not_stop_at_dots", "*.GZ", "a.tar.gz", true},
    {"star_matches_nothing", "MAIN*.C", "MAIN.C", true},
    {"star_star_matches_name_without_dot", "*.*", "MAKEFILE", true},
    {"star_alone_matches_dots", "*", "a.b.c", true},
    {"question_is_one_byte", "M?IN.C", "MAIN.C", true},
    {"question_is_not_zero_bytes", "M?IN.C", "MIN.C", false},
    {"question_is_not_two_bytes", "M?IN.C", "MAAIN.C", false},
    {"question_takes_half_a_double_byte_character", "?.TXT", "\x83\x5c.TXT", false},
    {"two_questions_take_a_double_byte_character", "??.TXT", "\x83\x5c.TXT", true},
    {"trailing_text_must_match", "*.C", "main.cc", false},
    {"star_backtracks", "A*BC", "ABCXBC", true},
    {"star_backtracks_and_fails", "A*BC", "ABCXB", false},
    {"pattern_longer_than_name", "AB", "A", false},
    {"digits_do_not_fold", "1", "!", false},
    {"other_bytes_are_exact", "\x83\x41", "\x83\x61", true},
    {"empty_pattern_matches_nothing", "", "A", false},
};

TEST(NameMatching, DosWildcardsWithAsciiFolding) {
  for (const MatchCase& c : match_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name_matches(c.pattern, c.file), c.matches);
  }
}

namespace {

NameList list_of(const std::vector<std::string>& names) {
  NameList list;
  for (const std::string& name : names) add_name(list, name);
  return list;
}

// Keeps the order in which select_names gives the indexes, so comparing the result checks the
// order too.
std::vector<std::string> selected_names(NameList& list, const std::string& pattern) {
  std::vector<uint32_t> selected;
  select_names(list, pattern, selected);
  std::vector<std::string> names;
  for (const uint32_t i : selected) names.emplace_back(name_at(list, i));
  return names;
}

}  // namespace

TEST(SelectNames, WildcardsPassOverHiddenNamesAndExactNamesFindThem) {
  NameList list = list_of({"b.c", ".bashrc", "A.C", "a.c", ".b.c", "main.h"});
  struct SelectCase {
    const char* pattern;
    std::vector<std::string> names;  // in byte order
  };
  // A wildcard passes over names that start with a dot even when the pattern spells the dot, so
  // .b* gives nothing. A.c has no wildcard but folds onto two names, and A.C comes first because
  // 0x41 sorts below 0x61.
  const SelectCase cases[] = {
      {"*.c", {"A.C", "a.c", "b.c"}},
      {"*", {"A.C", "a.c", "b.c", "main.h"}},
      {".b*", {}},
      {".*", {}},
      {".bashrc", {".bashrc"}},
      {".BASHRC", {".bashrc"}},
      {".b.c", {".b.c"}},
      {"A.c", {"A.C", "a.c"}},
      {"nothing", {}},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(selected_names(list, c.pattern), c.names);
  }
  // An empty selection does not say why it is empty; this call does. Both .b* and *rc fit .bashrc,
  // while *.h fits only main.h.
  EXPECT_TRUE(wildcard_matches_hidden_name(list, ".b*"));
  EXPECT_TRUE(wildcard_matches_hidden_name(list, "*rc"));
  EXPECT_FALSE(wildcard_matches_hidden_name(list, ".bashrc"));  // no wildcard: found, not hidden
  EXPECT_FALSE(wildcard_matches_hidden_name(list, "*.h"));
}

TEST(SelectNames, NamesAddedAfterAnExactLookupAreFoundToo) {
  NameList list = list_of({"one.txt"});
  EXPECT_EQ(selected_names(list, "ONE.TXT"), std::vector<std::string>{"one.txt"});
  // The list has been searched once by now, so the next lookup must not answer from a state that
  // knows one.txt alone.
  add_name(list, "two.txt");
  EXPECT_EQ(selected_names(list, "two.txt"), std::vector<std::string>{"two.txt"});
  EXPECT_EQ(name_count(list), 2u);
}
