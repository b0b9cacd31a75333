// The printer emulator's core on any byte stream: the framing into items,
// the parameter numbers, the page model and its text dump.
//
// Checked: every item moves the parser on and the items cover the stream
// byte for byte; a framed sequence holds only the bytes its frame admits;
// numbers stay within number_limit; the page model places every character
// at a finite position with a finite cell, and its counters never go below
// zero; the dump (of a model of up to 64 characters) ends with the
// counters' line.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

void check_model(std::string_view stream) {
  const PageModel model = build_page_model(stream, table());
  if (model.outside_area < 0 || model.automatic_page_ends < 0 || model.unknown_sequences < 0) {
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
  if (placed > max_dumped_chars) return;
  const std::string dump = glyph_dump(model);
  if (dump.rfind("pages ") == std::string::npos) fail("dump without the counters' line");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  table();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  check_framing(stream);
  check_model(stream);
  return 0;
}
