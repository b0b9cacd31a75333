// A composition on an in-memory printer, for the compose tests: settings,
// an allocated page image and the Composer over them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compose/composer.h"
#include "compose/source_printing.h"
#include "layout/control_sequences.h"
#include "layout/print_settings.h"
#include "support/test_support.h"

namespace test {

// Shift-JIS "│", "─" and "■".
inline constexpr std::string_view bar = "\x84\xa0";
inline constexpr std::string_view rule = "\x84\x9f";
inline constexpr std::string_view square = "\x81\xa1";
// What stands in front of every column but the first: tab, then "│".
inline const std::string separator = std::string("\t").append(bar);

inline std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A file of the composition: opened by open_path, shown (on the console and
// on paper) as shown_path.
inline SourceFile source_file(std::string open_path, std::string shown_path,
                              std::string date_text = "") {
  return SourceFile{std::move(open_path), shown_path, shown_path, std::move(date_text), {}};
}

class Composition {
 public:
  // The title format is the layout's unless one is given.
  explicit Composition(const PrintSettings& settings)
      : Composition(settings, page_title_format(settings)) {}
  Composition(const PrintSettings& settings, PageTitleFormat title_format) : settings_(settings) {
    EXPECT_TRUE(allocate_page_image(image_, -1));
    // Garbage in every row: nothing may rely on a cleared image.
    for (auto& row : image_.rows) std::fill(row.get(), row.get() + page_image_row_bytes, '#');
    std::fill(image_.cell_lengths.get(),
              image_.cell_lengths.get() + page_image_rows * page_image_max_columns, 550);
    composer_.emplace(make_composer(settings_, image_, printer_.stream(), title_format));
  }
  Composition(const Composition&) = delete;
  Composition& operator=(const Composition&) = delete;

  Composer& composer() { return *composer_; }
  PageCursor& cursor() { return composer_->cursor; }
  std::string bytes() { return printer_.bytes(); }

 private:
  PrintSettings settings_;
  PageImage image_;
  MemoryPrinter printer_;
  std::optional<Composer> composer_;
};

// Two columns of three cell lines of six bytes, no title, no numbers; the
// tests set the rest.
inline PrintSettings small_layout() {
  PrintSettings settings;
  settings.columns = 2;
  settings.tiers = 1;
  settings.line_width = 3;
  settings.lines_per_tier = 3;
  settings.print_title = false;
  settings.header_mode = HeaderMode::per_page;
  settings.line_numbers = false;
  settings.tab_size = 8;
  return settings;
}

}  // namespace test
