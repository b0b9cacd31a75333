/*
 * Checks how a printer byte stream is cut into items and how the numbers inside its commands are
 * decoded. The framing tests run bytes through the parser until it reports the end, then compare
 * the kinds and, for well-formed input, the fields. Malformed input must still yield items, so
 * that reading goes on after it wherever bytes are left. The number tests call the two decoders
 * directly, one for semicolon-separated decimals and one for digits coded as offsets from 0x20 and
 * 0x70.
 */
#include "stream_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One item is reused for all calls, so a field left over from the previous item would show in the
// copy. A plain literal passed here ends at its first zero byte; a stream holding one needs an
// explicit length.
std::vector<StreamItem> items_of(std::string_view bytes) {
  StreamParser parser{bytes};
  std::vector<StreamItem> items;
  StreamItem item;
  while (next_item(parser, item)) items.push_back(item);
  return items;
}

TEST(StreamFraming, EscSequenceSplitsIntoParametersIntermediatesAndFinalByte) {
  // The space before G is an intermediate byte, not a separator, and the final byte closes the
  // sequence, so A is an item of its own.
  const auto items = items_of(
      "\x1bQ300;80;3148;4518!H"
      "\x1b[60;30 G"
      "A");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].kind, ItemKind::esc_sequence);
  EXPECT_EQ(items[0].introducer, 'Q');
  EXPECT_EQ(items[0].parameters, "300;80;3148;4518");
  EXPECT_EQ(items[0].intermediates, "!");
  EXPECT_EQ(items[0].final_byte, 'H');
  EXPECT_EQ(items[1].introducer, '[');
  EXPECT_EQ(items[1].parameters, "60;30");
  EXPECT_EQ(items[1].intermediates, " ");
  EXPECT_EQ(items[1].final_byte, 'G');
  EXPECT_EQ(items[2].kind, ItemKind::single_byte);
  EXPECT_EQ(items[2].byte, 'A');
}

TEST(StreamFraming, FsCommandRunsToTheFirstByteFrom0x70) {
  // FS ] stands alone; the others end at their first byte 0x70-0x7F, even
  // when a control byte lies before it.
  const auto items = items_of(
      "\x1c]"
      "\x1c$.t"
      "\x1c(\x60q"
      "\x1c%\n&p"
      "B");
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].kind, ItemKind::fs_sequence);
  EXPECT_EQ(items[0].introducer, ']');
  EXPECT_EQ(items[0].parameters, "");
  EXPECT_EQ(items[1].introducer, '$');
  EXPECT_EQ(items[1].parameters, ".t");
  EXPECT_EQ(items[2].introducer, '(');
  // 0x60 is still below 0x70, so q ends the command; it stays in the parameters because it carries
  // the last digit.
  EXPECT_EQ(items[2].parameters, "\x60q");
  EXPECT_EQ(items[3].introducer, '%');
  EXPECT_EQ(items[3].parameters, "\n&p");
  EXPECT_EQ(items[4].byte, 'B');
}

struct BrokenCase {
  const char* name;
  std::string bytes;
  std::vector<ItemKind> kinds;  // what the stream falls apart into
};

// In ESC Q 1 2x the 2 may not follow the space: the broken item ends before it, and 2 and x come
// out singly.
TEST(StreamFraming, BrokenSequenceLeavesTheByteThatDoesNotFitForNextItem) {
  const BrokenCase cases[] = {
      {"esc_without_introducer", "\x1bX", {ItemKind::broken_sequence, ItemKind::single_byte}},
      {"esc_at_end", "\x1b", {ItemKind::broken_sequence}},
      {"line_feed_inside_parameters",
       "\x1bQ12\nA",
       {ItemKind::broken_sequence, ItemKind::control, ItemKind::single_byte}},
      {"parameter_after_intermediate",
       "\x1bQ1 2x",
       {ItemKind::broken_sequence, ItemKind::single_byte, ItemKind::single_byte}},
      {"esc_sequence_cut_by_end", "\x1bQ400!", {ItemKind::broken_sequence}},
      {"fs_without_terminator_swallows_the_rest", "\x1c$&\nABC", {ItemKind::broken_sequence}},
      {"fs_at_end", "\x1c", {ItemKind::broken_sequence}},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ItemKind> kinds;
    for (const StreamItem& item : items_of(c.bytes)) kinds.push_back(item.kind);
    EXPECT_EQ(kinds, c.kinds);
  }
}

TEST(StreamFraming, LeadByteTakesOnlyAValidTrailByte) {
  // "あ" is 82 A0; 0x82 before LF or DEL stands alone and the next byte
  // is read on its own.
  const auto items = items_of(
      "\x82\xa0"
      "\x82\n"
      "\x82\x7f"
      "\xfc");
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].kind, ItemKind::double_byte);
  EXPECT_EQ(items[0].code, 0x82A0);
  EXPECT_EQ(items[1].kind, ItemKind::lone_lead_byte);
  EXPECT_EQ(items[2].kind, ItemKind::control);
  EXPECT_EQ(items[3].kind, ItemKind::lone_lead_byte);
  EXPECT_EQ(items[4].kind, ItemKind::single_byte);
  // DEL counts as a single byte, whereas the line feed above is a control.
  EXPECT_EQ(items[4].byte, 0x7F);
  // The stream ends after 0xFC, so no trail byte is left to pair it with.
  EXPECT_EQ(items[5].kind, ItemKind::lone_lead_byte);
}

TEST(EscParameters, EmptyParametersAreKept) {
  std::vector<std::optional<long>> numbers;
  ASSERT_TRUE(split_parameters("4;;2;1", numbers));
  ASSERT_EQ(numbers.size(), 4u);
  EXPECT_EQ(numbers[0], 4);
  EXPECT_EQ(numbers[1], std::nullopt);
  EXPECT_EQ(numbers[2], 2);
  EXPECT_EQ(numbers[3], 1);
  ASSERT_TRUE(split_parameters("", numbers));
  // An empty string is one parameter, not none, and the four earlier results are gone.
  EXPECT_EQ(numbers.size(), 1u);
  EXPECT_FALSE(split_parameters("1:2", numbers));
  ASSERT_TRUE(split_parameters("99999999999999999999", numbers));
  // Twenty nines exceed 64 bits; the value is held at the limit instead of wrapping.
  EXPECT_EQ(numbers[0], number_limit);
}

struct DigitCase {
  const char* name;
  std::string bytes;
  // Empty means no valid number, which keeps a failure apart from a decoded 0.
  std::optional<long> value;
};

// Leading digits may exceed nine: ".t" is 0x2E - 0x20 = 14 tens plus 0x74 - 0x70 = 4, giving 144.
TEST(DigitCode, LeadingDigitsFrom0x20AndLastFrom0x70) {
  const DigitCase cases[] = {
      {"pitch_60", "&p", 60},
      {"pitch_144_with_tens_above_nine", ".t", 144},
      {"pitch_134", "-t", 134},
      {"pitch_44", "$t", 44},
      {"pitch_28", "\"x", 28},
      {"pitch_0", " p", 0},
      {"class_70", " 'p", 70},
      {"class_105", "! u", 105},
      {"class_120", "!\"p", 120},
      {"magnification_50", "%p", 50},
      {"magnification_200", "\" p", 200},
      {"single_last_digit", "u", 5},
      {"empty", "", std::nullopt},
      {"no_last_digit", "&", std::nullopt},
      {"control_byte_as_digit", "\x10p", std::nullopt},
      {"last_digit_in_the_middle", "p&p", std::nullopt},
  };
  for (const DigitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_digit_number(c.bytes), c.value);
  }
}

}  // namespace
