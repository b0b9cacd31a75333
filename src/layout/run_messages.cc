/*
 * Puts the shared console messages together from Shift-JIS tables and hands them to the console
 * functions. Fixed text goes through console_text, which may convert it, while an outside argument
 * goes through console_text_with_arg and keeps its bytes. The fatal forms flush at once; the
 * summary line leaves flushing to its caller.
 */
#include "layout/run_messages.h"

#include <cstddef>
#include <string>

#include "text/format_bytes.h"

namespace {

constexpr std::string_view fatal_prefix = "FORMPRNT:";

// clang-format off
// Ａ４, Ａ５, Ｂ４, Ｂ５, ハガキ (by paper_size)
constexpr std::string_view paper_names[] = {"\x82`\x82S", "\x82`\x82T", "\x82" "a\x82S",
                                            "\x82" "a\x82T", "\x83n\x83K\x83L"};
// 縦, 横 (by orientation)
constexpr std::string_view orientation_names[] = {"\x8f" "c", "\x89\xa1"};
// ホッパ１, ホッパ２, 手差し (by paper_source)
constexpr std::string_view source_names[] = {"\x83z\x83" "b\x83p\x82P", "\x83z\x83" "b\x83p\x82Q",
                                             "\x8e\xe8\x8d\xb7\x82\xb5"};

// %s%s  %3d/10ポ  %3d字×%3d行 (%dx%d段)\n
constexpr const char* summary_format = "%s%s  %3d/10\x83|  %3d\x8e\x9a\x81~%3d\x8ds (%dx%d\x92i)\n";
// clang-format on

template <std::size_t n>
std::string_view name_of(const std::string_view (&names)[n], int16_t index) {
  // An index outside the table gives an empty view: of the five paper names, 4 picks the last, 5
  // or -1 nothing.
  return index >= 0 && static_cast<std::size_t>(index) < n ? names[index] : std::string_view();
}

}  // namespace

void print_fatal_message(Console& console, std::string_view message) {
  console_text(console, fatal_prefix);
  console_text(console, message);
  console_flush(console);
}

void print_fatal_message(Console& console, std::string_view before, std::string_view arg,
                         std::string_view after) {
  console_text(console, fatal_prefix);
  console_text_with_arg(console, before, arg, after);
  console_flush(console);
}

void report_memory_overflow(Console& console) {
  print_fatal_message(console, "memory overflow");
  // The fatal message has been flushed by now, so it comes before this line on standard error.
  console_reason(console, "out of memory");
}

std::string_view paper_name(PaperSize paper) {
  return name_of(paper_names, static_cast<int16_t>(paper));
}
std::string_view orientation_name(Orientation orientation) {
  return name_of(orientation_names, static_cast<int16_t>(orientation));
}
std::string_view source_name(PaperSource source) {
  return name_of(source_names, static_cast<int16_t>(source));
}

// With the default settings after compute_layout, line_width 46 shows as 92 and lines_per_tier as
// 70.
void print_summary_line(Console& console, const PrintSettings& settings) {
  // The copies give %s its terminated strings: an empty view from name_of has a null data pointer,
  // but c_str() still yields an empty string.
  const std::string paper(paper_name(settings.paper_size));
  const std::string orientation(orientation_name(settings.orientation));
  // The %s arguments are own text too (the name tables): all of it converts as own text.
  console_text(console, format_bytes(summary_format, paper.c_str(), orientation.c_str(),
                                     settings.char_size, half_width_positions(settings.line_width),
                                     settings.lines_per_tier, settings.columns, settings.tiers));
}
