// The line runs: the bytes of a chunk put at speed, 64 at a time classified
// into bit masks, with the cursor held in registers (held_cursor.h). Runs
// of plain bytes, tabs, line ends and double-byte characters go here, and
// plain lines whole; any other byte goes through the byte rules
// (byte_rules.h), exactly as they would put it.
#pragma once

#include "compose/byte_rules.h"
#include "compose/composer.h"
#include "compose/line_numbers.h"
#include "compose/text_scan.h"

// Puts the bytes from scan.next up to the scan's stop, or until a rule
// needs to know what lies behind the stop, and says why it halted.
Halt scan_bytes(Composer& composer, const ByteRules& rules, TextScan& scan,
                LineNumberText& line_counter);
