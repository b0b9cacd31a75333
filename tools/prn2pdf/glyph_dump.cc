#include "glyph_dump.h"

#include <cmath>
#include <cstdio>

std::string format_dots(double dots) {
  char text[64];
  const double rounded = std::round(dots * 100) / 100 + 0.0;  // no "-0"
  if (rounded == std::floor(rounded) && std::fabs(rounded) < 1e15) {
    return std::to_string(static_cast<long long>(rounded));
  }
  std::snprintf(text, sizeof text, "%.2f", rounded);
  std::string trimmed(text);
  if (trimmed.back() == '0') trimmed.pop_back();
  return trimmed;
}

std::string glyph_dump(const PageModel& model) {
  std::string out;
  char line[128];
  for (std::size_t i = 0; i < model.pages.size(); ++i) {
    const Page& page = model.pages[i];
    const std::size_t number = i + 1;
    const std::string page_number = std::to_string(number) + " ";
    out += "page " + std::to_string(number) + " " + paper_specs[static_cast<int>(page.paper)].name +
           (page.landscape ? " landscape" : " portrait") + " sheet " +
           format_dots(page.sheet_width) + " " + format_dots(page.sheet_height) + " origin " +
           format_dots(page.origin_x) + " " + format_dots(page.origin_y) + " area " +
           format_dots(page.area.left) + " " + format_dots(page.area.top) + " " +
           format_dots(page.area.right) + " " + format_dots(page.area.bottom) + " copies " +
           std::to_string(page.copies) + "\n";
    for (const PlacedChar& c : page.chars) {
      out += page_number;
      out += format_dots(c.x);
      out += ' ';
      out += format_dots(c.y);
      out += ' ';
      out += format_dots(c.width);
      if (c.code == substitute_char) {
        out += " sub\n";
      } else {
        std::snprintf(line, sizeof line, " U+%04X\n", static_cast<unsigned>(c.code));
        out += line;
      }
    }
  }
  out += "pages " + std::to_string(model.pages.size()) + " outside " +
         std::to_string(model.outside_area) + " automatic " +
         std::to_string(model.automatic_page_ends) + " unknown " +
         std::to_string(model.unknown_sequences) + "\n";
  return out;
}
