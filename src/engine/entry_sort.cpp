// The cleanup order by a tournament tree over the places of the order.
//
// Selection with exchange looks, at step k, for the first minimum of dataOffset among the places
// k..n-1 of the table as it stands after the exchanges of the steps before. A tree whose leaves
// are the places, keyed by (dataOffset, place), answers that question at its root: the lowest
// offset wins, and among equal offsets the lowest place, which is the one the scan meets first.
// An exchange changes two places, so two leaves; place k is never asked about again and leaves
// the tree. Every step is two leaf updates of log n each.
#include "engine/entry_sort.h"

#include "support/support.h"

namespace {

constexpr uint64_t kGone = ~static_cast<uint64_t>(0);

uint64_t Key(uint32_t dataOffset, uint32_t place) {
  return (static_cast<uint64_t>(dataOffset) << 32) | place;
}

void Exchange(uint32_t& a, uint32_t& b) {
  uint32_t held = a;
  a = b;
  b = held;
}

class Tournament {
 public:
  // leaves: a power of two of at least n; tree: 2 * leaves keys.
  Tournament(uint64_t* tree, uint32_t leaves) : tree_(tree), leaves_(leaves) {}

  void Fill(const uint32_t* dataOffsets, const uint32_t* order, uint32_t n) {
    for (uint32_t i = 0; i < leaves_; ++i) {
      tree_[leaves_ + i] = i < n ? Key(dataOffsets[order[i]], i) : kGone;
    }
    for (uint32_t node = leaves_ - 1; node >= 1; --node) Combine(node);
  }

  uint32_t Winner() const { return static_cast<uint32_t>(tree_[1]); }

  void Set(uint32_t place, uint64_t key) {
    uint32_t node = leaves_ + place;
    tree_[node] = key;
    for (node /= 2; node >= 1; node /= 2) Combine(node);
  }

 private:
  void Combine(uint32_t node) {
    uint64_t left = tree_[2 * node];
    uint64_t right = tree_[2 * node + 1];
    tree_[node] = left < right ? left : right;
  }

  uint64_t* tree_;
  uint32_t leaves_;
};

}  // namespace

void SelectionSortByDataOffset(const uint32_t* dataOffsets, uint32_t* order, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t candidate = k;
    for (uint32_t i = k + 1; i < n; ++i) {
      if (dataOffsets[order[i]] < dataOffsets[order[candidate]]) candidate = i;
    }
    if (candidate != k) Exchange(order[k], order[candidate]);
  }
}

void SortByDataOffset(const uint32_t* dataOffsets, uint32_t* order, uint32_t n) {
  if (n < 2) return;
  uint32_t leaves = 1;
  while (leaves < n) leaves *= 2;
  MemoryBlock block;
  if (!block.Take(sizeof(uint64_t) * 2 * static_cast<size_t>(leaves))) {
    SelectionSortByDataOffset(dataOffsets, order, n);
    return;
  }
  Tournament tree(static_cast<uint64_t*>(block.data()), leaves);
  tree.Fill(dataOffsets, order, n);
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t winner = tree.Winner();
    if (winner != k) {
      Exchange(order[k], order[winner]);
      tree.Set(winner, Key(dataOffsets[order[winner]], winner));
    }
    tree.Set(k, kGone);
  }
}
