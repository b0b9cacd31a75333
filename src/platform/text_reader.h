// Reading a text file for the composer: opened in binary and read in large
// pieces into a buffer that the composer scans where it lies, applying the
// rules of DOS text mode on the way (CR LF as one LF, 0x1A ends the text:
// compose/text_scan.h). A read error ends the file's text where it
// stopped, and the reader keeps it (read_error) for the report. In a
// UTF-8 locale a UTF-8 file is converted to code page 932 on the way in (see
// TextReadOptions). What the bytes mean is left to the composer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/over_store.h"
#include "text/utf8_check.h"

inline constexpr std::size_t text_read_size = 64 * 1024;
// Bytes of a UTF-8 file held while it is still open whether the file is
// converted; see TextReadOptions.
inline constexpr std::size_t utf8_hold_size = 256 * 1024;

// How a file is read. Kept apart from the reader state so that the print run
// can set it once for every file.
struct TextReadOptions {
  std::size_t read_size = text_read_size;  // bytes asked of the system per read, at least 1
  // Set in a UTF-8 locale. A file whose text (its bytes up to the first 0x1A)
  // is valid UTF-8 throughout and holds a byte above 0x7F is then converted
  // to code page 932 as it is read, each code point that code page cannot
  // hold becoming "〓" (0x81 0xAC), a byte order mark (EF BB BF) that opens
  // it dropped; any other file is read as it stands. The text-mode rules
  // apply to the converted bytes: CR, LF and 0x1A are ASCII, so they come
  // out of the conversion as they went in.
  //
  // The bytes before the first one above 0x7F are the same either way and
  // go on at once. From that byte on, up to hold_size bytes are held, and
  // converted as they are checked, until the text's end or an invalid byte
  // decides; when they do not decide, the rest of the text is read ahead
  // once, checked and converted in the same walk, and the converted bytes
  // kept in an unnamed temporary file, which the reader reads on from
  // after the held ones. A text that turns out invalid is read again as it
  // stands from where the held bytes end; standard input that cannot be
  // read twice (a pipe) keeps its rest as it stands in a second such file
  // for that, and without one is read as it stands. Where the converted
  // bytes cannot be kept, a valid rest is read again and converted. Memory
  // stays bounded whatever the size of the file; a named file that cannot
  // be read twice is read as it stands.
  bool convert_utf8 = false;
  std::size_t hold_size = utf8_hold_size;  // at least read_size and 4 bytes are held
  // Set in any other locale: the text is only checked as it is read, for
  // utf8_text_as_it_stands.
  bool watch_utf8 = false;
};

// The state of a conversion; only the platform's reader knows it.
struct TextConversion;
struct TextConversionDeleter {
  void operator()(TextConversion* conversion) const noexcept;
};

struct TextReader {
  int fd = -1;
  bool owns_fd = true;  // false for standard input, which the close leaves open
  // Bytes of the last refill, as the text-mode rules are to see them
  // (converted ones for a converted file), buffer[pos..end) not yet taken.
  // A refill fills at most capacity bytes; the buffer holds a NUL and the
  // slack after them.
  std::vector<char> buffer;
  std::size_t capacity = 0;
  std::size_t pos = 0;
  std::size_t end = 0;
  bool at_end = false;  // nothing more comes: the end of the file, its text or a read error
  // The errno of a failed open (0 for a file that opened but is no regular
  // file: not_regular), and of the first read error, which ended the text.
  int open_error = 0;
  bool not_regular = false;
  int read_error = 0;
  // While a file is converted, or may yet be: the UTF-8 reading.
  std::unique_ptr<TextConversion, TextConversionDeleter> conversion;
  // watch_utf8: the check of the text read so far, while it is still UTF-8
  // and its text has not ended.
  Utf8Check utf8_watch;
  bool watching_utf8 = false;
  bool watched_whole_text = false;  // the text ended (0x1A) while it was watched
};

// Opens path for reading, without blocking (a FIFO with no writer, a device
// that waits), and checks what was opened: only a regular file is read, so
// a name swapped for a FIFO, a device or a link to one after the listing is
// refused instead of read for ever. Returns false when it cannot be opened
// or is no regular file (open_error, not_regular); the reader is then
// closed and reads nothing. An open that fails for want of memory throws
// std::bad_alloc, as every allocation that fails does.
bool open_text_file(TextReader& reader, const std::string& path,
                    const TextReadOptions& options = {});

// Reads standard input (descriptor 0) from where it stands, as a file is
// read; the close leaves descriptor 0 open.
void open_standard_input(TextReader& reader, const TextReadOptions& options = {});

// For a composer that applies the text-mode rules itself as it scans the
// bytes where they lie: takes the reader's next bytes into buffer[0..end) as
// the file gives them (converted ones for a converted file), the rules not
// applied, and stores a NUL at buffer[end], text_chunk_slack readable bytes
// following (text/over_store.h). Bytes still untaken (buffer[pos..end)) are
// dropped: it is for when all are taken. Returns false at the end of the
// file or on a read error, and once at_end is set.
bool refill_text_buffer(TextReader& reader);

void close_text_file(TextReader& reader);

// With watch_utf8, once the file is read: whether its text (up to the
// first 0x1A) was valid UTF-8 throughout and held a byte above 0x7F, the
// text a UTF-8 locale would have converted.
bool utf8_text_as_it_stands(const TextReader& reader);

// Text as it goes to the printer: in a UTF-8 locale, text that is valid
// UTF-8 converted to code page 932 ("〓" for each code point it cannot
// hold); any other text, and all text in another locale, as it stands. For
// the paths that go on paper.
std::string text_for_printer(std::string_view text, bool utf8_locale);
