/*
 * Turns the attributes of a job into checked command-line options for formprnt.
 * resolve_job_settings walks attribute_table, takes each value from the job, the printer's
 * defaults or the table, checks it and finds its option in option_forms; copies, media,
 * orientation and source follow. The walk comes first because the orientation can depend on the
 * preset it finds. formprnt_print_arguments then sets the options between the function word and
 * the file names, and needs settings whose problem is empty. The tables are constant, so
 * references and pointers into them stay valid.
 */
#include "job_settings.h"

#include <algorithm>
#include <charconv>

namespace {

// A value of 0 for the columns, tiers and character size means "as the
// preset has it"; 0 characters per line or lines per tier fill the cell,
// which is also what every preset does.
const std::vector<VendorAttribute> attribute_table = {
    {"formprnt-preset", AttributeKind::integer_range, 0, 9, {}, {}, 0},
    {"formprnt-columns", AttributeKind::integer_range, 0, 10, {}, {}, 0},
    {"formprnt-tiers", AttributeKind::integer_range, 0, 5, {}, {}, 0},
    {"formprnt-characters-per-line", AttributeKind::integer_range, 0, 600, {}, {}, 0},
    {"formprnt-lines-per-tier", AttributeKind::integer_range, 0, 300, {}, {}, 0},
    {"formprnt-character-size",
     AttributeKind::integer_list,
     0,
     0,
     {0, 35, 45, 50, 60, 70, 90, 105, 120, 140, 180, 210, 240},
     {},
     0},
    {"formprnt-tab-size", AttributeKind::integer_range, 1, 99, {}, {}, 8},
    {"formprnt-header-mode", AttributeKind::keyword, 0, 0, {}, {"banner", "title"}, 0},
    {"formprnt-line-numbers", AttributeKind::boolean, 0, 0, {}, {}, 0, false},
    {"formprnt-no-title", AttributeKind::boolean, 0, 0, {}, {}, 0, false},
    {"formprnt-drop-control-characters", AttributeKind::boolean, 0, 0, {}, {}, 0, false},
    {"formprnt-ignore-page-skip", AttributeKind::boolean, 0, 0, {}, {}, 0, false},
    {"formprnt-ignore-c-break", AttributeKind::boolean, 0, 0, {}, {}, 0, false},
    {"formprnt-ignore-form-feed", AttributeKind::boolean, 0, 0, {}, {}, 0, false},
};

// The option each attribute becomes, by name; integers append their value.
struct OptionForm {
  const char* name;
  const char* option;
  // Needed because 0 passes the range check but stands for "not set": columns 0 writes no option,
  // while columns 2 writes "-R2".
  bool skip_zero;  // 0 leaves the preset's value
};
// The preset and the header mode are not here, as resolve_job_settings handles both by name. An
// attribute added to attribute_table without a row here or a case there would be checked and then
// silently have no effect.
constexpr OptionForm option_forms[] = {
    {"formprnt-columns", "-R", true},
    {"formprnt-tiers", "-L", true},
    {"formprnt-characters-per-line", "-X", true},
    {"formprnt-lines-per-tier", "-Y", true},
    {"formprnt-character-size", "-I", true},
    {"formprnt-tab-size", "-T", false},
    {"formprnt-line-numbers", "-N", false},
    {"formprnt-no-title", "-U", false},
    {"formprnt-drop-control-characters", "-Z", false},
    {"formprnt-ignore-page-skip", "-FA", false},
    {"formprnt-ignore-c-break", "-FC", false},
    {"formprnt-ignore-form-feed", "-FF", false},
};

// Indexed by the preset number, so the row order is the numbering and the size must cover the
// range of "formprnt-preset", 0 to 9.
constexpr PresetRow preset_rows[10] = {
    {105, 1, 1, false}, {120, 1, 1, false}, {90, 1, 1, false}, {70, 1, 1, false},
    {50, 2, 2, false},  {35, 3, 3, false},  {70, 2, 1, true},  {60, 3, 1, true},
    {35, 3, 2, true},   {35, 5, 2, true},
};

const std::vector<MediaName> media_table = {
    {"iso_a4_210x297mm", "A4"}, {"iso_a5_148x210mm", "A5"}, {"jis_b4_257x364mm", "B4"},
    {"jis_b5_182x257mm", "B5"}, {"jpn_hagaki_100x148mm", "P"},
};
// -1, -2 and -M, in this order.
const std::vector<const char*> source_table = {"tray-1", "tray-2", "manual"};
// Runs parallel to source_table: the index found there picks the option here, so both must change
// together.
constexpr const char* source_options[] = {"-1", "-2", "-M"};

// Takes the whole text or nothing: "12x" and "+5" give nullopt, "-5" gives -5 and "007" gives 7.
// With at most 9 characters the largest value is 999999999, which fits an int.
std::optional<int> parse_integer(std::string_view text) {
  int value = 0;
  if (text.empty() || text.size() > 9) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The permitted values as the error message shows them: "0-10" for a range, "0, 35, 45" and so on
// for a list.
std::string range_text(const VendorAttribute& attribute) {
  if (attribute.kind == AttributeKind::integer_range) {
    return std::to_string(attribute.low) + "-" + std::to_string(attribute.high);
  }
  std::string text;
  for (int value : attribute.integers) text += (text.empty() ? "" : ", ") + std::to_string(value);
  return text;
}

// The value of one attribute as text the options are made of, or the problem.
struct Checked {
  std::string value;    // the integer in decimal, "true"/"false", or the keyword
  std::string problem;  // "not in 0-10", ...
};

// An empty problem means the value is good. An integer outside its range comes back with both
// members set, value "11" and problem "not in 0-10", so the caller can still build the option
// formprnt would refuse; the other failures leave value empty.
Checked check_value(const VendorAttribute& attribute, const AttributeValue& value) {
  if (value.count != 1) return {"", "one value only"};
  switch (attribute.kind) {
    case AttributeKind::integer_range:
    case AttributeKind::integer_list: {
      // Text is accepted beside integers because a form field carries its number as text; a
      // keyword or boolean is refused even if it looks like a number.
      const std::optional<int> number =
          value.syntax == AttributeValue::Syntax::integer || value.syntax == AttributeValue::Syntax::text
              ? parse_integer(value.text)
              : std::nullopt;
      if (!number) return {"", "not an integer"};
      const bool in_range = attribute.kind == AttributeKind::integer_range
                                ? *number >= attribute.low && *number <= attribute.high
                                : std::find(attribute.integers.begin(), attribute.integers.end(),
                                            *number) != attribute.integers.end();
      if (!in_range) {
        return {std::to_string(*number),
                (attribute.kind == AttributeKind::integer_range ? "not in " : "not one of ") +
                    range_text(attribute)};
      }
      // Written anew from the parsed number, so the option gets plain decimal digits: "007"
      // becomes "7".
      return {std::to_string(*number), ""};
    }
    case AttributeKind::keyword:
      for (const char* keyword : attribute.keywords) {
        if (value.text == keyword) return {value.text, ""};
      }
      return {"", "not one of " + [&] {
                std::string list;
                for (const char* keyword : attribute.keywords)
                  list += (list.empty() ? "" : ", ") + std::string(keyword);
                return list;
              }()};
    case AttributeKind::boolean:
      if (value.text == "true" || value.text == "false") return {value.text, ""};
      return {"", "not true or false"};
  }
  return {"", "unknown"};
}

// Gives the default in the same text form as check_value, so both go through the same code
// afterwards. It is not checked against the range, so the table itself must hold valid defaults.
std::string builtin_default(const VendorAttribute& attribute) {
  switch (attribute.kind) {
    case AttributeKind::integer_range:
    case AttributeKind::integer_list:
      return std::to_string(attribute.default_integer);
    case AttributeKind::keyword:
      // For a keyword the default is an index: 0 for the header mode picks "banner".
      return attribute.keywords[static_cast<size_t>(attribute.default_integer)];
    case AttributeKind::boolean:
      return attribute.default_boolean ? "true" : "false";
  }
  return "";
}

// The option formprnt would be given for a bad integer, so that its own
// reason can be shown beside ours.
std::string refused_option_for(const VendorAttribute& attribute, const std::string& number) {
  if (attribute.name == std::string_view("formprnt-preset")) return "-G" + number;
  for (const OptionForm& form : option_forms) {
    if (form.name == std::string_view(attribute.name)) return form.option + number;
  }
  return "";
}

}  // namespace

const std::vector<VendorAttribute>& formprnt_attributes() { return attribute_table; }

const VendorAttribute* find_attribute(std::string_view name) {
  for (const VendorAttribute& attribute : attribute_table) {
    if (name == attribute.name) return &attribute;
  }
  return nullptr;
}

// There is no range check, so preset must be 0 to 9, as it is in settings that resolved without a
// problem.
const PresetRow& preset_row(int preset) { return preset_rows[preset]; }

const std::vector<MediaName>& supported_media() { return media_table; }
const std::vector<const char*>& supported_sources() { return source_table; }

// Stops at the first problem. With no attributes set and the default StandardSettings, the options
// come out as "-T8", "-H1", "-C1", "-A4T", "-1": the zeros and the false booleans write nothing.
JobSettings resolve_job_settings(const AttributeLookup& job, const AttributeLookup& defaults,
                                 const StandardSettings& standard) {
  JobSettings settings;
  for (const VendorAttribute& attribute : attribute_table) {
    std::optional<AttributeValue> value = job(attribute.name);
    std::string where = attribute.name;
    // The default is asked for only when the job has no value. A bad default fails the job just as
    // a bad job value does, and the "-default" suffix tells the user which of the two to correct.
    if (!value) {
      value = defaults(attribute.name);
      where += "-default";
    }
    std::string text = builtin_default(attribute);
    if (value) {
      const Checked checked = check_value(attribute, *value);
      if (!checked.problem.empty()) {
        settings.problem = where + " " + (value->text.empty() ? "''" : value->text) + ": " +
                           checked.problem;
        // A value is present here only for an integer that parsed but is not allowed: columns 11
        // gives "-R11". Text such as "abc" leaves refused_option empty.
        if (!checked.value.empty())
          settings.refused_option = refused_option_for(attribute, checked.value);
        return settings;
      }
      text = checked.value;
    }
    if (attribute.name == std::string_view("formprnt-preset")) {
      // The dereference holds because text is either a number check_value has passed or the
      // table's own default.
      settings.preset = *parse_integer(text);
      continue;
    }
    if (attribute.name == std::string_view("formprnt-header-mode")) {
      settings.options.push_back(text == "title" ? "-H0" : "-H1");
      continue;
    }
    for (const OptionForm& form : option_forms) {
      if (form.name != std::string_view(attribute.name)) continue;
      if (attribute.kind == AttributeKind::boolean) {
        // A boolean is a bare switch: true adds the option, false adds nothing.
        if (text == "true") settings.options.push_back(form.option);
      } else if (!(form.skip_zero && text == "0")) {
        settings.options.push_back(form.option + text);
      }
    }
  }

  // Copies come as a plain int without a table row, so the range is checked here, and
  // refused_option is filled in by hand.
  if (standard.copies < 1 || standard.copies > 999) {
    settings.problem = "copies " + std::to_string(standard.copies) + ": not in 1-999";
    settings.refused_option = "-C" + std::to_string(standard.copies);
    return settings;
  }
  settings.options.push_back("-C" + std::to_string(standard.copies));

  const MediaName* media = nullptr;
  for (const MediaName& name : media_table) {
    // Compares the full PWG name, so a size of the same dimensions under another name is not
    // found.
    if (standard.media == name.pwg) media = &name;
  }
  if (!media) {
    settings.problem = "media " + standard.media + ": not one of the printer's sizes";
    return settings;
  }
  // orientation-requested: 3 portrait, 4 landscape, 5 reverse-landscape,
  // 6 reverse-portrait, 7 none (the preset's).
  bool landscape = preset_rows[settings.preset].landscape;
  // Reverse orientations are laid out like their plain ones. Preset 6 is landscape, so on A4
  // orientation 7 gives "-A4Y" and 3 gives "-A4T"; any other number also leaves the preset's
  // choice.
  if (standard.orientation == 3 || standard.orientation == 6) landscape = false;
  if (standard.orientation == 4 || standard.orientation == 5) landscape = true;
  settings.options.push_back(std::string("-") + media->option + (landscape ? "Y" : "T"));

  // "auto", which PAPPL offers beside the trays: formprnt's own choice, hopper 1.
  const std::string source = standard.source == "auto" ? "tray-1" : standard.source;
  // The source is the last check, so a match returns the finished settings and falling out of the
  // loop means the name is unknown.
  for (size_t i = 0; i < source_table.size(); ++i) {
    if (source == source_table[i]) {
      settings.options.push_back(source_options[i]);
      return settings;
    }
  }
  settings.problem = "media-source " + standard.source + ": not one of tray-1, tray-2, manual";
  return settings;
}

// With preset 0 and the options "-C1", "-A4T", "-1" for one file f this gives P0 -E -S0 -C1 -A4T
// -1 -- f. Each element is one argument, so spaces in file names need no quoting.
std::vector<std::string> formprnt_print_arguments(const JobSettings& settings,
                                                  const std::vector<std::string>& files) {
  // -S0: the files in the order they were given.
  std::string function = "P";
  function += std::to_string(settings.preset);
  std::vector<std::string> args{function, "-E", "-S0"};
  args.insert(args.end(), settings.options.begin(), settings.options.end());
  args.push_back("--");
  args.insert(args.end(), files.begin(), files.end());
  return args;
}
