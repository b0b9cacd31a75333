// How far the fast paths read and store past the end of what they work on,
// and the room kept for it, in one place: the composer's scan of the text
// reader's buffer, its stores into a cell line, the page image's rows and
// the page output's copies of cell lines.
//
// The fast paths move whole blocks rather than exact lengths. A read past
// the end sees bytes that are there but mean nothing (the reader's slack,
// a row's later cell lines or its slack); a store past the end of the
// cursor's cell line lands on the cell lines of the later columns on the
// same line of the tier, not yet written on this page, or on the row's
// slack, and whatever it leaves there is written over or emptied before the
// page is printed. Nothing past a row's slack or the reader's slack is ever
// touched: each of the asserts below holds one of these bounds.
#pragma once

#include <cstddef>

// The composer's scan copies the text into the cell line this many bytes
// at a time (two blocks of sixteen), reading and storing up to a block past
// what it puts, anywhere up to the NUL that ends the reader's buffer.
inline constexpr int scan_block_bytes = 32;
// It classifies the text this many bytes at a time (one bit each in a
// 64-bit mask), from anywhere up to that NUL.
inline constexpr int scan_window_bytes = 64;

// Readable bytes after the NUL at the end of the text reader's buffer.
inline constexpr std::size_t text_chunk_slack = 64;

// How far past the end of the cursor's cell line the composition may store
// in one go: a scan block, the sixteen bytes of a line number, the
// thirty-two blanks of the tabs of an indentation.
inline constexpr int cell_overrun_bytes = 32;

// The page output copies a cell line in blocks: the first cell_lead_bytes
// whatever its length (most lines are no longer, and a cell line starts at
// least three bytes before its row's end), then cell_block_bytes at a time.
inline constexpr int cell_lead_bytes = 64;
inline constexpr int cell_block_bytes = 32;

// Bytes allocated after each row of the page image.
inline constexpr int page_image_row_slack = 64;

static_assert(text_chunk_slack >= static_cast<std::size_t>(scan_block_bytes));
static_assert(text_chunk_slack >= static_cast<std::size_t>(scan_window_bytes));
static_assert(cell_overrun_bytes >= scan_block_bytes && cell_overrun_bytes >= 32);
static_assert(page_image_row_slack >= cell_overrun_bytes);
static_assert(page_image_row_slack >= cell_lead_bytes);
static_assert(cell_lead_bytes >= cell_block_bytes);
