// The page output: a composed page as the bytes the page printer receives,
// title, rows with their column separators, the rule between tiers and the
// form feed. Column positions come from the printer's tab stops, which the
// set-up list places at the left edge of every column but the first.
#pragma once

#include "compose/page_image.h"

// Sends the page when something was put on it, and does nothing at all
// otherwise. Afterwards page_dirty is 0 and, for a page that was sent, the
// cursor counters are 0 (write_position is left to the caller) and a titled
// page has raised page_number.
void emit_page(Composer& composer);
