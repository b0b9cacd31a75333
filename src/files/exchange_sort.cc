#include "files/exchange_sort.h"

#include <cstddef>

namespace {

// Counts marked positions below a bound, and finds the k-th marked one.
class PositionCounts {
 public:
  explicit PositionCounts(std::size_t size) : tree_(size + 1, 0) {}

  void mark(std::size_t position) {
    for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
  }
  void unmark(std::size_t position) {
    for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) --tree_[i];
  }
  // Marked positions below end.
  uint32_t below(std::size_t end) const {
    uint32_t count = 0;
    for (std::size_t i = end; i > 0; i -= i & (~i + 1)) count += tree_[i];
    return count;
  }
  // The position of the marked one with k marked ones before it.
  std::size_t kth(uint32_t k) const {
    std::size_t position = 0;
    std::size_t step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    for (; step > 0; step /= 2) {
      if (position + step < tree_.size() && tree_[position + step] <= k) {
        position += step;
        k -= tree_[position];
      }
    }
    return position;  // tree index position + 1 is the position itself
  }

 private:
  std::vector<uint32_t> tree_;
};

// The order of one key's entries (positions ascending), given how many
// entries of smaller keys stand after each of them and before the next
// (gaps[i] after positions[i], the last up to the end of the list).
void order_of_equals(const std::vector<uint32_t>& positions, const std::vector<uint32_t>& gaps,
                     std::vector<uint32_t>& out) {
  const std::size_t m = positions.size();
  // The queue is a list read cyclically from front: a new entry joins at
  // the back, which is the list index front; a smaller entry moves front on.
  std::vector<uint32_t> inserted_at(m);
  std::size_t front = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t size = i + 1;
    inserted_at[i] = static_cast<uint32_t>(front);
    front = (front + 1) % size;
    front = (front + gaps[i]) % size;
  }
  // Where each insertion ends up once the later ones have pushed it along:
  // the later ones, placed first, take their slots; each earlier one takes
  // the free slot at its index.
  PositionCounts free_slots(m);
  for (std::size_t i = 0; i < m; ++i) free_slots.mark(i);
  std::vector<uint32_t> list(m);
  for (std::size_t i = m; i-- > 0;) {
    const std::size_t slot = free_slots.kth(inserted_at[i]);
    free_slots.unmark(slot);
    list[slot] = positions[i];
  }
  for (std::size_t i = 0; i < m; ++i) out.push_back(list[(front + i) % m]);
}

}  // namespace

std::vector<uint32_t> exchange_order(const std::vector<uint32_t>& ranks) {
  const std::size_t n = ranks.size();
  uint32_t rank_count = 0;
  for (const uint32_t rank : ranks) rank_count = rank >= rank_count ? rank + 1 : rank_count;
  // The positions of each rank, ascending (a counting sort).
  std::vector<uint32_t> first_of_rank(static_cast<std::size_t>(rank_count) + 1, 0);
  for (const uint32_t rank : ranks) ++first_of_rank[rank + 1];
  for (std::size_t r = 0; r < rank_count; ++r) first_of_rank[r + 1] += first_of_rank[r];
  std::vector<uint32_t> by_rank(n);
  {
    std::vector<uint32_t> next(first_of_rank.begin(), first_of_rank.end() - 1);
    for (std::size_t i = 0; i < n; ++i) by_rank[next[ranks[i]]++] = static_cast<uint32_t>(i);
  }

  std::vector<uint32_t> order;
  order.reserve(n);
  PositionCounts smaller(n);  // the positions of the ranks already placed
  uint32_t smaller_total = 0;
  std::vector<uint32_t> positions;
  std::vector<uint32_t> gaps;
  for (std::size_t r = 0; r < rank_count; ++r) {
    positions.assign(by_rank.begin() + first_of_rank[r], by_rank.begin() + first_of_rank[r + 1]);
    if (positions.size() == 1) {
      order.push_back(positions[0]);
    } else if (!positions.empty()) {
      gaps.resize(positions.size());
      for (std::size_t i = 0; i < positions.size(); ++i) {
        const uint32_t after = smaller.below(positions[i] + std::size_t{1});
        const uint32_t up_to = i + 1 < positions.size() ? smaller.below(positions[i + 1])
                                                        : smaller_total;
        gaps[i] = up_to - after;
      }
      order_of_equals(positions, gaps, order);
    }
    for (const uint32_t position : positions) smaller.mark(position);
    smaller_total += static_cast<uint32_t>(positions.size());
  }
  return order;
}
