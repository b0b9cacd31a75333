// UTF-8 text checked many bytes at a time, and converted to code page 932
// in one pass over the bytes, through a table of the code page's answers
// (Cp932Codes) that fills itself a page of code points at a time; or both
// at once, the check made by the conversion (convert_checked_utf8_to_cp932). Where the
// answers come from (the system's converter) is the platform's business:
// platform/utf8_conversion.h holds the process's table.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "text/utf8_check.h"

// 0x1A ends a text.
inline constexpr unsigned char utf8_text_end_byte = 0x1A;

// Checks the text of a file, bytes[0..size), as the next piece after those
// check has seen. The text ends at a 0x1A between two sequences (inside one
// it is an invalid byte): then text_ended is set and the bytes before it are
// returned. Otherwise returns size; check.valid tells whether an invalid
// byte was met, and where it was does not count.
std::size_t check_utf8_text(Utf8Check& check, const unsigned char* bytes, std::size_t size,
                            bool& text_ended);

// Where the first byte above 0x7F or 0x1A lies in bytes[0..size), size if
// none.
std::size_t ascii_text_length(const unsigned char* bytes, std::size_t size);

// What code page 932 makes of one code point: up to two bytes, or "〓".
struct Cp932Code {
  uint8_t length;
  char bytes[2];
};

inline constexpr std::size_t unicode_code_points = 0x110000;

// Fills the codes of one page of code points, those from
// page * Cp932Codes::page_size on.
using Cp932PageFill = void (*)(std::size_t page, Cp932Code* codes);

// What a sequence of two or three bytes makes, ready to store: the code's
// bytes in bits 0-15, their count (1 or 2) in bits 16-31; zero until made.
// Sequences of three bytes are at (lead & 0x0F) << 16 | second << 8 |
// third, those of two at two_byte_sequences + ((lead & 0x1F) << 8 |
// second): every arrangement of the bytes has its place, and one that is no
// valid UTF-8 is never made, nor is one whose code has no bytes. Read and
// written as std::atomic_ref.
inline constexpr std::size_t two_byte_sequences = std::size_t{1} << 20;
inline constexpr std::size_t sequence_entries = two_byte_sequences + (std::size_t{1} << 13);
// What Cp932Codes::make_entry gives for a sequence whose code has no bytes.
inline constexpr uint32_t empty_entry = 1;

// The codes of every code point, a page of them made (by fill) the first
// time a code point of it is met, and kept; and the sequences' entries,
// sixty-four of them (a lead and all but the last byte) made at a time,
// their table taken from the system at the first conversion that checks.
// Only the pages made are touched. Safe to use from several threads.
class Cp932Codes {
 public:
  static constexpr std::size_t page_bits = 8;
  static constexpr std::size_t page_size = std::size_t{1} << page_bits;
  static constexpr std::size_t pages = unicode_code_points >> page_bits;

  // codes: unicode_code_points codes, zero until their page is made.
  constexpr Cp932Codes(Cp932PageFill fill, Cp932Code* codes) : fill_(fill), codes_(codes) {}
  ~Cp932Codes();
  Cp932Codes(const Cp932Codes&) = delete;
  Cp932Codes& operator=(const Cp932Codes&) = delete;

  // The sequence_entries entries, zero until made; std::bad_alloc when
  // there is no memory for them.
  uint32_t* entries();
  // Makes the entries around entries()[index] and returns that one
  // (empty_entry for a code of no bytes); 0 for a place that is no valid
  // UTF-8.
  uint32_t make_entry(std::size_t index);

  // The codes, looked up with the table's addresses held where a store of
  // converted bytes cannot be taken to change them. The page's flag and the
  // code are read side by side: neither waits for the other.
  class Lookup {
   public:
    explicit Lookup(Cp932Codes& table)
        : table_(table), made_(table.made_.data()), codes_(table.codes_) {}
    const Cp932Code& code(char32_t cp) const {
      if (!made_[cp >> page_bits].load(std::memory_order_acquire)) [[unlikely]] {
        table_.make_page(cp >> page_bits);
      }
      return codes_[cp];
    }

   private:
    Cp932Codes& table_;
    const std::atomic<bool>* made_;
    const Cp932Code* codes_;
  };

 private:
  void make_page(std::size_t page);

  std::array<std::atomic<bool>, pages> made_{};
  std::mutex making_;
  Cp932PageFill fill_;
  Cp932Code* codes_;
  std::atomic<uint32_t*> entries_{nullptr};
};

// Converts UTF-8 from [in, in_end) to code page 932 into [out, out_end) as
// far as both go, moving in and out on. Each code point that code page 932
// cannot hold becomes "〓" (0x81 0xAC). ASCII stays as it is. A sequence
// cut short by in_end waits for more input, unless input_complete: then it
// becomes "〓". Bytes that are no valid UTF-8 (the text was checked, but a
// file can change) become one "〓" for each sequence they seem to begin.
// Stops early only where the next character needs more room than is left;
// room for four bytes always makes progress.
void convert_utf8_to_cp932(Cp932Codes& codes, const unsigned char*& in, const unsigned char* in_end,
                           char*& out, char* out_end, bool input_complete);

// Where convert_checked_utf8_to_cp932 stops.
enum class Utf8Stop : uint8_t {
  input_used,  // at in_end, or at a sequence it cuts that more input may finish
  invalid,     // at a byte that breaks the rule
  text_end,    // at a 0x1A between sequences
};

// Converts UTF-8 from [in, in_end) to code page 932 at out as convert_utf8_to_cp932
// does, and checks it as it goes, moving in and out on: stops at the first
// byte that is no valid UTF-8 and at a 0x1A that ends the text. out needs
// room for in_end - in bytes and sixteen more (valid UTF-8 never grows; the
// bytes stored past what is given out are of no account). A sequence cut by
// in_end that cannot go on is invalid; one that can is left for the caller
// to put before the next input.
Utf8Stop convert_checked_utf8_to_cp932(Cp932Codes& codes, const unsigned char*& in,
                                       const unsigned char* in_end, char*& out);
