/*
 * Turns the argument list into a CommandLine and returns the first problem as text, or an empty
 * string. parse_command_line looks each option up in the options table, finds its value and hands
 * both to apply, which checks the value and stores it; an argument that is no option becomes the
 * stream path. Page lists go on to parse_page_list, and PageSelection answers from the ranges it
 * stores. Fields are set as arguments are read, so after an error the earlier ones stay set.
 */
#include "command_line.h"

#include <algorithm>
#include <cstdlib>

#include "png_pattern.h"

namespace {

struct Option {
  const char* long_name;  // without "--"
  char short_name;        // 0 when there is none
  bool takes_value;
};
// Lookup compares whole names and keeps the last match, so the order is free but names and letters
// have to stay unique. An entry without a branch in apply would be accepted and do nothing.
constexpr Option options[] = {
    {"output", 'o', true},  {"png", 0, true},        {"dpi", 0, true},     {"font", 0, true},
    {"font-file", 0, true}, {"plain-box", 0, false}, {"glyphs", 0, false}, {"copies", 0, false},
    {"help", 'h', false},   {"version", 'V', false}, {"pages", 0, true},   {"jobs", 'j', true},
    {"mono", 0, false},
};

// A whole number from 1 to limit written with digits only, or 0.
long whole_number(const std::string& text, long limit) {
  // Ten characters at most, leading zeros included, bound the value to 9999999999, which a 64-bit
  // long holds.
  if (text.empty() || text.size() > 10) return 0;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value <= limit ? value : 0;
}

constexpr long page_number_limit = 999999999;
constexpr int jobs_limit = 1024;

std::string apply(const Option& option, const std::string& value, CommandLine& line) {
  const std::string name = option.long_name;
  if (name == "output") {
    line.output_path = value;
  } else if (name == "png") {
    if (value == "-") return "--png wants a file name pattern, not -: PNG files need a name each";
    const std::string problem = check_png_pattern(value);
    if (!problem.empty()) return problem;
    line.png_pattern = value;
  } else if (name == "dpi") {
    char* end = nullptr;
    const long dpi = std::strtol(value.c_str(), &end, 10);
    // Trailing text, as in 300x, leaves end on the x; a number too large for long comes back
    // clamped and fails the range test.
    if (value.empty() || *end != '\0' || dpi < 1 || dpi > 1200) {
      return "--dpi wants a whole number from 1 to 1200, not '" + value + "'";
    }
    line.dpi = static_cast<int>(dpi);
  } else if (name == "font") {
    if (value.empty()) return "--font wants a family name";
    line.font_family = value;
  } else if (name == "font-file") {
    if (value.empty()) return "--font-file wants a file name";
    line.font_file = value;
  } else if (name == "plain-box") {
    line.plain_box = true;
  } else if (name == "glyphs") {
    line.glyphs = true;
  } else if (name == "copies") {
    line.copies = true;
  } else if (name == "mono") {
    line.mono = true;
  } else if (name == "pages") {
    return parse_page_list(value, line.pages);
  } else if (name == "jobs") {
    const long jobs = whole_number(value, jobs_limit);
    if (jobs == 0) {
      return "--jobs wants a whole number from 1 to " + std::to_string(jobs_limit) + ", not '" +
             value + "'";
    }
    line.jobs = static_cast<int>(jobs);
  } else if (name == "help") {
    line.help = true;
  } else if (name == "version") {
    line.version = true;
  }
  return "";
}

}  // namespace

std::string parse_command_line(const std::vector<std::string>& args, CommandLine& line) {
  bool options_end = false;
  bool have_stream = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const Option* option = nullptr;
    std::string value;
    // Kept apart from value, which may be given but empty: --font= must reach the check in apply
    // and not swallow the next argument.
    bool value_given = false;
    if (!options_end && arg == "--") {
      options_end = true;
      continue;
    }
    if (!options_end && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      const std::size_t equals = arg.find('=');
      // For --dpi=200 equals is 5, so three characters from position 2 give dpi; without an equals
      // sign, npos takes the rest.
      const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
      for (const Option& candidate : options) {
        if (name == candidate.long_name) option = &candidate;
      }
      if (option == nullptr) return "unknown option '" + arg + "'";
      if (equals != std::string::npos) {
        if (!option->takes_value) return "option '--" + name + "' takes no value";
        value = arg.substr(equals + 1);
        value_given = true;
      }
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      for (const Option& candidate : options) {
        if (candidate.short_name != 0 && arg[1] == candidate.short_name) option = &candidate;
      }
      if (option == nullptr) return "unknown option '" + arg + "'";
      // What follows the letter is the value, so -oout.pdf gives out.pdf. Flags cannot be grouped:
      // -hV is refused, not read as two options.
      if (arg.size() > 2) {
        if (!option->takes_value) return "unknown option '" + arg + "'";
        value = arg.substr(2);
        value_given = true;
      }
    } else {
      // A lone - also arrives here, being too short for either option form, as does everything
      // after the first --.
      if (have_stream) return "only one stream can be read, not also '" + arg + "'";
      line.stream_path = arg;
      have_stream = true;
      continue;
    }
    if (option->takes_value && !value_given) {
      if (i + 1 >= args.size()) return "option '" + arg + "' needs a value";
      // The next argument is taken whatever it looks like, so -o --help names --help as the
      // output. Advancing i keeps the loop from reading it again.
      value = args[++i];
    }
    const std::string problem = apply(*option, value, line);
    if (!problem.empty()) return problem;
  }
  return "";
}

// Ranges may overlap or come in any order, since one match is enough. open_end is -1, so it needs
// its own test: no page number would pass the comparison with last.
bool PageSelection::contains(long page) const {
  if (ranges.empty()) return true;
  for (const PageRange& range : ranges) {
    if (page >= range.first && (range.last == open_end || page <= range.last)) return true;
  }
  return false;
}

// For 1-3,7 this is 7, and for 5- it is 5. With an open range the result is therefore no upper
// bound on the pages wanted.
long PageSelection::highest() const {
  long highest = 0;
  for (const PageRange& range : ranges) {
    highest = std::max(highest, range.last == open_end ? range.first : range.last);
  }
  return highest;
}

std::string parse_page_list(const std::string& list, PageSelection& pages) {
  const std::string problem =
      "--pages wants page numbers and ranges such as 1-3,7 or 5-, not '" + list + "'";
  pages.ranges.clear();
  std::size_t start = 0;
  // With <=, an empty list or one ending in a comma still yields an empty item, which whole_number
  // turns into 0 and the check below refuses. After the last item comma equals the size, so start
  // passes it and the loop ends.
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    PageRange range;
    range.first = whole_number(item.substr(0, dash), page_number_limit);
    if (dash == std::string::npos) {
      range.last = range.first;
    } else if (dash + 1 == item.size()) {
      range.last = open_end;
    } else {
      range.last = whole_number(item.substr(dash + 1), page_number_limit);
      // Catches 3-1, and also 5-x and 1-3-5, whose second part is no number and gives 0.
      if (range.last < range.first) return problem;
    }
    // An open range passes, as open_end is not 0; -5 fails, with nothing before its dash.
    if (range.first == 0 || range.last == 0) return problem;
    pages.ranges.push_back(range);
    start = comma + 1;
  }
  return "";
}

// Names, limits and defaults are repeated here by hand and have to follow the options table and
// apply. The text contains %d, so it must not be used as a printf format.
std::string usage_text() {
  return "Usage: prn2pdf [OPTION]... [STREAM]\n"
         "Render a page printer byte stream (the prn file) as PDF or PNG pages.\n"
         "With no STREAM, or when STREAM is -, read standard input.\n"
         "\n"
         "  -o, --output=FILE   write the PDF to FILE (- for standard output);\n"
         "                      default STREAM.pdf, or standard output for standard input\n"
         "      --png=PATTERN   write every page as a PNG file named by PATTERN, whose %d\n"
         "                      (or %03d) is the page number, e.g. page-%03d.png;\n"
         "                      no PDF then unless -o is given\n"
         "      --dpi=N         PNG resolution in pixels per inch (1-1200, default 100)\n"
         "      --mono          PNG pages of black and white dots (1 bit a pixel), as a\n"
         "                      bilevel printer puts them on paper; default 16 greys\n"
         "      --font=FAMILY   draw with the fontconfig family FAMILY (default IPAGothic)\n"
         "      --font-file=PATH  draw with the font in PATH\n"
         "      --plain-box     draw the box characters as glyphs, not as joined rules\n"
         "      --copies        print every page as often as the stream's copies setting\n"
         "      --glyphs        list the pages and every placed character as text\n"
         "                      instead of drawing them\n"
         "      --pages=LIST    only the pages in LIST, e.g. 1-3,7 or 5- (to the end)\n"
         "  -j, --jobs=N        draw PNG pages on N threads (default: one for each\n"
         "                      processor this process may use)\n"
         "  -h, --help          show this help and exit\n"
         "  -V, --version       show the version and exit\n"
         "\n"
         "A summary line (pages, and characters outside the print area, automatic\n"
         "page ends, unknown sequences, characters printed over an equal one, tab\n"
         "stop lists cut at the sheet's edge and characters without a glyph when\n"
         "there were any) goes to standard output, or to standard error when the\n"
         "PDF does. No output is written over the stream, the font file or another\n"
         "output.\n"
         "Exit status: 0 when the pages were written, 1 on a bad command line, a\n"
         "missing font, an unreadable stream, an unwritable output or summary, or\n"
         "when memory runs out.\n";
}
