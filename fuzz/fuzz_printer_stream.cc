// The printer emulator's core on any byte stream: the framing into items,
// the parameter numbers, the page model and its text dump.
//
// Checked: every item moves the parser on and the items cover the stream
// byte for byte; a framed sequence holds only the bytes its frame admits;
// numbers stay within number_limit; the page model places every character
// at a finite position with a finite cell, and its counters never go below
// zero; the dump (of a model of up to 64 characters) ends with the
// counters' line; and the stream read in pieces of every size (as from a
// pipe) gives the pages and counters it gives read at once.
//
// And the bounds of one page: the start of the input repeated 20 times
// (1,200 times for one input in 512), each time back at the left edge (a
// page of overprinted glyphs), is printed in at most 16 MiB and 256 bytes
// for each character its largest page keeps; for one input in 512 its
// bytes as the digits of a tab stop list of 1.1 MiB are printed in at most
// 8 MiB (the sanitizer's count of allocated bytes, taken each time a piece
// of the stream is read and a page ejected).
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cp932_table.h"
#include "glyph_dump.h"
#include "page_model.h"
#include "stream_parser.h"

namespace {

constexpr std::size_t max_dumped_chars = 64;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

const Cp932Table& table() {
  static const Cp932Table instance = [] {
    Cp932Table loaded;
    std::string error;
    if (!load_cp932_table(loaded, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    return loaded;
  }();
  return instance;
}

bool all_within(std::string_view bytes, unsigned char low, unsigned char high) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < low || byte > high) return false;
  }
  return true;
}

// The view lies inside the stream.
bool inside(std::string_view part, std::string_view stream) {
  return part.empty() || (part.data() >= stream.data() &&
                          part.data() + part.size() <= stream.data() + stream.size());
}

void check_framing(std::string_view stream) {
  StreamParser parser{stream, 0};
  StreamItem item;
  std::size_t before = parser.pos;
  std::vector<std::optional<long>> numbers;
  while (next_item(parser, item)) {
    if (parser.pos <= before || parser.pos > stream.size()) fail("parser did not move on");
    const std::string_view taken = stream.substr(before, parser.pos - before);
    switch (item.kind) {
      case ItemKind::single_byte:
      case ItemKind::control:
      case ItemKind::lone_lead_byte:
        if (taken.size() != 1 || static_cast<unsigned char>(taken[0]) != item.byte) {
          fail("single byte item");
        }
        break;
      case ItemKind::double_byte:
        if (taken.size() != 2 ||
            item.code !=
                static_cast<unsigned char>(taken[0]) * 256 + static_cast<unsigned char>(taken[1]) ||
            !is_cp932_lead_byte(static_cast<unsigned char>(taken[0])) ||
            !is_cp932_trail_byte(static_cast<unsigned char>(taken[1]))) {
          fail("double byte item");
        }
        break;
      case ItemKind::esc_sequence:
        if (taken.size() != 3 + item.parameters.size() + item.intermediates.size() ||
            !inside(item.parameters, stream) || !inside(item.intermediates, stream) ||
            !all_within(item.parameters, 0x30, 0x3F) ||
            !all_within(item.intermediates, 0x20, 0x2F) || item.final_byte < 0x40 ||
            item.final_byte > 0x7E) {
          fail("ESC sequence frame");
        }
        if (split_parameters(item.parameters, numbers)) {
          if (numbers.empty()) fail("no parameter at all");
          for (const auto& number : numbers) {
            if (number && (*number < 0 || *number > number_limit)) fail("ESC number out of range");
          }
        }
        break;
      case ItemKind::fs_sequence:
        if (!inside(item.parameters, stream) || taken.size() != 2 + item.parameters.size()) {
          fail("FS sequence frame");
        }
        if (const auto number = decode_digit_number(item.parameters)) {
          if (*number < 0 || *number > number_limit) fail("FS number out of range");
        }
        break;
      case ItemKind::broken_sequence:
        break;
    }
    before = parser.pos;
  }
  if (before != stream.size()) fail("items do not cover the stream");
}

PageModel check_model(std::string_view stream) {
  PageModel model = build_page_model(stream, table());
  if (model.counters.outside_area < 0 || model.counters.automatic_page_ends < 0 ||
      model.counters.unknown_sequences < 0) {
    fail("negative counter");
  }
  for (const Page& page : model.pages) {
    if (page.copies < 1 || page.copies > 999) fail("copies");
    if (!std::isfinite(page.sheet_width) || !std::isfinite(page.sheet_height)) fail("sheet");
    for (const PlacedChar& placed : page.chars) {
      if (!std::isfinite(placed.x) || !std::isfinite(placed.y) || !std::isfinite(placed.width) ||
          !std::isfinite(placed.height)) {
        fail("character placed at no finite position");
      }
    }
  }
  // The dump formats every character with printf: on the larger models it
  // would take most of the time, and a small one reaches all of its code.
  std::size_t placed = 0;
  for (const Page& page : model.pages) placed += page.chars.size();
  if (placed <= max_dumped_chars) {
    const std::string dump = glyph_dump(model);
    if (dump.rfind("pages ") == std::string::npos) fail("dump without the counters' line");
  }
  return model;
}

// Keeps every page, as the model does.
class KeptPages : public PageSink {
 public:
  bool wants(long) override { return true; }
  void take(Page& page) override { pages.push_back(std::move(page)); }
  std::vector<Page> pages;
};

bool same_page(const Page& a, const Page& b) {
  if (a.number != b.number || a.paper != b.paper || a.landscape != b.landscape ||
      a.sheet_width != b.sheet_width || a.sheet_height != b.sheet_height ||
      a.origin_x != b.origin_x || a.origin_y != b.origin_y || a.area.left != b.area.left ||
      a.area.top != b.area.top || a.area.right != b.area.right || a.area.bottom != b.area.bottom ||
      a.copies != b.copies || a.chars.size() != b.chars.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.chars.size(); ++i) {
    const PlacedChar& x = a.chars[i];
    const PlacedChar& y = b.chars[i];
    if (x.x != y.x || x.y != y.y || x.width != y.width || x.height != y.height ||
        x.size != y.size || x.code != y.code) {
      return false;
    }
  }
  return true;
}

// The stream handed over in pieces of 1 to 64 bytes, now and then up to
// 4 KiB, their sizes drawn from the stream's own bytes: a sequence, a
// double-byte character or a run of text may be cut anywhere.
void check_pieces(std::string_view stream, const PageModel& whole) {
  uint32_t state = 2166136261u;
  for (const char c : stream) state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
  std::size_t pos = 0;
  const StreamRead read = [&](char* buffer, std::size_t room) -> std::size_t {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    std::size_t piece = state % 8 == 0 ? 1 + (state >> 3) % 4096 : 1 + (state >> 3) % 64;
    piece = std::min({piece, room, stream.size() - pos});
    std::copy_n(stream.data() + pos, piece, buffer);
    pos += piece;
    return piece;
  };
  KeptPages kept;
  const StreamCounters counters = print_stream(read, table(), kept);
  if (counters.outside_area != whole.counters.outside_area ||
      counters.automatic_page_ends != whole.counters.automatic_page_ends ||
      counters.unknown_sequences != whole.counters.unknown_sequences ||
      kept.pages.size() != whole.pages.size()) {
    fail("the stream read in pieces counts otherwise");
  }
  for (std::size_t i = 0; i < kept.pages.size(); ++i) {
    if (!same_page(kept.pages[i], whole.pages[i]))
      fail("the stream read in pieces prints otherwise");
  }
}

// The peak of allocated memory, taken whenever it is called.
struct MemoryPeak {
  std::size_t base = __sanitizer_get_current_allocated_bytes();
  std::size_t peak = 0;
  void take() { peak = std::max(peak, __sanitizer_get_current_allocated_bytes() - base); }
};

// Keeps nothing but the size of the largest page.
class LargestPage : public PageSink {
 public:
  explicit LargestPage(MemoryPeak& memory) : memory_(memory) {}
  bool wants(long) override { return true; }
  void take(Page& page) override {
    memory_.take();
    largest = std::max(largest, page.chars.size());
  }
  std::size_t largest = 0;

 private:
  MemoryPeak& memory_;
};

// The memory the stream takes printed page by page, beyond what it takes
// itself, and the characters of its largest page.
std::size_t peak_printing(const std::string& stream, std::size_t& largest_page) {
  MemoryPeak memory;
  LargestPage sink(memory);
  std::size_t pos = 0;
  const StreamRead read = [&](char* buffer, std::size_t room) {
    memory.take();
    const std::size_t count = std::min(room, stream.size() - pos);
    std::copy_n(stream.data() + pos, count, buffer);
    pos += count;
    return count;
  };
  print_stream(read, table(), sink);
  largest_page = sink.largest;
  return memory.peak;
}

void check_bounds(std::string_view input) {
  constexpr std::size_t mib = 1024 * 1024;
  // One input in 512 (by its hash) makes a page long enough to be looked over for
  // overprints while it is printed, and a tab stop list long enough to be
  // written shorter (long_sequences.h); the others, for speed, a short page.
  const bool long_forms = std::hash<std::string_view>{}(input) % 512 == 0;
  const int times = long_forms ? 1200 : 20;
  const std::string_view piece = input.substr(0, 64);
  std::string overprinted;
  overprinted.reserve(static_cast<std::size_t>(times) * (piece.size() + 1));
  for (int i = 0; i < times; ++i) (overprinted += piece) += '\r';
  std::size_t largest = 0;
  if (peak_printing(overprinted, largest) > 16 * mib + 256 * largest) {
    fail("a page of overprinted glyphs takes more memory than its characters");
  }
  if (!long_forms) return;
  std::string stops = "\x1b[";
  for (std::size_t i = 0; stops.size() < mib + mib / 8; ++i) {
    const auto byte = static_cast<unsigned char>(input.empty() ? 0 : input[i % input.size()]);
    stops += byte % 11 == 10 ? ';' : static_cast<char>('0' + byte % 11);
  }
  stops += " N\tA\f";
  if (peak_printing(stops, largest) > 8 * mib) fail("a tab stop list takes more than 8 MiB");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  table();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  check_framing(stream);
  check_pieces(stream, check_model(stream));
  check_bounds(stream);
  return 0;
}
