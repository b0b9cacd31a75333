/*
 * Feeds resolve_job_settings from tables of job attributes, printer defaults and standard
 * settings, and compares what comes back. A row's two maps are wrapped by lookup_in and passed as
 * the lookups for the job and the printer, while the standard settings go in as they stand. Rows
 * of the first table must resolve to a preset and an exact, ordered option list; rows of the
 * second must end in a problem text and the option it refuses. The last test takes a finished
 * JobSettings on to the argument list for formprnt.
 */
#include "job_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Values = std::map<std::string, AttributeValue>;

// The lookup keeps a reference to the map, so the map has to outlive it; here it belongs to a
// table row that lasts for the whole test. An absent name gives nullopt, which keeps "not set"
// apart from a set 0 or false.
AttributeLookup lookup_in(const Values& values) {
  return [&values](const std::string& name) -> std::optional<AttributeValue> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Values travel as strings whatever their syntax. The last member is the number of values: the
// two_values row passes "1,2" with 2 and is refused.
AttributeValue integer(int value) { return {AttributeValue::Syntax::integer, std::to_string(value), 1}; }
AttributeValue boolean(bool value) { return {AttributeValue::Syntax::boolean, value ? "true" : "false", 1}; }
AttributeValue keyword(const char* value) { return {AttributeValue::Syntax::keyword, value, 1}; }
// Text may stand for an integer or a boolean: "2" and "true" resolve like their typed forms, while
// "2x" is refused as not an integer.
AttributeValue text(const char* value) { return {AttributeValue::Syntax::text, value, 1}; }

// Every option a job without attributes gets, after the preset.
const std::vector<std::string> plain_options = {"-T8", "-H1", "-C1", "-A4T", "-1"};

// The preset is compared apart from the options, so no -G is expected among them.
struct SettingsCase {
  const char* name;
  Values job;
  Values defaults;
  StandardSettings standard;
  int preset;
  std::vector<std::string> options;
};

TEST(JobSettings, AttributesBecomeFormprntOptions) {
  // Options come in one fixed order, whatever order a row names its attributes in. A 0 for columns
  // or character size adds no option, so with preset 6 there is no -R or -I, and the landscape
  // preset shows as -A4Y. The third standard value is the orientation: 4 gives -B4Y, 3 gives -PT
  // even over landscape preset 7, 5 gives -A5Y, and 7 with preset 0 gives -A4T.
  const SettingsCase cases[] = {
      {"nothing_set", {}, {}, {}, 0, plain_options},
      {"two_columns_line_numbers",
       {{"formprnt-columns", integer(2)}, {"formprnt-line-numbers", boolean(true)}},
       {},
       {},
       0,
       {"-R2", "-T8", "-H1", "-N", "-C1", "-A4T", "-1"}},
      {"every_layout_number",
       {{"formprnt-columns", integer(3)},
        {"formprnt-tiers", integer(2)},
        {"formprnt-characters-per-line", integer(80)},
        {"formprnt-lines-per-tier", integer(60)},
        {"formprnt-character-size", integer(70)},
        {"formprnt-tab-size", integer(4)}},
       {},
       {},
       0,
       {"-R3", "-L2", "-X80", "-Y60", "-I70", "-T4", "-H1", "-C1", "-A4T", "-1"}},
      {"zero_keeps_the_preset",
       {{"formprnt-preset", integer(6)}, {"formprnt-columns", integer(0)},
        {"formprnt-character-size", integer(0)}},
       {},
       {},
       6,
       {"-T8", "-H1", "-C1", "-A4Y", "-1"}},
      {"every_switch",
       {{"formprnt-header-mode", keyword("title")},
        {"formprnt-no-title", boolean(true)},
        {"formprnt-drop-control-characters", boolean(true)},
        {"formprnt-ignore-page-skip", boolean(true)},
        {"formprnt-ignore-c-break", boolean(true)},
        {"formprnt-ignore-form-feed", boolean(true)}},
       {},
       {},
       0,
       {"-T8", "-H0", "-U", "-Z", "-FA", "-FC", "-FF", "-C1", "-A4T", "-1"}},
      {"printer_defaults_where_the_job_is_silent",
       {{"formprnt-columns", integer(2)}},
       {{"formprnt-columns", integer(4)}, {"formprnt-line-numbers", boolean(true)}},
       {},
       0,
       {"-R2", "-T8", "-H1", "-N", "-C1", "-A4T", "-1"}},
      {"form_text_values", {{"formprnt-tiers", text("2")}, {"formprnt-line-numbers", text("true")}},
       {}, {}, 0, {"-L2", "-T8", "-H1", "-N", "-C1", "-A4T", "-1"}},
      {"standard_attributes",
       {},
       {},
       {3, "jis_b4_257x364mm", 4, "manual"},
       0,
       {"-T8", "-H1", "-C3", "-B4Y", "-M"}},
      {"postcard_portrait_over_a_landscape_preset_tray_2",
       {{"formprnt-preset", integer(7)}},
       {},
       {1, "jpn_hagaki_100x148mm", 3, "tray-2"},
       7,
       {"-T8", "-H1", "-C1", "-PT", "-2"}},
      {"auto_source_is_hopper_1", {}, {}, {1, "iso_a4_210x297mm", 7, "auto"}, 0, plain_options},
      {"reverse_orientations_as_plain_ones", {}, {}, {1, "iso_a5_148x210mm", 5, "tray-1"}, 0,
       {"-T8", "-H1", "-C1", "-A5Y", "-1"}},
  };
  // An empty problem is the sign of success, so it is checked along with the results.
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const JobSettings settings = resolve_job_settings(lookup_in(c.job), lookup_in(c.defaults), c.standard);
    EXPECT_EQ(settings.problem, "");
    EXPECT_EQ(settings.preset, c.preset);
    EXPECT_EQ(settings.options, c.options);
  }
}

// refused_option is the option the value would have become, such as -R11 for 11 columns. It is
// empty where the value is of the wrong kind, comes more than once or is an unknown word.
struct ProblemCase {
  const char* name;
  Values job;
  Values defaults;
  StandardSettings standard;
  const char* problem;
  const char* refused_option;
};

TEST(JobSettings, BadValuesAreNamedWithTheAttribute) {
  // A value from the printer's defaults is reported with "-default" after its name, so 301 lines
  // there reads formprnt-lines-per-tier-default 301, and the user can tell which of the two places
  // to correct.
  const ProblemCase cases[] = {
      {"columns_above_range", {{"formprnt-columns", integer(11)}}, {}, {},
       "formprnt-columns 11: not in 0-10", "-R11"},
      {"tiers_negative", {{"formprnt-tiers", integer(-1)}}, {}, {}, "formprnt-tiers -1: not in 0-5",
       "-L-1"},
      {"preset_ten", {{"formprnt-preset", integer(10)}}, {}, {}, "formprnt-preset 10: not in 0-9",
       "-G10"},
      {"size_not_in_the_list", {{"formprnt-character-size", integer(55)}}, {}, {},
       "formprnt-character-size 55: not one of 0, 35, 45, 50, 60, 70, 90, 105, 120, 140, 180, 210, 240",
       "-I55"},
      {"tab_size_zero", {{"formprnt-tab-size", integer(0)}}, {}, {}, "formprnt-tab-size 0: not in 1-99",
       "-T0"},
      {"integer_as_a_word", {{"formprnt-columns", keyword("two")}}, {}, {},
       "formprnt-columns two: not an integer", ""},
      {"text_with_a_sign_and_digits", {{"formprnt-columns", text("2x")}}, {}, {},
       "formprnt-columns 2x: not an integer", ""},
      {"two_values", {{"formprnt-columns", {AttributeValue::Syntax::integer, "1,2", 2}}}, {}, {},
       "formprnt-columns 1,2: one value only", ""},
      {"unknown_header_mode", {{"formprnt-header-mode", keyword("none")}}, {}, {},
       "formprnt-header-mode none: not one of banner, title", ""},
      {"boolean_as_a_number", {{"formprnt-line-numbers", integer(1)}}, {}, {},
       "formprnt-line-numbers 1: not true or false", ""},
      {"bad_printer_default", {}, {{"formprnt-lines-per-tier", integer(301)}}, {},
       "formprnt-lines-per-tier-default 301: not in 0-300", "-Y301"},
      {"copies_zero", {}, {}, {0, "iso_a4_210x297mm", 7, "tray-1"}, "copies 0: not in 1-999", "-C0"},
      {"letter_paper", {}, {}, {1, "na_letter_8.5x11in", 7, "tray-1"},
       "media na_letter_8.5x11in: not one of the printer's sizes", ""},
      {"unknown_tray", {}, {}, {1, "iso_a4_210x297mm", 7, "tray-3"},
       "media-source tray-3: not one of tray-1, tray-2, manual", ""},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.name);
    const JobSettings settings = resolve_job_settings(lookup_in(c.job), lookup_in(c.defaults), c.standard);
    EXPECT_EQ(settings.problem, c.problem);
    EXPECT_EQ(settings.refused_option, c.refused_option);
  }
}

// The preset becomes the function word P4, and "--" stands before the names, so a file called -N
// is not read as the line number option. The pattern a*.c is passed on unexpanded.
TEST(JobSettings, FileNamesFollowTheEndOfTheOptions) {
  JobSettings settings;
  settings.preset = 4;
  settings.options = {"-R2"};
  EXPECT_EQ(formprnt_print_arguments(settings, {"-N", "a*.c"}),
            (std::vector<std::string>{"P4", "-E", "-S0", "-R2", "--", "-N", "a*.c"}));
}

}  // namespace
