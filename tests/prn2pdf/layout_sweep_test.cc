// The emulator against formprnt's own printouts over every accepted
// setting: the program composes, in process, a file whose text fills every
// cell line of its pages, and the page model must find every character
// inside the print area, no line past the bottom edge, every separator on
// its column's tab stop, and every page starting at the top.
//
// The width of a setting (paper, orientation, character size, columns and
// the characters per line, given or derived) decides where characters land
// across; its height (paper, orientation, character size, tiers and the
// lines per tier, given or derived) where lines land down. Each is swept
// over all its values with the other held at a small setting that raises no
// warning, which covers every full setting the command line accepts.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compose/composer.h"
#include "compose/page_image.h"
#include "compose/source_printing.h"
#include "layout/control_sequences.h"
#include "layout/page_geometry.h"
#include "layout/print_settings.h"
#include "page_model.h"
#include "support/layouts.h"
#include "support/test_support.h"
#include "test_streams.h"

namespace {

const std::string file_name = "F.TXT";  // as the console and the paper show it
const std::string date_text = "91-12-18 10:30";

// One cell line after another, without a line end: a line feed after a
// full cell line would leave an empty one. Half-width and full-width cell
// lines alternate ("漢" is 0x8A 0xBF).
std::string filling_text(int cell_lines, int line_width) {
  std::string text;
  text.reserve(static_cast<std::size_t>(cell_lines) * 2 * line_width);
  for (int i = 0; i < cell_lines; ++i) {
    for (int j = 0; j < line_width; ++j) {
      if (i % 2 == 0) {
        text += static_cast<char>('a' + (i + j) % 26);
        text += static_cast<char>('A' + (i + j) % 26);
      } else {
        text += "\x8a\xbf";
      }
    }
  }
  return text;
}

// A setting and what the page model made of its printout.
struct Printout {
  PrintSettings settings;
  PageGeometry geometry;
  int first_page = 1;
  int pages = 0;  // as composed
  std::string stream;
};

class LayoutSweep : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(allocate_page_image(image_, -1));
    file_ = memfd_create("layout-sweep", 0);
    ASSERT_GE(file_, 0);
    file_path_ = "/proc/self/fd/" + std::to_string(file_);
  }
  void TearDown() override {
    release_page_image(image_);
    if (file_ >= 0) close(file_);
  }

  // The layout of settings, or false when a print run would refuse it.
  static bool accepted(PrintSettings& settings, PageGeometry& geometry) {
    geometry = compute_layout(settings);
    return !geometry.char_spacing_too_narrow && !geometry.line_spacing_too_narrow &&
           layout_fits_page_image(settings);
  }

  // Composes the file name as the print run does: the set-up list, then
  // the file with page numbers from first_page (the file banner's header
  // mode; the page heading's counts from 1), filling `pages` pages, or as
  // many more as a banner longer than a page needs.
  void print(const PrintSettings& settings, const PageGeometry& geometry, int pages, int first_page,
             Printout& out) {
    out = Printout{settings, geometry, first_page, pages, {}};
    const int cells = settings.columns * settings.tiers * settings.lines_per_tier;
    // The banner: a cell line of "■", the name and date (as many cell lines
    // as they take), another of "■".
    const int cell_bytes = 2 * settings.line_width;
    const int named = static_cast<int>(file_name.size() + 2 + date_text.size());
    const int banner = settings.header_mode == HeaderMode::per_column
                           ? 2 + (named + cell_bytes - 1) / cell_bytes
                           : 0;
    while (pages * cells - banner < cells) ++pages;  // a page of text at least
    out.pages = pages;
    const std::string text = filling_text(pages * cells - banner, settings.line_width);
    ASSERT_EQ(ftruncate(file_, 0), 0);
    ASSERT_EQ(pwrite(file_, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    test::MemoryPrinter printer;
    test::MemoryConsole console;
    Composer composer =
        make_composer(out.settings, image_, printer.stream(), page_title_format(out.settings));
    composer.cursor.page_number = first_page;
    SourceFile file;
    file.open_path = file_path_;
    file.shown_path = file_name;
    file.paper_path = file_name;
    file.date_text = date_text;
    for (const std::string& entry : setup_sequences(out.settings, geometry)) out.stream += entry;
    EXPECT_TRUE(print_file(composer, console.console(), file));
    finish_output(composer);
    out.stream += printer.bytes();
  }

 private:
  PageImage image_;
  int file_ = -1;  // the file's text, in memory
  std::string file_path_;
};

// Half-width cells of a heading of n characters from the left edge that
// begin at or beyond the right edge: the page model counts them as outside.
long past_the_edge(long n, double half_pitch, double area_width) {
  const long inside = static_cast<long>(std::ceil(area_width / half_pitch));
  return n > inside ? n - inside : 0;
}

// What is wrong with the printout in the page model, or "".
std::string check(const Printout& p) {
  const PrintSettings& s = p.settings;
  const PageGeometry& g = p.geometry;
  const PageModel model = build_page_model(p.stream, test::cp932());
  const double left = g.left_offset;
  const double top = g.top_offset;
  const double line_pitch = g.line_pitch;
  const double half_pitch = g.char_pitch * g.magnification / 4.0;
  const double area_width = g.area_width - g.left_offset;

  // Only a heading longer than the row runs past the right edge: "PAGE"
  // and the number after |w| blanks, and with the page heading the path
  // and date after two blanks (and two between them).
  long expected_outside = 0;
  const long title_blanks = std::abs(page_title_format(s).field_width);
  for (int page = p.first_page; page < p.first_page + p.pages; ++page) {
    const long digits = std::max<long>(3, static_cast<long>(std::to_string(page).size()));
    expected_outside += past_the_edge(title_blanks + 5 + digits, half_pitch, area_width);
    if (s.header_mode == HeaderMode::per_page) {
      expected_outside += past_the_edge(
          static_cast<long>(2 + file_name.size() + 2 + date_text.size()), half_pitch, area_width);
    }
  }
  if (static_cast<int>(model.pages.size()) != p.pages) {
    return std::to_string(model.pages.size()) + " pages, not " + std::to_string(p.pages);
  }
  if (model.counters.automatic_page_ends != 0) {
    return std::to_string(model.counters.automatic_page_ends) + " automatic page ends";
  }
  if (model.counters.unknown_sequences != 0) return "unknown sequences";
  if (model.counters.outside_area != expected_outside) {
    return std::to_string(model.counters.outside_area) + " characters outside, not " +
           std::to_string(expected_outside);
  }

  std::set<double> stops;
  for (int k = 1; k < s.columns; ++k) stops.insert(left + k * g.column_width);
  // Lines of a page: the blank one, the title, the blank one, then the rows
  // of each tier with three lines of rule between tiers.
  const int lines = s.tiers * (s.lines_per_tier + 3);
  for (const Page& page : model.pages) {
    std::map<double, std::set<double>> separators;  // by line
    double lowest = top;
    double highest = 1e9;
    for (const PlacedChar& c : page.chars) {
      lowest = std::max(lowest, c.y);
      highest = std::min(highest, c.y);
      if (c.code == vertical_rule) {
        if (!separators[c.y].insert(c.x).second) return "two separators at one place";
      } else if (c.y > top + line_pitch && c.x + c.width > left + area_width) {
        return "a cell running past the right edge at " + std::to_string(c.x);
      }
    }
    if (highest != top + line_pitch) return "title not on the second line";
    if (lowest != top + (lines - 1) * line_pitch) return "last row not on the last line";
    const std::size_t separator_lines =
        s.columns == 1 ? 0
                       : static_cast<std::size_t>(s.tiers * s.lines_per_tier + 2 * (s.tiers - 1));
    if (separators.size() != separator_lines) {
      return std::to_string(separators.size()) + " lines with separators, not " +
             std::to_string(separator_lines);
    }
    for (const auto& [y, xs] : separators) {
      if (xs != stops) return "separators off their stops on the line at " + std::to_string(y);
    }
  }
  return "";
}

struct Failures {
  long settings = 0;
  long failed = 0;
  void add(const Printout& p, const std::string& problem) {
    ++settings;
    if (problem.empty()) return;
    if (failed++ < 10) {
      const PrintSettings& s = p.settings;
      ADD_FAILURE() << "paper " << static_cast<int>(s.paper_size) << " orientation "
                    << static_cast<int>(s.orientation) << " size " << s.char_size << " columns "
                    << s.columns << " line width " << s.line_width << " tiers " << s.tiers
                    << " lines " << s.lines_per_tier << " header "
                    << static_cast<int>(s.header_mode) << ": " << problem;
    }
  }
};

// Every width setting, on one tier of two lines (which no paper and size
// refuses), in one header mode: the page heading on one page, or the file
// banner on pages 999 and 1000, whose four-digit number is one longer.
void sweep_widths(LayoutSweep& sweep, HeaderMode header_mode, Failures& failures) {
  PrintSettings base;
  base.tiers = 1;
  base.lines_per_tier = 2;
  base.header_mode = header_mode;
  test::for_each_layout(base, [&](const PrintSettings& layout) {
    test::for_each_width(layout, [&](PrintSettings& s) {
      PageGeometry g;
      if (!sweep.accepted(s, g)) return;
      Printout printout;
      if (header_mode == HeaderMode::per_page) {
        sweep.print(s, g, 1, 1, printout);
      } else {
        sweep.print(s, g, 2, 999, printout);
      }
      failures.add(printout, check(printout));
    });
  });
}

// 23,134 accepted width settings, as worked out from the layout's rules.
TEST_F(LayoutSweep, EveryWidthSettingLandsInsideTheAreaWithSeparatorsOnTheirStops) {
  Failures failures;
  sweep_widths(*this, HeaderMode::per_page, failures);
  EXPECT_EQ(failures.failed, 0) << "of " << failures.settings;
  EXPECT_EQ(failures.settings, 23134);
}

TEST_F(LayoutSweep, EveryWidthSettingWithFileBannersAndFourDigitPageNumbersToo) {
  Failures failures;
  sweep_widths(*this, HeaderMode::per_column, failures);
  EXPECT_EQ(failures.failed, 0) << "of " << failures.settings;
  EXPECT_EQ(failures.settings, 23134);
}

// Every height setting, in two columns of one full-width character each
// (which no paper and size refuses), over two pages.
TEST_F(LayoutSweep, EveryHeightSettingFillsItsPagesFromTheTopWithoutRunningOver) {
  Failures failures;
  long settings = 0;
  long exact = 0;
  PrintSettings base;
  base.columns = 2;
  base.line_width = 1;
  base.header_mode = HeaderMode::per_page;
  test::for_each_layout(base, [&](const PrintSettings& layout) {
    test::for_each_height(layout, [&](PrintSettings& s) {
      PageGeometry g;
      if (!accepted(s, g)) return;
      ++settings;
      exact += s.tiers * (s.lines_per_tier + 3) * g.line_pitch == g.area_height - g.top_offset;
      Printout printout;
      print(s, g, 2, 1, printout);
      failures.add(printout, check(printout));
    });
  });
  EXPECT_EQ(failures.failed, 0) << "of " << failures.settings;
  // Worked out from the layout's rules over every setting: 16,945 height
  // settings, 110 of them with rows that fill the area's height exactly
  // (where the last row ends on the bottom edge).
  EXPECT_EQ(settings, 16945);
  EXPECT_EQ(exact, 110);
}

}  // namespace
