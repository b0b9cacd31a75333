#include "page_model.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "long_sequences.h"
#include "printer.h"
#include "stream_parser.h"

// clang-format off
const SheetSpec paper_specs[5] = {
    // name       sheet mm    printable extent, dots
    {"A4",        210, 297,   3228, 4598},
    {"A5",        148, 210,   2252, 3228},
    {"B4",        257, 364,   3968, 5652},
    {"B5",        182, 257,   2788, 3968},
    {"postcard",  100, 148,   1496, 2252},
};
// clang-format on

void sheet_geometry(Paper paper, bool landscape, Page& page) {
  const SheetSpec& sheet = paper_specs[static_cast<int>(paper)];
  constexpr double dots_per_mm = 400 / 25.4;
  double width = sheet.width_mm * dots_per_mm;
  double height = sheet.height_mm * dots_per_mm;
  double extent_width = sheet.extent_width;
  double extent_height = sheet.extent_height;
  if (landscape) {
    std::swap(width, height);
    std::swap(extent_width, extent_height);
  }
  page.paper = paper;
  page.landscape = landscape;
  page.sheet_width = width;
  page.sheet_height = height;
  page.origin_x = (width - extent_width) / 2;
  page.origin_y = (height - extent_height) / 2;
}

namespace {

// A sheet whose characters may fall on equal ones is looked over when they
// reach this many, and then each time they double.
constexpr std::size_t first_look_over = 64 * 1024;

struct SameChar {
  bool operator()(const PlacedChar* a, const PlacedChar* b) const {
    return a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height &&
           a->size == b->size && a->code == b->code;
  }
};

struct HashChar {
  std::size_t operator()(const PlacedChar* c) const {
    std::size_t h = std::hash<double>{}(c->x);
    for (const std::size_t part :
         {std::hash<double>{}(c->y), std::hash<double>{}(c->width), std::hash<double>{}(c->height),
          std::size_t(c->size), std::size_t(c->code)}) {
      h = (h ^ part) * 0x100000001b3ULL;
    }
    return h;
  }
};

}  // namespace

void drop_overprints(Printer& printer) {
  std::vector<PlacedChar>& chars = printer.page.chars;
  std::vector<bool> repeated(chars.size(), false);
  {
    std::unordered_set<const PlacedChar*, HashChar, SameChar> seen;
    seen.reserve(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) repeated[i] = !seen.insert(&chars[i]).second;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!repeated[i]) chars[kept++] = chars[i];
  }
  printer.counters.overprinted += static_cast<long>(chars.size() - kept);
  chars.resize(kept);
  printer.look_over_at = std::max(first_look_over, 2 * kept);
}

void follow_state(Printer& printer) {
  if (printer.page_marked) return;
  sheet_geometry(printer.state.paper, printer.state.landscape, printer.page);
  printer.page.area = printer.state.area;
  printer.page.copies = printer.state.copies;
}

namespace {

void start_page(Printer& printer, long number) {
  printer.page = Page{};
  printer.page.number = number;
  printer.page_marked = false;
  printer.frontier_y = -1e300;
  printer.frontier_x = -1e300;
  printer.may_overprint = false;
  printer.look_over_at = first_look_over;
  printer.keep_chars = printer.sink.wants(number);
  follow_state(printer);
}

void eject_page(Printer& printer) {
  const long number = printer.page.number;
  ++printer.counters.pages;
  if (printer.may_overprint) drop_overprints(printer);
  printer.sink.take(printer.page);
  start_page(printer, number + 1);
  home(printer.state);
}

// A line whose bottom would lie below the bottom edge goes onto a new
// sheet, at the same distance from the left edge.
[[gnu::noinline]] void automatic_page_end(Printer& printer) {
  PrinterState& state = printer.state;
  const double x = state.x;
  eject_page(printer);
  ++printer.counters.automatic_page_ends;
  state.x = x;
}

// Places one character cell at the print position, x, and advances it:
// x is the state's, or a copy of it that a run of cells holds in a
// register and gives back afterwards.
inline void put_cell_at(Printer& printer, double& x, double width, char32_t code) {
  PrinterState& state = printer.state;
  // A line that ends exactly on the bottom edge stays. On a fresh sheet the
  // line stays, or a line taller than the area would loop.
  if (state.y + state.line_pitch > state.area.bottom && state.y > state.area.top) {
    state.x = x;
    automatic_page_end(printer);
    x = state.x;
  }
  if (x >= state.area.right) {
    ++printer.counters.outside_area;
  } else if (code != U' ' && code != U'\u3000') {
    printer.page_marked = true;
    if (printer.keep_chars) {
      const int size = state.font_class * state.magnification / 100;
      if (state.y > printer.frontier_y) {
        printer.frontier_y = state.y;
        printer.frontier_x = x;
      } else if (state.y == printer.frontier_y && x > printer.frontier_x) {
        printer.frontier_x = x;
      } else {
        printer.may_overprint = true;
      }
      printer.page.chars.push_back({x, state.y, width, state.line_pitch, size, code});
      if (printer.may_overprint && printer.page.chars.size() >= printer.look_over_at) [[unlikely]] {
        drop_overprints(printer);
      }
    }
  }
  x += width;
}

void put_cell(Printer& printer, double width, char32_t code) {
  put_cell_at(printer, printer.state.x, width, code);
}

void put_half_width(Printer& printer, char32_t code) {
  put_cell(printer, full_pitch_dots(printer.state) / 2, code);
}

void put_full_width(Printer& printer, char32_t code) {
  put_cell(printer, full_pitch_dots(printer.state), code);
}

// A position already on a stop stays there: a cell line that fills its
// column exactly ends on the next column's stop, and its separator belongs
// on that stop, not on the one after it.
void horizontal_tab(PrinterState& state) {
  const double offset = state.x - state.area.left;
  const auto stop = std::lower_bound(state.tab_stops.begin(), state.tab_stops.end(), offset);
  if (stop != state.tab_stops.end()) {
    state.x = state.area.left + *stop;
  } else {
    state.x += full_pitch_dots(state) / 2;
  }
}

void control_byte(Printer& printer, unsigned char byte) {
  PrinterState& state = printer.state;
  switch (byte) {
    case '\t':
      horizontal_tab(state);
      break;
    case '\n':  // also returns to the left edge
      state.y += state.line_pitch;
      state.x = state.area.left;
      break;
    case '\r':
      state.x = state.area.left;
      break;
    case '\f':  // ejects the sheet even when nothing is on it
      eject_page(printer);
      break;
    default:  // DC1 selects the printer; every other control byte is ignored
      break;
  }
}

void single_byte(Printer& printer, unsigned char byte) {
  if (byte == 0x7F) return;  // DEL is a control byte
  const char32_t code = printer.table.single_byte[byte];
  const bool substitute = byte == 0x80 || byte == 0xA0 || byte >= 0xFD || code == 0;
  put_half_width(printer, substitute ? substitute_char : code);
}

// A run of bytes from 0x20 to 0x7E from pos on: each is a character of its
// own, whatever follows it (no lead byte, no sequence, DEL excluded), at
// the same pitch all along (only sequences change it). Returns where the
// run ends.
std::size_t put_text_run(Printer& printer, std::string_view bytes, std::size_t pos) {
  const double width = full_pitch_dots(printer.state) / 2;
  const char32_t* const codes = printer.table.single_byte.data();
  double x = printer.state.x;
  for (; pos < bytes.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(bytes[pos]);
    if (byte < 0x20 || byte >= 0x7F) break;
    const char32_t code = codes[byte];
    put_cell_at(printer, x, width, code == 0 ? substitute_char : code);
  }
  printer.state.x = x;
  return pos;
}

void print_item(Printer& printer, const StreamItem& item) {
  switch (item.kind) {
    case ItemKind::single_byte:
      single_byte(printer, item.byte);
      break;
    case ItemKind::double_byte:
      put_full_width(printer, printer.table.double_byte[item.code]);  // 0 is the substitute
      break;
    case ItemKind::lone_lead_byte:
      put_half_width(printer, substitute_char);
      break;
    case ItemKind::control:
      control_byte(printer, item.byte);
      break;
    case ItemKind::esc_sequence:
      if (!apply_esc(printer, item)) ++printer.counters.unknown_sequences;
      break;
    case ItemKind::fs_sequence:
      if (!apply_fs(printer, item)) ++printer.counters.unknown_sequences;
      break;
    case ItemKind::broken_sequence:
      ++printer.counters.unknown_sequences;
      break;
  }
}

// An item cut off by the end of the bytes read so far, which more bytes
// could still complete: a lead byte without its trail byte, a sequence
// without its final byte.
bool may_continue(const StreamItem& item) {
  return item.kind == ItemKind::lone_lead_byte || item.kind == ItemKind::broken_sequence;
}

constexpr std::size_t read_size = 64 * 1024;
// An open sequence of this many bytes is written shorter.
constexpr std::size_t long_sequence = 1024 * 1024;

}  // namespace

StreamCounters print_stream(const StreamRead& read, const Cp932Table& table, PageSink& sink) {
  Printer printer{table, sink, {}, {}, false, true, {}};
  home(printer.state);
  start_page(printer, 1);
  // The bytes read and not yet printed are buffer[begin, end). A sequence
  // cut off at end waits for more bytes: the buffer is then filled, and
  // doubled while the sequence takes more than half of it, so a sequence
  // is framed in a number of passes that grows with the logarithm of its
  // length; a long one is written shorter as it grows (long_sequences.h),
  // so the buffer stays within what its meaning needs.
  std::vector<char> buffer(4 * read_size);
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t shorten_at = long_sequence;
  bool at_end = false;
  StreamItem item;
  for (;;) {
    StreamParser parser{std::string_view(buffer.data() + begin, end - begin)};
    bool cut_off = false;
    while (parser.pos < parser.bytes.size()) {
      const std::size_t start = parser.pos;
      // Most of a printout is text, which goes to the page without being
      // framed as items.
      const auto byte = static_cast<unsigned char>(parser.bytes[start]);
      if (byte >= 0x20 && byte < 0x7F) {
        parser.pos = put_text_run(printer, parser.bytes, start);
        continue;
      }
      next_item(parser, item);
      if (!at_end && parser.pos == parser.bytes.size() && may_continue(item)) {
        parser.pos = start;
        cut_off = true;
        break;
      }
      print_item(printer, item);
    }
    begin += parser.pos;
    if (at_end) break;
    if (begin > 0) {
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(begin),
                buffer.begin() + static_cast<std::ptrdiff_t>(end), buffer.begin());
      end -= begin;
      begin = 0;
    }
    // A long sequence still open is written shorter whenever it doubled.
    if (!cut_off) {
      shorten_at = long_sequence;
    } else if (end >= shorten_at) {
      end = shorten_unfinished_sequence(buffer.data(), end, printer.state.unit);
      shorten_at = std::max(long_sequence, 2 * end);
    }
    if (end > buffer.size() / 2) buffer.resize(2 * buffer.size());
    do {
      const std::size_t got = read(buffer.data() + end, std::min(read_size, buffer.size() - end));
      if (got == 0) at_end = true;
      end += got;
    } while (cut_off && !at_end && end < buffer.size());
  }
  // Like the printer when no more data comes: a sheet with anything on it
  // is ejected, a blank one is not.
  if (printer.page_marked) eject_page(printer);
  return printer.counters;
}

namespace {

class KeepEveryPage : public PageSink {
 public:
  explicit KeepEveryPage(PageModel& model) : model_(model) {}
  bool wants(long) override { return true; }
  void take(Page& page) override { model_.pages.push_back(std::move(page)); }

 private:
  PageModel& model_;
};

}  // namespace

PageModel build_page_model(std::string_view stream, const Cp932Table& table) {
  PageModel model;
  KeepEveryPage sink(model);
  std::size_t pos = 0;
  const StreamRead read = [&](char* buffer, std::size_t size) {
    const std::size_t count = std::min(size, stream.size() - pos);
    std::copy_n(stream.data() + pos, count, buffer);
    pos += count;
    return count;
  };
  model.counters = print_stream(read, table, sink);
  return model;
}
