/*
 * Builds the text in strings and leaves writing it to the caller. append_glyph_dump adds a page
 * line and then one line per character, with lengths passed through format_dots, and glyph_dump
 * joins the pages and ends with the counters.
 */
#include "glyph_dump.h"

#include <cmath>
#include <cstdio>

std::string format_dots(double dots) {
  char text[64];
  const double rounded = std::round(dots * 100) / 100 + 0.0;  // no "-0"
  // The bound keeps the cast within the range of long long.
  if (rounded == std::floor(rounded) && std::fabs(rounded) < 1e15) {
    return std::to_string(static_cast<long long>(rounded));
  }
  std::snprintf(text, sizeof text, "%.2f", rounded);
  std::string trimmed(text);
  // Below 1e15 one zero at most can go, since whole numbers have returned already: 39.5 prints as
  // "39.50" and becomes "39.5", while 39.546 gives "39.55".
  if (trimmed.back() == '0') trimmed.pop_back();
  return trimmed;
}

void append_glyph_dump(const Page& page, std::string& out) {
  char line[128];
  const std::string page_number = std::to_string(page.number) + " ";
  out += "page " + std::to_string(page.number) + " " +
         paper_specs[static_cast<int>(page.paper)].name +
         (page.landscape ? " landscape" : " portrait") + " sheet " + format_dots(page.sheet_width) +
         " " + format_dots(page.sheet_height) + " origin " + format_dots(page.origin_x) + " " +
         format_dots(page.origin_y) + " area " + format_dots(page.area.left) + " " +
         format_dots(page.area.top) + " " + format_dots(page.area.right) + " " +
         format_dots(page.area.bottom) + " copies " + std::to_string(page.copies) + "\n";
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
      // Pads to four hex digits but cuts none: 0x74 gives U+0074.
      std::snprintf(line, sizeof line, " U+%04X\n", static_cast<unsigned>(c.code));
      out += line;
    }
  }
}

std::string glyph_dump_counters(const StreamCounters& counters) {
  return "pages " + std::to_string(counters.pages) + " outside " +
         std::to_string(counters.outside_area) + " automatic " +
         std::to_string(counters.automatic_page_ends) + " unknown " +
         std::to_string(counters.unknown_sequences) + "\n";
}

std::string glyph_dump(const PageModel& model) {
  std::string out;
  for (const Page& page : model.pages) append_glyph_dump(page, out);
  return out + glyph_dump_counters(model.counters);
}
