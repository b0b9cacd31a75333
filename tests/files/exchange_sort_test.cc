#include "files/exchange_sort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

// The exchange procedure as the file list describes it, on entry numbers
// with their ranks: for each a, every later i, exchange when a's rank is
// greater. Returns the entry at each final position.
std::vector<uint32_t> plain_procedure(const std::vector<uint32_t>& ranks) {
  std::vector<uint32_t> entries(ranks.size());
  for (uint32_t i = 0; i < entries.size(); ++i) entries[i] = i;
  for (std::size_t a = 0; a + 1 < entries.size(); ++a) {
    for (std::size_t i = a + 1; i < entries.size(); ++i) {
      if (ranks[entries[a]] > ranks[entries[i]]) std::swap(entries[a], entries[i]);
    }
  }
  return entries;
}

// The entries of rank k in the order the given final order leaves them.
std::vector<uint32_t> order_of_rank(const std::vector<uint32_t>& order,
                                    const std::vector<uint32_t>& ranks, uint32_t k) {
  std::vector<uint32_t> equal;
  for (const uint32_t entry : order) {
    if (ranks[entry] == k) equal.push_back(entry);
  }
  return equal;
}

// The walk on a 0/1 list: each 1 in turn trades places with the first 0
// after it. Returns the entries marked 1 in their final order.
std::vector<uint32_t> zero_one_walk(std::vector<std::pair<bool, uint32_t>> marked) {
  std::size_t zero = 0;
  for (std::size_t a = 0; a < marked.size(); ++a) {
    if (!marked[a].first) continue;
    if (zero <= a) zero = a + 1;
    while (zero < marked.size() && marked[zero].first) ++zero;
    if (zero == marked.size()) break;
    std::swap(marked[a], marked[zero]);
  }
  std::vector<uint32_t> ones;
  for (const auto& [one, entry] : marked) {
    if (one) ones.push_back(entry);
  }
  return ones;
}

std::vector<uint32_t> random_ranks(std::mt19937& random) {
  const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 40)(random);
  // Few ranks give many ties, many ranks few.
  const uint32_t rank_count = std::uniform_int_distribution<uint32_t>(1, 12)(random);
  std::vector<uint32_t> ranks(size);
  for (uint32_t& rank : ranks) rank = std::uniform_int_distribution<uint32_t>(0, rank_count - 1)(random);
  return ranks;
}

}  // namespace

TEST(ExchangeOrder, WorkedExampleOfEqualNamesFromTwoFolders) {
  // B.C from a first folder, B.C from a second, A.C: A.C, the second B.C, the first.
  EXPECT_EQ(exchange_order({1, 1, 0}), (std::vector<uint32_t>{2, 1, 0}));
  EXPECT_EQ(exchange_order({}), std::vector<uint32_t>{});
  EXPECT_EQ(exchange_order({0}), std::vector<uint32_t>{0});
}

// The fact the fast order rests on, on thousands of random lists: the order
// among the entries of one key is what the procedure gives on the entries
// with key <= k alone, smaller ones marked 0 and equal ones 1, and that is
// the one linear walk.
TEST(ExchangeOrder, EqualKeysFollowTheZeroOneWalkOfTheSmallerKeys) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 4000; ++round) {
    const std::vector<uint32_t> ranks = random_ranks(random);
    const std::vector<uint32_t> full = plain_procedure(ranks);
    for (uint32_t k = 0; k < 12; ++k) {
      std::vector<std::pair<bool, uint32_t>> marked;
      std::vector<uint32_t> zero_one_ranks;
      std::vector<uint32_t> entry_of;
      for (uint32_t i = 0; i < ranks.size(); ++i) {
        if (ranks[i] > k) continue;
        marked.emplace_back(ranks[i] == k, i);
        zero_one_ranks.push_back(ranks[i] == k ? 1 : 0);
        entry_of.push_back(i);
      }
      std::vector<uint32_t> on_zero_one;
      for (const uint32_t j : plain_procedure(zero_one_ranks)) {
        if (zero_one_ranks[j] == 1) on_zero_one.push_back(entry_of[j]);
      }
      const std::vector<uint32_t> expected = order_of_rank(full, ranks, k);
      ASSERT_EQ(on_zero_one, expected) << "round " << round << ", rank " << k;
      ASSERT_EQ(zero_one_walk(marked), expected) << "round " << round << ", rank " << k;
    }
  }
}

TEST(ExchangeOrder, IsThePlainProcedureOnRandomLists) {
  std::mt19937 random(1991);
  for (int round = 0; round < 5000; ++round) {
    const std::vector<uint32_t> ranks = random_ranks(random);
    ASSERT_EQ(exchange_order(ranks), plain_procedure(ranks)) << "round " << round;
  }
}

TEST(ExchangeOrder, IsThePlainProcedureOnLongListsOfFewKeys) {
  // Long runs of equal keys with many smaller ones between and after them:
  // the queue turns many times over.
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<uint32_t> ranks(std::uniform_int_distribution<std::size_t>(100, 700)(random));
    const uint32_t rank_count = std::uniform_int_distribution<uint32_t>(2, 4)(random);
    for (uint32_t& rank : ranks) rank = std::uniform_int_distribution<uint32_t>(0, rank_count - 1)(random);
    ASSERT_EQ(exchange_order(ranks), plain_procedure(ranks)) << "round " << round;
  }
}
