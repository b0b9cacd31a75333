// The order in which the file list's exchange procedure leaves its entries,
// worked out without its quadratic cost. The procedure: for each position a
// from the first, every later position i in turn, the two entries trade
// places when the one at a has the greater key. It ends sorted by key; the
// order it leaves among equal keys is part of the behaviour (it is not a
// stable sort) and is kept exactly.
#pragma once

#include <cstdint>
#include <vector>

// ranks[i] is the key of entry i as a rank: equal keys equal ranks, a
// smaller key a smaller rank. Returns, for each final position, the entry
// that the procedure leaves there. O(n log n).
//
// Why it works: the procedure leaves the entries sorted by key, and the
// order among the entries of one key k depends only on where the entries
// of smaller keys stand among them, not on their keys nor on the larger
// ones. On the entries with key <= k, smaller ones marked 0 and equal ones
// 1, the procedure is one walk: each 1 in turn trades places with the
// first 0 after it. From the first 1 on, that walk is a queue of the 1s:
// each 1 joins at the back as the walk reaches it, and each 0 sends the
// front to the back. So each key's order comes from the count of smaller
// entries between its own entries.
std::vector<uint32_t> exchange_order(const std::vector<uint32_t>& ranks);
