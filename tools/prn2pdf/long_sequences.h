// A control sequence of any length in bounded memory. The stream is read
// in pieces, and a sequence whose end has not yet come waits in the read
// buffer; a long one is rewritten there, whenever it has doubled, into a
// shorter one that the printer takes exactly as it would take the whole
// once it ends. So a tab stop list of a hundred megabytes takes what its
// distinct stops on the sheet take, not what its bytes take.
#pragma once

#include <cstddef>

// bytes[0, size) is an unfinished ESC or FS sequence, from its ESC or FS
// on (anything else is left alone); unit is the positions' unit in force
// (1/unit inch). Rewrites it in place: ESC numbers without leading zeros
// and at most number_limit; a list of more than four numbers as its
// distinct numbers in order, with at most two of those at or beyond
// tab_stop_limit, and as many empty numbers as keep it more than four; a
// list that holds anything but digits and ';' as ":"; intermediates as at
// most two bytes. An FS number of more than eleven digits after its first
// byte as eleven digits of the same value. The last ESC number and the FS
// number may go on in the bytes still to come, and go on the same.
// Returns the new size, never more than size.
std::size_t shorten_unfinished_sequence(char* bytes, std::size_t size, int unit);
