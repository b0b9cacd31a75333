#include "compose/source_printing.h"

#include <cstring>
#include <string>

#include "compose/byte_rules.h"
#include "compose/text_scan.h"

namespace {

// Shift-JIS "■"
constexpr std::string_view banner_char = "\x81\xa1";

// "印刷中 : "
constexpr std::string_view printing_announcement = "\x88\xf3\x8d\xfc\x92\x86 : ";
// "【警告】:ファイルを開けません (" and ")\n"
constexpr std::string_view open_failure_before =
    "\x81y\x8cx\x8d\x90\x81z:\x83t\x83@\x83"
    "C\x83\x8b\x82\xf0\x8aJ\x82\xaf\x82\xdc\x82\xb9\x82\xf1 (";
constexpr std::string_view open_failure_after = ")\n";

}  // namespace

std::string path_for_paper(std::string_view path, bool utf8_locale) {
  const std::string converted = text_for_printer(path, utf8_locale);
  std::string shown;
  shown.reserve(converted.size());
  for (const char byte : converted) {
    if (static_cast<unsigned char>(byte) < 0x20) {
      shown += '^';
      shown += static_cast<char>(byte + 0x40);  // ESC as ^[, FF as ^L
    } else {
      shown += byte;
    }
  }
  return shown;
}

void print_file_banner(Composer& composer, const SourceFile& file) {
  // line_width "■" fill one cell line exactly; the banner starts at byte 0
  // of a cell line, so the cursor moves on by itself.
  for (int i = 0; i < composer.settings.line_width; ++i) put_string(composer, banner_char);
  put_string(composer, file.paper_path);
  put_string(composer, "  ");
  put_string(composer, file.date_text);
  end_line(composer);
  for (int i = 0; i < composer.settings.line_width; ++i) put_string(composer, banner_char);
}

bool print_file(Composer& composer, Console& console, const SourceFile& file) {
  const PrintSettings& settings = composer.settings;
  console_text_with_arg(console, printing_announcement, file.shown_path, "\n");

  TextReader reader;
  if (file.standard_input) {
    if (file.input_at_end) {
      reader.at_end = true;
    } else {
      open_standard_input(reader, file.read_options);
    }
  } else if (!open_text_file(reader, file.open_path, file.read_options)) {
    console_text_with_arg(console, open_failure_before, file.shown_path, open_failure_after);
    console_reason(console, file.shown_path + ": cannot open it: " +
                                (reader.not_regular ? std::string("not a regular file")
                                                    : std::string(std::strerror(reader.open_error))));
    return false;
  }

  // Every page of the file that is sent while it is printed shows its
  // heading (header mode 0 ends the file's last page below).
  composer.heading_path = file.paper_path;
  composer.heading_date = file.date_text;
  if (settings.header_mode == HeaderMode::per_column) {
    print_file_banner(composer, file);
  } else {
    composer.cursor.page_number = 1;  // each file's pages count from 1
  }

  print_text(composer, reader);
  const int read_error = reader.read_error;
  if (read_error == 0 && utf8_text_as_it_stands(reader)) {
    console_reason(console, file.shown_path +
                                ": UTF-8 text printed as Shift-JIS bytes; run with LANG=C.UTF-8 "
                                "to convert it");
  }
  close_text_file(reader);

  if (settings.header_mode == HeaderMode::per_page) {
    finish_output(composer);  // the file's last page; the next file starts a page
  } else {
    column_break(composer);  // the next file starts at the top of the next column
  }
  // Header mode 1 shows no heading; in header mode 0 nothing of the file is
  // left on a page. The views end with the file.
  composer.heading_path = {};
  composer.heading_date = {};
  if (read_error != 0) {
    console_reason(console, file.shown_path + ": cannot read it to its end: " +
                                std::strerror(read_error) + "; printed up to the error");
    return false;
  }
  return true;
}

bool print_files(Composer& composer, Console& console, std::span<const SourceFile> files) {
  bool every_file_whole = true;
  for (const SourceFile& file : files) {
    if (!print_file(composer, console, file)) every_file_whole = false;
  }
  return every_file_whole;
}
