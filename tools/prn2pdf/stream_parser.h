// Framing of the printer byte stream into items: characters, control bytes
// and the ESC and FS sequences. It only cuts the bytes apart; what an item
// means to the page is the page model's business (page_model.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

enum class ItemKind {
  single_byte,      // one byte from 0x20 up that is not a lead byte (byte)
  double_byte,      // lead and trail byte (code = lead * 256 + trail)
  lone_lead_byte,   // a lead byte whose next byte is no trail byte (byte); that
                    // next byte is read on its own
  control,          // a byte below 0x20 other than ESC and FS (byte)
  esc_sequence,     // ESC, introducer, parameters, intermediates, final byte
  fs_sequence,      // FS, command byte, parameters (the last one from 0x70-0x7F)
  broken_sequence,  // an ESC or FS that does not frame as above
};

struct StreamItem {
  ItemKind kind = ItemKind::control;
  unsigned char byte = 0;
  uint16_t code = 0;
  unsigned char introducer = 0;    // ESC: 'Q' or '['; FS: the command byte
  std::string_view parameters;     // ESC: bytes 0x30-0x3F; FS: all bytes after the
                                   // command byte, the terminating one included
  std::string_view intermediates;  // ESC only: bytes 0x20-0x2F
  unsigned char final_byte = 0;    // ESC only: 0x40-0x7E
};

struct StreamParser {
  std::string_view bytes;
  std::size_t pos = 0;
};

// Cuts the next item off the stream. Returns false at the end. Fields that
// the item's kind does not use keep what they held.
bool next_item(StreamParser& parser, StreamItem& item);

// The numbers of an ESC parameter string, split at ';'. An empty parameter
// is kept as nullopt ("4;;2;1" has four, the second empty), so an empty
// string gives one empty parameter. Returns false when a parameter holds
// anything but decimal digits. Values saturate at number_limit.
constexpr long number_limit = 999999999;
bool split_parameters(std::string_view parameters, std::vector<std::optional<long>>& numbers);

// The number of an FS parameter string in the printer's digit code: each
// leading digit d as the byte 0x20 + d (d may exceed 9, so 144 can be
// 0x2E 0x74), the last digit d as 0x70 + d. Returns nullopt when the bytes
// do not form such a number. Saturates at number_limit.
std::optional<long> decode_digit_number(std::string_view parameters);
