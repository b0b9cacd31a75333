// Printer streams for the emulator's tests, put together by hand the way
// the program sends them: set-up lists and pages of titled rows.
#pragma once

#include <string>
#include <vector>

#include "cp932_table.h"

namespace test {

// The code page 932 table, loaded once for all tests.
const Cp932Table& cp932();

// The set-up list of the default settings: A4 portrait, 10.5 points,
// pitches 60, one column, one copy.
extern const std::string default_setup;
// The set-up list of B4 landscape from hopper 2, 7 points, character pitch
// 44, line pitch 28, three columns of 1830 dots, two copies.
extern const std::string b4_landscape_setup;

// One page as the program writes it in header mode 1: LF, the title
// (title_width blanks, "PAGE nnn", CR), LF, LF, then for every tier the
// rows, with "\t│" in front of every column but the first and, between
// tiers, the three-line rule of rule_width "─"; FF at the end.
// rows[tier][line][column] holds the cell line's bytes.
std::string titled_page(int title_width, int page_number,
                        const std::vector<std::vector<std::vector<std::string>>>& rows,
                        int rule_width);

}  // namespace test
