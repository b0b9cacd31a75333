// Faults and extreme inputs through the built binary: printers that cannot
// be written or opened, files far beyond the usual sizes, the limits of the
// file list and the arguments, and set-up commands that misbehave. Each
// case compares the console bytes and the exit status exactly; the printer
// bytes exactly where they are short, else their structure: the set-up list
// in front, whole pages that end with a form feed, no cell longer than its
// column, and the text that comes back out of the cells.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace {

using test::sjis;

using test::bad_option_message;
using test::count_line;
using test::default_summary;
using test::final_line;
using test::mode_line;
using test::printer_open_failure;
using test::printing;
using test::setup_lines;
using test::title;
// Shift-JIS "■"
const std::string square = "\x81\xa1";

std::string repeated(std::string_view text, int times) {
  std::string out;
  out.reserve(text.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Directories "ソdir" (0x83 0x5C, a lead byte and a backslash) one inside
// the other for 10,000 bytes, then "*.TXT", written with backslashes.
const std::string long_backslashed_pattern = [] {
  std::string pattern;
  while (pattern.size() < 10000)
    pattern +=
        "\x83\x5c"
        "dir\\";
  return pattern + "*.TXT";
}();

std::string make_script(const test::TempDir& dir, std::string_view name, const std::string& body) {
  const std::string path = dir.write(name, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

// The set-up list a run with these options sends first: what M sends.
std::string setup_list(const std::vector<std::string>& options) {
  test::TempDir dir;
  std::vector<std::string> args{"M", "-E"};
  args.insert(args.end(), options.begin(), options.end());
  EXPECT_EQ(test::run_formprnt(dir, args).status, 0);
  return dir.read("prn");
}

// The grid of a page: columns and tiers of cell lines of at most cell_bytes.
struct Grid {
  int columns;
  int tiers;
  int cell_bytes;  // 2 * line_width
  int lines;       // lines per tier
};

struct Pages {
  int count = 0;
  std::vector<std::string> headings;         // the title line of each page, up to its CR
  std::vector<std::string_view> cell_lines;  // page by page, in the order of advance; views
                                             // into the printer bytes
};

std::string_view take_line(std::string_view& rest, bool& ok) {
  const std::size_t end = rest.find('\n');
  if (end == std::string_view::npos) {
    ok = false;
    return {};
  }
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return line;
}

// Reads pages of a titled, header mode 1 run: "\n", title, "\n", "\n", the
// rows of the tiers with the three rule lines between them, a form feed.
::testing::AssertionResult read_pages(std::string_view prn, const Grid& grid, Pages& pages) {
  const std::string separators = repeated("\t\x84\xa0", grid.columns - 1);
  const std::string rule = repeated("\x84\x9f", (grid.cell_bytes / 2 + 1) * grid.columns);
  while (!prn.empty()) {
    const int page = pages.count + 1;
    auto fail = [&](const char* what) {
      return ::testing::AssertionFailure() << "page " << page << ": " << what;
    };
    bool ok = true;
    if (prn[0] != '\n') return fail("no line feed at the start");
    prn.remove_prefix(1);
    const std::size_t cr = prn.find('\r');
    if (cr == std::string_view::npos || cr > prn.find('\n')) return fail("no title");
    pages.headings.emplace_back(prn.substr(0, cr));
    prn.remove_prefix(cr + 1);
    if (prn.substr(0, 2) != "\n\n") return fail("title not followed by two line feeds");
    prn.remove_prefix(2);
    std::vector<std::vector<std::string_view>> cells(static_cast<std::size_t>(grid.columns));
    for (int tier = 0; tier < grid.tiers; ++tier) {
      if (tier > 0) {
        if (take_line(prn, ok) != separators || take_line(prn, ok) != rule ||
            take_line(prn, ok) != separators) {
          return fail("tier rule");
        }
      }
      for (int line = 0; line < grid.lines; ++line) {
        std::string_view row = take_line(prn, ok);
        if (!ok) return fail("row without a line feed");
        if (row.substr(0, 2) != "  ") return fail("row without its lead-in");
        row.remove_prefix(2);
        for (int column = 0; column < grid.columns; ++column) {
          if (column > 0) {
            if (row.substr(0, 3) != "\t\x84\xa0") return fail("column separator");
            row.remove_prefix(3);
          }
          const std::string_view cell = row.substr(0, row.find('\t'));
          if (cell.size() > static_cast<std::size_t>(grid.cell_bytes)) {
            return fail("cell longer than its column");
          }
          for (const char byte : cell) {
            if (static_cast<unsigned char>(byte) < 0x20) return fail("control byte in a cell");
          }
          cells[static_cast<std::size_t>(column)].push_back(cell);
          row.remove_prefix(cell.size());
        }
        if (!row.empty()) return fail("more cells than columns");
      }
      for (auto& column : cells) {
        pages.cell_lines.insert(pages.cell_lines.end(), column.begin(), column.end());
        column.clear();
      }
    }
    if (prn.empty() || prn[0] != '\x0c') return fail("no form feed at the end");
    prn.remove_prefix(1);
    ++pages.count;
  }
  return ::testing::AssertionSuccess();
}

// The set-up list, then pages of the grid.
::testing::AssertionResult read_printer(const std::string& prn, const std::string& setup,
                                        const Grid& grid, Pages& pages) {
  if (prn.compare(0, setup.size(), setup) != 0) {
    return ::testing::AssertionFailure() << "no set-up list in front";
  }
  return read_pages(std::string_view(prn).substr(setup.size()), grid, pages);
}

std::string joined(const std::vector<std::string_view>& lines, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < lines.size(); ++i) text += lines[i];
  return text;
}

const Grid default_grid{1, 1, 92, 70};

// A run whose console bytes, status and printer bytes are all known.
struct FaultCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  // Prepares the directory and the environment; returns the expected
  // console bytes and sets the expected printer bytes ("" for none).
  std::function<std::string(const test::TempDir&, test::RunOptions&, std::string& prn)> prepare;
  // Files of the directory that the run must leave byte for byte as they were.
  std::vector<std::string> kept = {};
  // The expected standard error, for the folder of the run ("" for none).
  std::function<std::string(const test::TempDir&)> err = [](const test::TempDir&) {
    return std::string();
  };
};

// 1991-12-18 10:30:00 UTC, the date of the worked examples, on a new file.
std::string write_dated(const test::TempDir& dir, std::string_view name, std::string_view bytes) {
  const std::string path = dir.write(name, bytes);
  EXPECT_TRUE(test::set_example_date(path));
  return path;
}

// A page of the default layout holding these cell lines, the rest empty.
std::string default_page(const std::vector<std::string>& cell_lines, int page_number = 1) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", page_number);
  std::string page = std::string("\n").append(86, ' ') + "PAGE " + number + "\r\n\n";
  for (const std::string& cell : cell_lines) page += "  " + cell + "\n";
  page += repeated("  \n", 70 - static_cast<int>(cell_lines.size()));
  return page + "\x0c";
}

// The page of a file whose text fills at most one cell line: the banner of
// its path, then that line.
std::string banner_page(const std::string& path, const std::string& text_line = "") {
  return default_page(
      {repeated(square, 46), path + "  91-12-18 10:30", repeated(square, 46), text_line});
}

// Writes 200 files with names of 107 bytes into dir and returns the
// printer bytes of P -E -H0 *.TXT on them, from a run of their own.
std::string printout_of_many_files(const test::TempDir& dir) {
  test::TempDir reference;
  for (int i = 0; i < 200; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d", i);
    const std::string file = name + std::string(100, 'x') + ".TXT";
    write_dated(dir, file, file + "\n");
    write_dated(reference, file, file + "\n");
  }
  const test::RunResult run = test::run_formprnt(reference, {"P", "-E", "-H0", "*.TXT"});
  EXPECT_EQ(run.status, 0);
  EXPECT_GT(run.out.size(), 200u * 110u);
  return reference.read("prn");
}

// Names that hold an escape sequence (999 copies), a form feed, a line
// feed and a tab, in the order -S1 gives them, with the caret form the
// paper shows.
struct ControlName {
  std::string name;
  std::string on_paper;
};
const std::vector<ControlName> control_names = {
    {"e\x1bQ999!D.txt", "e^[Q999!D.txt"},
    {"f\x0c.txt", "f^L.txt"},
    {"l\n.txt", "l^J.txt"},
    {"t\t.txt", "t^I.txt"},
};

// The page of a header mode 0 file of one line: the path and date in the title.
std::string heading_page(const std::string& path, const std::string& text_line) {
  std::string page = "\n" + std::string(86, ' ') + "PAGE 001\r  " + path + "  91-12-18 10:30\n\n";
  page += "  " + text_line + "\n";
  return page + repeated("  \n", 69) + "\x0c";
}

// The reason of a printer that is one of the files to print.
std::string refused(const std::string& printer) {
  return "formprnt: the printer " + printer +
         " is one of the files to print; move it, or name another printer with --printer or "
         "FORMPRNT_PRN\n";
}

// The reason of a run on a printer that takes no byte.
std::string printer_full(const test::TempDir&) {
  return "formprnt: /dev/full: printer error: No space left on device\n";
}

// P of A.C, holding a_text, and B.C on a printer that takes no byte: each
// file is still announced, and "printer error" and its reason come once,
// at the end.
FaultCase print_refused_by_the_printer(const char* name, const std::string& a_text) {
  return {name,
          {"P", "-E", "A.C", "B.C"},
          1,
          [a_text](const test::TempDir& dir, test::RunOptions& options, std::string&) {
            dir.write("A.C", a_text);
            dir.write("B.C", "b\n");
            options.env = {{"FORMPRNT_PRN", "/dev/full"}};
            return title + default_summary + mode_line + count_line(2) + printing("A.C") +
                   printing("B.C") + "printer error\n" + final_line;
          },
          {},
          printer_full};
}

}  // namespace

TEST(Fault, ExactConsoleStatusAndPrinterBytes) {
  const std::string default_setup = setup_list({});
  const std::vector<FaultCase> cases = {
      {"printer_path_is_a_directory",
       {"P", "-E", "A.C"},
       1,
       [](const test::TempDir& dir, test::RunOptions& options, std::string&) {
         dir.write("A.C", "a\n");
         dir.mkdir("printer");
         options.env = {{"FORMPRNT_PRN", dir.file("printer")}};
         return title + default_summary + mode_line + printer_open_failure(dir.file("printer"));
       },
       {},
       [](const test::TempDir& dir) { return "formprnt: cannot open the printer " + dir.file("printer") + ": Is a directory\n"; }},
      {"mode_set_on_printer_path_that_is_a_directory",
       {"M", "-E"},
       1,
       [](const test::TempDir& dir, test::RunOptions& options, std::string&) {
         dir.write("A.C", "a\n");
         dir.mkdir("printer");
         options.env = {{"FORMPRNT_PRN", dir.file("printer")}};
         return title + default_summary + mode_line + printer_open_failure(dir.file("printer"));
       },
       {},
       [](const test::TempDir& dir) { return "formprnt: cannot open the printer " + dir.file("printer") + ": Is a directory\n"; }},
      {"only_form_feeds_give_the_banner_page_alone",
       {"P", "-E", "FF.TXT"},
       0,
       [&](const test::TempDir& dir, test::RunOptions&, std::string& prn) {
         write_dated(dir, "FF.TXT", std::string(1000, '\x0c'));
         prn = default_setup + banner_page("FF.TXT");
         return title + default_summary + mode_line + count_line(1) + printing("FF.TXT") +
                final_line;
       }},
      {"only_form_feeds_without_banner_send_no_page",
       {"P", "-E", "-H0", "FF.TXT"},
       0,
       [&](const test::TempDir& dir, test::RunOptions&, std::string& prn) {
         write_dated(dir, "FF.TXT", std::string(1000, '\x0c'));
         prn = default_setup;
         return title + default_summary + mode_line + count_line(1) + printing("FF.TXT") +
                final_line;
       }},
      {"only_form_feeds_not_breaking_are_carets",
       {"P", "-E", "-FF", "FF.TXT"},
       0,
       [&](const test::TempDir& dir, test::RunOptions&, std::string& prn) {
         write_dated(dir, "FF.TXT", std::string(46, '\x0c'));
         prn = default_setup + banner_page("FF.TXT", repeated("^L", 46));
         return title + default_summary + mode_line + count_line(1) + printing("FF.TXT") +
                final_line;
       }},
      {"printer_file_among_the_listed_files_is_refused_untouched",
       {"P", "-E", "-S1", "*"},
       1,
       [](const test::TempDir& dir, test::RunOptions&, std::string& prn) {
         // Left by an earlier run in the working directory, where * lists it.
         prn = "old pages\n";
         dir.write("prn", prn);
         dir.write("A.C", "a\n");
         return title + default_summary + mode_line + printer_open_failure(dir.file("prn"));
       },
       {"A.C"},
       [](const test::TempDir& dir) { return refused(dir.file("prn")); }},
      {"printer_named_as_a_listed_file_is_refused_untouched",
       {"P", "-E", "notes.txt"},
       1,
       [](const test::TempDir& dir, test::RunOptions& options, std::string&) {
         dir.write("notes.txt", "notes\n");
         options.env = {{"FORMPRNT_PRN", "notes.txt"}};
         return title + default_summary + mode_line + printer_open_failure("notes.txt");
       },
       {"notes.txt"},
       [](const test::TempDir&) { return refused("notes.txt"); }},
      {"printer_that_is_a_symbolic_link_to_a_listed_file_is_refused",
       {"P", "-E", "main.c"},
       1,
       [](const test::TempDir& dir, test::RunOptions&, std::string& prn) {
         prn = "int main() { return 0; }\n";
         dir.write("main.c", prn);
         EXPECT_EQ(symlink("main.c", dir.file("prn").c_str()), 0);
         return title + default_summary + mode_line + printer_open_failure(dir.file("prn"));
       },
       {"main.c"},
       [](const test::TempDir& dir) { return refused(dir.file("prn")); }},
      {"printer_that_is_a_hard_link_to_a_listed_file_is_refused",
       {"P", "-E", "SUB/*.c"},
       1,
       [](const test::TempDir& dir, test::RunOptions&, std::string& prn) {
         prn = "int main() { return 0; }\n";
         dir.write("SUB/main.c", prn);
         EXPECT_EQ(link(dir.file("SUB/main.c").c_str(), dir.file("prn").c_str()), 0);
         return title + default_summary + mode_line + printer_open_failure(dir.file("prn"));
       },
       {"SUB/main.c"},
       [](const test::TempDir& dir) { return refused(dir.file("prn")); }},
      {"mode_set_refused_by_the_printer_fails",
       {"M", "-E"},
       1,
       [](const test::TempDir&, test::RunOptions& options, std::string&) {
         options.env = {{"FORMPRNT_PRN", "/dev/full"}};
         return title + default_summary + mode_line + "printer error\n";
       },
       {},
       printer_full},
      print_refused_by_the_printer("print_refused_by_the_printer_fails_after_every_file", "a\n"),
      print_refused_by_the_printer(
          "print_refused_by_the_printer_mid_file_goes_on_to_every_file_and_reports_once",
          std::string(200000, 'a') + "\n"),
      {"console_on_a_full_disk_fails_the_run",
       {"L"},
       1,
       [](const test::TempDir&, test::RunOptions& options, std::string&) {
         options.stdout_file = "/dev/full";
         return std::string();
       },
       {},
       [](const test::TempDir&) { return std::string("formprnt: cannot write to standard output: No space left on device\n"); }},
      {"console_on_a_full_disk_still_prints_every_file",
       {"P", "-E", "A.C"},
       1,
       [&](const test::TempDir& dir, test::RunOptions& options, std::string& prn) {
         write_dated(dir, "A.C", "");
         options.stdout_file = "/dev/full";
         prn = default_setup + banner_page("A.C");
         return std::string();
       },
       {},
       [](const test::TempDir&) { return std::string("formprnt: cannot write to standard output: No space left on device\n"); }},
      {"console_whose_reader_has_gone_loses_its_text_not_the_printout",
       {"P", "A.C"},  // the console is flushed before the set-up command
       1,
       [&](const test::TempDir& dir, test::RunOptions& options, std::string& prn) {
         write_dated(dir, "A.C", "");
         options.stdout_reader_gone = true;
         prn = default_setup + banner_page("A.C");
         return std::string();
       },
       {},
       [](const test::TempDir&) { return std::string("formprnt: cannot write to standard output: Broken pipe\n"); }},
      {"closed_standard_output_keeps_console_text_out_of_the_printout",
       {"P", "-E", "-H0", "*.TXT"},
       0,
       [&](const test::TempDir& dir, test::RunOptions& options, std::string& prn) {
         // 200 "印刷中" lines of 120 bytes: console text enough to be written
         // while the printer is open.
         prn = printout_of_many_files(dir);
         options.closed_descriptors = {1};
         return std::string();
       }},
      {"closed_standard_descriptors_are_no_printer",
       {"P", "-E", "-H0", "*.TXT"},
       0,
       [&](const test::TempDir& dir, test::RunOptions& options, std::string& prn) {
         prn = printout_of_many_files(dir);
         options.closed_descriptors = {0, 1, 2};
         return std::string();
       }},
      {"control_bytes_of_names_show_in_caret_form_in_the_banners",
       {"P", "-E", "-S1", "*.txt"},
       0,
       [&](const test::TempDir& dir, test::RunOptions&, std::string& prn) {
         std::string console = title + default_summary + mode_line + count_line(4);
         prn = default_setup;
         int page = 1;
         for (const ControlName& c : control_names) {
           write_dated(dir, c.name, "x\n");
           console += printing(c.name);  // the console shows the name as it is
           prn += default_page({repeated(square, 46), c.on_paper + "  91-12-18 10:30",
                                repeated(square, 46), "x"},
                               page++);
         }
         return console + final_line;
       }},
      {"control_bytes_of_names_show_in_caret_form_in_the_headings",
       {"P", "-E", "-S1", "-H0", "*.txt"},
       0,
       [&](const test::TempDir& dir, test::RunOptions&, std::string& prn) {
         std::string console = title + default_summary + mode_line + count_line(4);
         prn = default_setup;
         for (const ControlName& c : control_names) {
           write_dated(dir, c.name, "x\n");
           console += printing(c.name);
           prn += heading_page(c.on_paper, "x");
         }
         return console + final_line;
       }},
      {"control_bytes_of_utf8_names_show_after_the_conversion",
       {"P", "-E", "-H0", "*.txt"},
       0,
       [&](const test::TempDir& dir, test::RunOptions& options, std::string& prn) {
         const std::string name = "\xe3\x83\xa1\xe3\x83\xa2\x1b\x0c.txt";  // "メモ", ESC, FF
         write_dated(dir, name, "x\n");
         options.env = {{"LC_ALL", "C.UTF-8"}};
         prn = setup_list({}) + heading_page(sjis("メモ") + "^[^L.txt", "x");
         return "定型印刷ツール for FORMPRNT  V02L01\n\n"
                "Ａ４縦  105/10ポ   92字× 70行 (1x1段)\n"
                "プリンタ印刷モード設定\n"
                "1個のファイルを印刷します\n"
                "印刷中 : " + name + "\n"
                "全てのファイルの印刷が終了しました\n";
       }},
      {"name_that_reads_as_an_option_after_double_hyphen_is_printed",
       {"P", "-E", "--", "-C999"},
       0,
       [&](const test::TempDir& dir, test::RunOptions&, std::string& prn) {
         write_dated(dir, "-C999", "");
         prn = default_setup + banner_page("-C999");  // one copy, as set up by default
         return title + default_summary + mode_line + count_line(1) + printing("-C999") +
                final_line;
       }},
      {"argument_of_100000_bytes_with_leading_zeros_is_a_number",
       {"C", "-X" + std::string(99996, '0') + "80"},
       0,
       [](const test::TempDir& dir, test::RunOptions&, std::string&) {
         return test::run_formprnt(dir, {"C", "-X80"}).out;
       }},
      {"argument_of_100000_digits_is_out_of_range",
       {"C", "-C" + std::string(99998, '9')},
       1,
       [](const test::TempDir&, test::RunOptions&, std::string&) {
         return title + bad_option_message;
       },
       {},
       [](const test::TempDir&) { return "formprnt: '-C" + std::string(99998, '9') + "': copies are 1 to 999\n"; }},
      {"pattern_of_100000_stars_matches_every_name",
       {"P", "-E", std::string(100000, '*')},
       0,
       [&](const test::TempDir& dir, test::RunOptions&, std::string& prn) {
         write_dated(dir, "A.C", "");
         prn = default_setup + banner_page("A.C");
         return title + default_summary + mode_line + count_line(1) + printing("A.C") + final_line;
       }},
      {"unmatched_pattern_of_100000_bytes_is_reported_whole",
       {"P", std::string(99996, 'x') + ".TXT"},
       1,
       [](const test::TempDir&, test::RunOptions&, std::string&) {
         return title + test::no_match_message(std::string(99996, 'x') + ".TXT");
       },
       {},
       [](const test::TempDir&) { return "formprnt: " + std::string(99996, 'x') + ".TXT: no such file\n"; }},
      {"unmatched_pattern_of_10000_bytes_of_backslashed_directories_is_reported_whole",
       {"P", long_backslashed_pattern},
       1,
       [](const test::TempDir&, test::RunOptions&, std::string&) {
         return title + test::no_match_message(long_backslashed_pattern);
       },
       {},
       [](const test::TempDir&) {
         return "formprnt: " + long_backslashed_pattern +
                ": its drive and directory are longer than 255 bytes\n";
       }},
      {"directory_of_255_bytes_is_searched",
       {"P", "-E", std::string(254, 'x') + "/A.C"},
       0,
       [&](const test::TempDir& dir, test::RunOptions&, std::string& prn) {
         const std::string path = std::string(254, 'x') + "/A.C";
         write_dated(dir, path, "");
         // 259 bytes of path, two blanks and the date: three cell lines of the banner.
         const std::string banner = path + "  91-12-18 10:30";
         const std::string page =
             default_page({repeated(square, 46), banner.substr(0, 92), banner.substr(92, 92),
                           banner.substr(184), repeated(square, 46)});
         prn = default_setup + page;
         return title + default_summary + mode_line + count_line(1) + printing(path) + final_line;
       }},
      {"directory_longer_than_255_bytes_matches_nothing",
       {"P", "-E", std::string(255, 'y') + "/A.C"},
       1,
       [](const test::TempDir& dir, test::RunOptions&, std::string&) {
         dir.write(std::string(255, 'y') + "/A.C", "a\n");
         return title + test::no_match_message(std::string(255, 'y') + "/A.C");
       },
       {},
       [](const test::TempDir&) { return "formprnt: " + std::string(255, 'y') + "/A.C: its drive and directory are longer than 255 bytes\n"; }},
      {"set_up_command_that_does_not_exist_is_passed_over",
       {"P", "A.C"},
       0,
       [&](const test::TempDir& dir, test::RunOptions& options, std::string& prn) {
         write_dated(dir, "A.C", "");
         options.env = {{"COMSPEC", dir.file("no-such-interpreter")}};
         prn = default_setup + banner_page("A.C");
         return title + default_summary + setup_lines + mode_line + count_line(1) +
                printing("A.C") + final_line;
       }},
      {"set_up_command_that_fails_is_passed_over",
       {"P", "A.C"},
       0,
       [&](const test::TempDir& dir, test::RunOptions& options, std::string& prn) {
         write_dated(dir, "A.C", "");
         options.env = {{"COMSPEC", make_script(dir, "fails.sh", "exit 1\n")}};
         prn = default_setup + banner_page("A.C");
         return title + default_summary + setup_lines + mode_line + count_line(1) +
                printing("A.C") + final_line;
       }},
      {"set_up_command_output_of_a_megabyte_comes_between_its_lines",
       {"P", "A.C"},
       0,
       [&](const test::TempDir& dir, test::RunOptions& options, std::string& prn) {
         write_dated(dir, "A.C", "");
         // 16384 lines of 63 'x' and a line feed: 1 MiB.
         options.env = {{"COMSPEC", make_script(dir, "talks.sh",
                                                "line=$(printf '%63s' '' | tr ' ' x)\n"
                                                "i=0\nwhile [ $i -lt 16384 ]; do echo \"$line\"; "
                                                "i=$((i+1)); done\n")}};
         prn = default_setup + banner_page("A.C");
         return title + default_summary + setup_lines +
                repeated(std::string(63, 'x') + "\n", 16384) + mode_line + count_line(1) +
                printing("A.C") + final_line;
       }},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::RunOptions options;
    std::string expected_prn;
    const std::string expected_out = c.prepare(dir, options, expected_prn);
    std::vector<std::string> kept_bytes;
    for (const std::string& name : c.kept) kept_bytes.push_back(dir.read(name));
    const test::RunResult run = test::run_formprnt(dir, c.args, options);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(test::same_bytes(expected_out, run.out));
    EXPECT_TRUE(test::same_bytes(c.err(dir), run.err));
    const std::string prn = dir.read("prn");
    EXPECT_TRUE(test::same_bytes(expected_prn, prn));
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      SCOPED_TRACE(c.kept[i]);
      EXPECT_FALSE(kept_bytes[i].empty());
      EXPECT_TRUE(test::same_bytes(kept_bytes[i], dir.read(c.kept[i])));
    }
  }
}

TEST(Fault, FileOf50MegabytesWithoutLineFeedIsPrintedWhole) {
  test::TempDir dir;
  // 'a'..'z' over and over, so that a lost or doubled piece shows.
  std::string text(50'000'000, ' ');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  dir.write("BIG.TXT", text);
  const test::RunResult run = test::run_formprnt(dir, {"P", "-E", "BIG.TXT"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(test::same_bytes(
      title + default_summary + mode_line + count_line(1) + printing("BIG.TXT") + final_line,
      run.out));
  const std::string prn = dir.read("prn");
  Pages pages;  // views into prn
  ASSERT_TRUE(read_printer(prn, setup_list({}), default_grid, pages));
  // Three banner lines, 543478 full lines of 92 bytes and one of 24: 543482
  // cell lines on pages of 70.
  EXPECT_EQ(pages.count, 7765);
  EXPECT_EQ(pages.headings.back(), std::string(86, ' ') + "PAGE 7765");
  ASSERT_GE(pages.cell_lines.size(), 3u);
  EXPECT_TRUE(joined(pages.cell_lines, 3) == text)
      << "the text does not come back out of the cells";
}

TEST(Fault, RandomBytesWithNulsAndEndMarkStayInTheirCells) {
  test::TempDir dir;
  std::mt19937 random(20261220);
  std::string noise(200'000, '\0');
  for (char& byte : noise) {
    byte = static_cast<char>(random() % 256);
    if (byte == '\x1a') byte = '\0';  // the only end mark is the one below
  }
  write_dated(dir, "NOISE.BIN", "BEGIN\n" + noise + "\nEND-MARK\n\x1a" + "AFTER-MARK\n");
  const std::vector<std::string> layout{"-R3", "-L2", "-X20", "-Y10"};
  std::vector<std::string> args{"P", "-E"};
  args.insert(args.end(), layout.begin(), layout.end());
  args.push_back("NOISE.BIN");
  const test::RunResult run = test::run_formprnt(dir, args);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(test::same_bytes(title + sjis("Ａ４縦  105/10ポ   20字× 10行 (3x2段)\n") + mode_line +
                                   count_line(1) + printing("NOISE.BIN") + final_line,
                               run.out));
  const std::string prn = dir.read("prn");
  Pages pages;
  ASSERT_TRUE(read_printer(prn, setup_list(layout), Grid{3, 2, 20, 10}, pages));
  EXPECT_GT(pages.count, 1);
  // The banner takes four cell lines: "NOISE.BIN  91-12-18 10:30" needs two.
  ASSERT_GE(pages.cell_lines.size(), 5u);
  EXPECT_EQ(pages.cell_lines[4], "BEGIN");
  EXPECT_NE(std::find(pages.cell_lines.begin(), pages.cell_lines.end(), "END-MARK"),
            pages.cell_lines.end());
  EXPECT_EQ(prn.find("AFTER-MARK"), std::string::npos);
}

TEST(Fault, LineOf100000DoubleByteCharactersIsNeverSplit) {
  test::TempDir dir;
  // Shift-JIS "漢" after one single-byte character: the first cell line of
  // 22 bytes has room for ten characters and one byte left over.
  const std::string kanji = "\x8a\xbf";
  const std::string text = std::string("a").append(repeated(kanji, 100000));
  write_dated(dir, "WIDE.TXT", text + "\n");
  const test::RunResult run = test::run_formprnt(dir, {"P", "-E", "-X22", "WIDE.TXT"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(test::same_bytes(title + sjis("Ａ４縦  105/10ポ   22字× 70行 (1x1段)\n") + mode_line +
                                   count_line(1) + printing("WIDE.TXT") + final_line,
                               run.out));
  const std::string prn = dir.read("prn");
  Pages pages;  // views into prn
  ASSERT_TRUE(read_printer(prn, setup_list({"-X22"}), Grid{1, 1, 22, 70}, pages));
  // A banner of four cell lines ("WIDE.TXT  91-12-18 10:30" needs two), then
  // 1 + 9090 full lines of 11 characters: 9095 lines, 130 pages.
  EXPECT_EQ(pages.count, 130);
  ASSERT_GE(pages.cell_lines.size(), 9095u);
  EXPECT_EQ(pages.cell_lines[4], std::string("a").append(repeated(kanji, 10)));
  for (std::size_t i = 5; i < 9095; ++i) {
    ASSERT_EQ(pages.cell_lines[i], repeated(kanji, 11)) << "cell line " << i;
  }
  EXPECT_EQ(joined(pages.cell_lines, 4), text);
}

TEST(Fault, TwoHundredFiftySixFilesArePrintedInOrder) {
  test::TempDir dir;
  std::vector<std::string> args{"P", "-E", "-H0", "-S1"};
  std::string expected_files;
  for (int i = 255; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.TXT", i);
    dir.write(name, std::string(name) + "\n");
    args.push_back(name);
  }
  for (int i = 0; i < 256; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.TXT", i);
    expected_files += printing(name);
  }
  const test::RunResult run = test::run_formprnt(dir, args);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(test::same_bytes(
      title + default_summary + mode_line + count_line(256) + expected_files + final_line,
      run.out));
  const std::string prn = dir.read("prn");
  const std::string setup = setup_list({});
  ASSERT_EQ(prn.compare(0, setup.size(), setup), 0);
  // One page per file (header mode 0), each headed by its file and holding
  // its one line.
  EXPECT_EQ(std::count(prn.begin(), prn.end(), '\x0c'), 256);
  std::size_t at = setup.size();
  for (int i = 0; i < 256; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.TXT", i);
    const std::string head = std::string("\n").append(86, ' ') + "PAGE 001\r  " + name + "  ";
    ASSERT_EQ(prn.compare(at, head.size(), head), 0) << "page " << i;
    const std::size_t end = prn.find('\x0c', at);
    ASSERT_NE(prn.substr(at, end - at).find(std::string("\n  ") + name + "\n"), std::string::npos);
    at = end + 1;
  }
}
