// Source file printing: the files of a print run into the page image, each
// announced on the console, opened, given its banner in header mode 1 and
// its page numbers from 1 in header mode 0, its text put by the byte
// scan (text_scan.h), and its last page or column ended.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "compose/composer.h"
#include "platform/console.h"
#include "platform/text_reader.h"

// One file as the composition takes it.
struct SourceFile {
  std::string open_path;   // the name to open it by (separators as the system wants them)
  std::string shown_path;  // the prefix as typed and the name as found: the console shows it
  std::string paper_path;  // the path as the page heading and the banner show it (path_for_paper)
  std::string date_text;   // YY-MM-DD HH:MM
  TextReadOptions read_options;
  bool standard_input = false;  // "-": read from descriptor 0, not opened by name
  bool input_at_end = false;    // a later "-": standard input is read, it prints as empty
};

// A path as the paper shows it (the page heading of header mode 0, the file
// banner of header mode 1): in a UTF-8 locale a UTF-8 path converted to code
// page 932, then every control byte (below 0x20) as '^' and the byte plus
// 0x40, whatever -Z says, so that no file name reaches the printer as a
// control sequence, a form feed or a line end.
std::string path_for_paper(std::string_view path, bool utf8_locale);

// The file banner of header mode 1: a cell line of "■", the path on paper
// and the date (cut at the byte where the cell line ends), another cell
// line of "■".
void print_file_banner(Composer& composer, const SourceFile& file);

// Prints one file. Writes "印刷中 : %s" with the shown path first. Returns
// false when the file cannot be opened or is no regular file: the warning
// is then on the console, the reason on standard error, and nothing of the
// file is on paper or in the cursor. A read error ends the file's text
// where it stopped: what was read is printed, the file ended as usual, the
// error named on standard error, and the result is false too. In a locale
// that is not UTF-8 (read_options.watch_utf8), a file whose text is UTF-8
// gets the hint to run in a UTF-8 locale on standard error after it.
bool print_file(Composer& composer, Console& console, const SourceFile& file);

// The composition of a print run's files, one after another, each with
// print_file; the last page stays for finish_output. Returns whether every
// file was printed whole (opened, and read without an error).
bool print_files(Composer& composer, Console& console, std::span<const SourceFile> files);
