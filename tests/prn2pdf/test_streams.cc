#include "test_streams.h"

#include <cstdio>
#include <cstdlib>

namespace test {

const Cp932Table& cp932() {
  static const Cp932Table table = [] {
    Cp932Table loaded;
    std::string error;
    if (!load_cp932_table(loaded, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    return loaded;
  }();
  return table;
}

const std::string default_setup =
    "\x11"                     // DC1
    "\x1c]"                    // FS ]
    "\x1bQ400!A"               // unit 1/400 inch
    "\x1bQ0;4;0;0!@"           // A4, hopper 1, portrait
    "\x1bQ300;80;3148;4518!H"  // print area
    "\x1bQ0 d"
    "\x1bQ1 t"
    "\x1bQ0 x"
    "\x1c(\x60q"
    "\x1c&! u"      // font class 105
    "\x1c'! p"      // magnification 100
    "\x1c$&p"       // character pitch 60
    "\x1c%&p"       // line pitch 60
    "\x1b[60;30 G"  // line pitch 60, half-width pitch 30
    "\x1bQ1!D"      // 1 copy
    "\x81\x40\r\n"  // full-width blank, CR, LF
    "\x1c\"\x60p";

const std::string b4_landscape_setup =
    "\x11"
    "\x1c]"
    "\x1bQ400!A"
    "\x1bQ1;4;1;1!@"           // B4, hopper 2, landscape
    "\x1bQ80;330;5572;3888!H"  // print area
    "\x1bQ0 d"
    "\x1bQ1 t"
    "\x1bQ0 x"
    "\x1c(\x60q"
    "\x1c& 'p"          // font class 70
    "\x1c'! p"          // magnification 100
    "\x1c$$t"           // character pitch 44
    "\x1c%\"x"          // line pitch 28
    "\x1b[28;22 G"      // line pitch 28, half-width pitch 22
    "\x1bQ2!D"          // 2 copies
    "\x1b[1830;3660 N"  // tab stops at the second and third column
    "\x81\x40\r\n"
    "\x1c\"\x60p";

std::string titled_page(int title_width, int page_number,
                        const std::vector<std::vector<std::vector<std::string>>>& rows,
                        int rule_width) {
  // "│" and "─"
  const std::string vertical = "\x84\xa0";
  const std::string horizontal = "\x84\x9f";
  char number[16];
  std::snprintf(number, sizeof number, "%03d", page_number);
  std::string out = std::string("\n").append(title_width, ' ') + "PAGE " + number + "\r\n\n";
  for (std::size_t tier = 0; tier < rows.size(); ++tier) {
    const std::size_t columns = rows[tier].empty() ? 1 : rows[tier][0].size();
    if (tier > 0) {
      std::string separators;
      for (std::size_t c = 1; c < columns; ++c) separators += "\t" + vertical;
      out += separators + "\n";
      for (int i = 0; i < rule_width; ++i) out += horizontal;
      out += "\n" + separators + "\n";
    }
    for (const auto& line : rows[tier]) {
      for (std::size_t c = 0; c < line.size(); ++c)
        out += (c == 0 ? "  " : "\t" + vertical) + line[c];
      out += "\n";
    }
  }
  return out + "\f";
}

}  // namespace test
