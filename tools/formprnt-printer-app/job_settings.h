// The FORMPRNT job attributes of the printer application: their names,
// kinds and ranges, the values a job ends up with (the job's own, else the
// printer's default), and the formprnt options they become. Nothing here
// knows PAPPL: the attributes arrive as AttributeValue, so the tests drive
// every rule in-process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class AttributeKind { integer_range, integer_list, keyword, boolean };

struct VendorAttribute {
  const char* name;           // the IPP attribute, "formprnt-columns"
  AttributeKind kind;
  int low = 0, high = 0;      // integer_range
  std::vector<int> integers;  // integer_list
  std::vector<const char*> keywords;  // keyword
  int default_integer = 0;            // integer kinds, and the index of the default keyword
  bool default_boolean = false;
};

// Every FORMPRNT attribute, in the order the web page shows them.
const std::vector<VendorAttribute>& formprnt_attributes();
const VendorAttribute* find_attribute(std::string_view name);

// One value as it came from IPP or a form: its syntax and its text.
struct AttributeValue {
  enum class Syntax { integer, boolean, keyword, text, other } syntax = Syntax::text;
  std::string text;  // "11", "true", "banner"
  int count = 1;     // values in the attribute; every FORMPRNT attribute takes one
};

// Where the values come from: the job's attribute, else the printer's
// xxx-default, else the built-in default.
using AttributeLookup = std::function<std::optional<AttributeValue>(const std::string& name)>;

// The standard job attributes the layout needs, as PAPPL resolved them.
struct StandardSettings {
  int copies = 1;
  std::string media = "iso_a4_210x297mm";  // PWG media size name
  int orientation = 7;                      // orientation-requested: 3, 4, 5, 6, or 7 (none)
  std::string source = "tray-1";            // media-source
};

struct JobSettings {
  // Options for formprnt after the function word: every value checked,
  // written by the application itself ("-R2", "-A4Y").
  std::vector<std::string> options;
  int preset = 0;
  // Empty when every value is good; otherwise the attribute and value at
  // fault and what is wrong with it: "formprnt-columns 11: not in 0-10".
  std::string problem;
  // The option formprnt itself would refuse for that value ("-R11"), so its
  // own reason can be asked for; empty where none can be written.
  std::string refused_option;
};

// formprnt's ten presets as its L screen lists them (character size in
// tenths of a point, columns, tiers, A4 landscape or portrait): the web page
// shows them, and a preset's orientation stands where a job asks for none.
// The end-to-end tests hold them to formprnt's own printouts.
struct PresetRow {
  int char_size;
  int columns;
  int tiers;
  bool landscape;
};
const PresetRow& preset_row(int preset);

// The media size names and sources the printer offers.
struct MediaName {
  const char* pwg;
  const char* option;  // formprnt's paper letter and digit: "A4", "P"
};
const std::vector<MediaName>& supported_media();
const std::vector<const char*>& supported_sources();

// Checks every value and builds the options. The first bad value found
// (FORMPRNT attributes in table order, then the standard ones) is the
// problem; the options are then incomplete and must not be used.
JobSettings resolve_job_settings(const AttributeLookup& job, const AttributeLookup& defaults,
                                 const StandardSettings& standard);

// The formprnt arguments for printing the files: the function word with the
// preset, -E (this machine has no printer set-up command), the options, "--"
// and the file names, which therefore are never read as options.
std::vector<std::string> formprnt_print_arguments(const JobSettings& settings,
                                                  const std::vector<std::string>& files);
