// Composition: file bytes under any settings the command line accepts,
// composed with print_file into an in-memory printer.
//
// Input: a header of 12 bytes for the settings (see read_settings), then
// the path of the files (as many bytes as header byte 11 says, or what is
// left), then the files: each but the last is a 16-bit little-endian length
// and that many bytes; the last takes what is left (at most four files).
// The path goes on paper as the print run puts it there (path_for_paper).
//
// Checked for each file: print_text prints its text at the read size of the
// header as the plain reference of the tests (print_text_plainly) prints it
// at the reader's own read size, page for page. Checked after each file and
// at the end: the cursor is inside the page image and points where its
// counters say. Checked on the printer bytes:
// they are whole pages, each ending with a form feed, with the rows the
// layout gives, no cell of a row longer than its column allows, no control
// byte in a cell (the banner's path among them) or in the heading, which
// holds the path on paper and the date.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compose/composer.h"
#include "compose/page_image.h"
#include "compose/source_printing.h"
#include "compose/text_scan.h"
#include "layout/control_sequences.h"
#include "layout/page_geometry.h"
#include "layout/print_settings.h"
#include "platform/console.h"
#include "platform/printer_device.h"
#include "platform/text_reader.h"
#include "support/text_chunks.h"

namespace {

constexpr std::size_t header_size = 12;
constexpr int max_files_per_input = 4;
constexpr int16_t char_sizes[] = {35, 45, 50, 60, 70, 90, 105, 120, 140, 180, 210, 240};
constexpr std::size_t read_sizes[] = {1, 2, 3, 7, 64, 1023, 1024, 4096, 65536};

// The printer bytes kept in memory, handed over in the smallest blocks a
// stream takes, so that block ends fall everywhere in the pages.
class MemorySink final : public PrinterSink {
 public:
  explicit MemorySink(std::string& bytes) : bytes_(bytes) {}
  bool send(const char* data, std::size_t size) override {
    bytes_.append(data, size);
    return true;
  }
  std::string failure() const override { return ""; }

 private:
  std::string& bytes_;
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The ranges read_command_line admits: a line width of -X0..-X600 is
// 0..300 full-width units, lines per tier 0..300.
void read_settings(const uint8_t* h, PrintSettings& settings, TextReadOptions& options) {
  settings.paper_size = static_cast<PaperSize>(h[0] % 5);
  settings.orientation = static_cast<Orientation>((h[0] / 5) % 2);
  settings.char_size = char_sizes[h[1] % 12];
  settings.columns = static_cast<int16_t>(1 + h[2] % 10);
  settings.tiers = static_cast<int16_t>(1 + h[3] % 5);
  settings.line_width = static_cast<int16_t>(le16(h + 4) % 301);
  settings.lines_per_tier = static_cast<int16_t>(le16(h + 6) % 301);
  const uint8_t flags = h[8];
  settings.header_mode = static_cast<HeaderMode>(flags & 1);
  settings.line_numbers = (flags >> 1) & 1;
  settings.break_on_form_feed = (flags >> 2) & 1;
  settings.break_on_asm_marker = (flags >> 3) & 1;
  settings.break_on_c_marker = (flags >> 4) & 1;
  settings.caret_controls = (flags >> 5) & 1;
  settings.print_title = (flags >> 6) & 1;
  options.convert_utf8 = (flags >> 7) & 1;  // a UTF-8 locale, for the files and the path
  settings.tab_size = static_cast<int16_t>(1 + h[9] % 99);
  options.read_size = read_sizes[h[10] % (sizeof read_sizes / sizeof read_sizes[0])];
  // h[11]: the length of the path (the banner and the title show it).
}

// The cursor between operations: inside the grid, inside its cell line, and
// write_position where the counters put it.
void check_cursor(const Composer& composer) {
  const PageCursor& c = composer.cursor;
  const PrintSettings& s = composer.settings;
  if (c.tier_index < 0 || c.tier_index >= s.tiers) fail("tier_index");
  if (c.line_index < 0 || c.line_index >= s.lines_per_tier) fail("line_index");
  if (c.column_index < 0 || c.column_index >= s.columns) fail("column_index");
  if (c.byte_pos < 0 || c.byte_pos >= 2 * s.line_width) fail("byte_pos");
  const char* expected = composer.image.rows[c.tier_index * s.lines_per_tier + c.line_index].get() +
                         c.column_index * (2 * s.line_width + 1) + c.byte_pos;
  if (c.write_position != expected) fail("write_position");
  const uint16_t* length_slot = composer.image.cell_lengths.get() +
                                (c.tier_index * s.lines_per_tier + c.line_index) *
                                    page_image_max_columns +
                                c.column_index;
  if (c.cell_length != length_slot) fail("cell_length");
}

bool take(std::string_view& rest, std::string_view text) {
  if (rest.substr(0, text.size()) != text) return false;
  rest.remove_prefix(text.size());
  return true;
}

std::string_view take_line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  if (end == std::string_view::npos) fail("row without its line feed");
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return line;
}

// Control bytes (below 0x20): in a cell or a heading they would reach the
// printer as commands. The composer shows those of the text in caret form
// or drops them, and the paper shows the path's in caret form.
bool has_control_byte(std::string_view bytes) {
  for (const char byte : bytes) {
    if (static_cast<unsigned char>(byte) < 0x20) return true;
  }
  return false;
}

// "  " cell, then "\t│" cell for each further column; a cell holds no tab.
void check_row(std::string_view row, const PrintSettings& s) {
  if (!take(row, "  ")) fail("row lead-in");
  for (int column = 0; column < s.columns; ++column) {
    if (column > 0 && !take(row, "\t\x84\xa0")) fail("column separator");
    const std::size_t end = row.find('\t');
    const std::string_view cell = row.substr(0, end);
    if (cell.size() > static_cast<std::size_t>(2 * s.line_width)) {
      fail("cell longer than its column");
    }
    if (has_control_byte(cell)) fail("control byte in a cell");
    row.remove_prefix(cell.size());
  }
  if (!row.empty()) fail("row with more cells than columns");
}

void check_separators(std::string_view row, const PrintSettings& s) {
  std::string expected;
  for (int i = 1; i < s.columns; ++i) expected += "\t\x84\xa0";
  if (row != expected) fail("separator row");
}

// heading: the path on paper and the date, as header mode 0 shows them.
void check_pages(std::string_view out, const PrintSettings& s, const std::string& title_prefix,
                 const std::string& heading) {
  while (!out.empty()) {
    if (!take(out, "\n")) fail("page start");
    if (s.print_title) {
      if (!take(out, title_prefix)) fail("title");
      const std::size_t cr = out.find('\r');
      if (cr == std::string_view::npos || cr < 3) fail("page number");
      for (std::size_t i = 0; i < cr; ++i) {
        if (out[i] < '0' || out[i] > '9') fail("page number digit");
      }
      out.remove_prefix(cr + 1);
      if (s.header_mode == HeaderMode::per_page) {
        if (!take(out, "  ")) fail("heading");
        const std::string_view line = take_line(out);
        if (has_control_byte(line)) fail("control byte in the heading");
        if (line != heading) fail("heading other than the path on paper and the date");
      } else if (!take(out, "\n")) {
        fail("title line end");
      }
    } else if (!take(out, "\n")) {
      fail("untitled page");
    }
    if (!take(out, "\n")) fail("blank line under the title");
    for (int tier = 0; tier < s.tiers; ++tier) {
      if (tier > 0) {
        check_separators(take_line(out), s);
        const std::string_view rule = take_line(out);
        if (rule.size() != static_cast<std::size_t>(2 * (s.line_width + 1) * s.columns)) {
          fail("tier rule length");
        }
        check_separators(take_line(out), s);
      }
      for (int line = 0; line < s.lines_per_tier; ++line) check_row(take_line(out), s);
    }
    if (!take(out, "\x0c")) fail("page does not end with a form feed");
  }
}

// The text of the file at path alone, from the top of an empty page, by
// print_text or by the plain reference, as printer bytes.
std::string compose_text(const PrintSettings& settings, PageTitleFormat title_format,
                         const std::string& path, const TextReadOptions& options, bool plainly) {
  static PageImage image;
  static const bool allocated = allocate_page_image(image, -1);
  if (!allocated) std::abort();
  for (auto& row : image.rows) std::memset(row.get(), '#', page_image_row_bytes);
  std::string bytes;
  PrinterStream printer;
  attach_sink(printer, std::make_unique<MemorySink>(bytes), printer_min_block);
  Composer composer = make_composer(settings, image, printer, title_format);
  composer.heading_path = "F";  // as print_file sets them for its file
  composer.heading_date = "91-12-18 10:30";
  TextReader reader;
  if (!open_text_file(reader, path, options)) fail("memory file did not open");
  if (plainly) {
    test::print_text_plainly(composer, reader);
  } else {
    print_text(composer, reader);
  }
  close_text_file(reader);
  finish_output(composer);
  flush_printer(printer);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < header_size) return -1;
  PrintSettings settings;
  TextReadOptions read_options;
  read_settings(data, settings, read_options);
  const PageGeometry geometry = compute_layout(settings);
  if (geometry.char_spacing_too_narrow || geometry.line_spacing_too_narrow ||
      !layout_fits_page_image(settings)) {
    return -1;  // the print run stops before composing these
  }
  const PageTitleFormat title_format = page_title_format(settings);

  const uint8_t* p = data + header_size;
  std::size_t left = size - header_size;
  // The path as the console shows it, then as the paper shows it; the date
  // of the worked examples.
  const std::size_t path_length = data[11] <= left ? data[11] : left;
  const std::string shown_path(reinterpret_cast<const char*>(p), path_length);
  p += path_length;
  left -= path_length;
  const std::string paper_path = path_for_paper(shown_path, read_options.convert_utf8);
  const std::string date_text = "91-12-18 10:30";

  // The files, each in a memory file opened by its /proc name.
  std::vector<std::string_view> files;
  while (static_cast<int>(files.size()) < max_files_per_input - 1 && left >= 2) {
    const std::size_t length = le16(p) <= left - 2 ? le16(p) : left - 2;
    files.emplace_back(reinterpret_cast<const char*>(p + 2), length);
    p += 2 + length;
    left -= 2 + length;
  }
  files.emplace_back(reinterpret_cast<const char*>(p), left);
  static const int memory_fd = memfd_create("formprnt-fuzz", 0);
  if (memory_fd < 0) std::abort();
  static const std::string open_path = "/proc/self/fd/" + std::to_string(memory_fd);

  // One image for every run, as for every file of a print run; each run
  // starts from the same garbage in every row: nothing may rely on a
  // cleared image.
  static PageImage image;
  static const bool allocated = allocate_page_image(image, -1);
  if (!allocated) std::abort();
  for (auto& row : image.rows) std::memset(row.get(), '#', page_image_row_bytes);
  std::string printed;
  PrinterStream printer;
  attach_sink(printer, std::make_unique<MemorySink>(printed), printer_min_block);
  char* console_buffer = nullptr;
  std::size_t console_size = 0;
  Console console;
  console.out = open_memstream(&console_buffer, &console_size);
  if (console.out == nullptr) std::abort();

  // Each file goes through the memory file in turn, composed as a list of
  // one, so that the cursor can be checked between them.
  const SourceFile source{open_path, shown_path, paper_path, date_text, read_options};
  Composer composer = make_composer(settings, image, printer, title_format);
  for (std::string_view file : files) {
    if (ftruncate(memory_fd, 0) != 0 ||
        pwrite(memory_fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) {
      std::abort();
    }
    TextReadOptions plain_options = read_options;
    plain_options.read_size = text_read_size;
    if (compose_text(settings, title_format, open_path, read_options, false) !=
        compose_text(settings, title_format, open_path, plain_options, true)) {
      fail("print_text differs from the plain reference");
    }
    if (!print_files(composer, console, std::span(&source, 1))) fail("memory file did not open");
    check_cursor(composer);
  }
  finish_output(composer);
  check_cursor(composer);
  if (composer.cursor.page_dirty || composer.cursor.byte_pos != 0 ||
      composer.cursor.line_index != 0 || composer.cursor.column_index != 0 ||
      composer.cursor.tier_index != 0) {
    fail("cursor not at the top of an empty page after the output");
  }
  flush_printer(printer);
  std::fclose(console.out);
  check_pages(printed, settings, page_title_prefix(title_format), paper_path + "  " + date_text);
  std::free(console_buffer);
  return 0;
}
