// The cleanup order: SortByDataOffset must leave exactly the order of a selection sort with
// exchange, ties included, which is not a stable order.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "engine/entry_sort.h"

namespace {

struct Item {
  uint32_t dataOffset;
  uint32_t id;
};

// The selection with exchange on plain pairs, written out as the order is defined: for each
// place k, the first lowest offset from k on (unsigned) is exchanged into k.
std::vector<uint32_t> SelectionOrder(std::vector<Item> items) {
  for (size_t k = 0; k < items.size(); ++k) {
    size_t candidate = k;
    for (size_t i = k + 1; i < items.size(); ++i) {
      if (items[i].dataOffset < items[candidate].dataOffset) candidate = i;
    }
    std::swap(items[k], items[candidate]);
  }
  std::vector<uint32_t> ids;
  for (const Item& item : items) ids.push_back(item.id);
  return ids;
}

// The ids in the order that a sort left in a permutation of the items' places.
std::vector<uint32_t> Sorted(const std::vector<Item>& items, bool stepByStep) {
  std::vector<uint32_t> dataOffsets;
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < items.size(); ++i) {
    dataOffsets.push_back(items[i].dataOffset);
    order.push_back(i);
  }
  const uint32_t n = static_cast<uint32_t>(items.size());
  if (stepByStep) {
    SelectionSortByDataOffset(dataOffsets.data(), order.data(), n);
  } else {
    SortByDataOffset(dataOffsets.data(), order.data(), n);
  }
  std::vector<uint32_t> ids;
  for (uint32_t place : order) ids.push_back(items[place].id);
  return ids;
}

void ExpectSelectionOrder(const std::vector<Item>& items, const std::string& context) {
  std::vector<uint32_t> expected = SelectionOrder(items);
  EXPECT_EQ(Sorted(items, false), expected) << context;
  EXPECT_EQ(Sorted(items, true), expected) << context << " (step by step)";
}

struct SortCase {
  const char* label;
  std::vector<uint32_t> offsets;  // in index order; ids are the places
  std::vector<uint32_t> expected;
};

TEST(SortByDataOffset, GivesTheSelectionOrder) {
  const uint32_t top = 0xFFFFFFFFu;
  const SortCase cases[] = {
      {"None", {}, {}},
      {"One", {7}, {0}},
      // A(500), C(500), B(300): B is exchanged with A, which lands behind C.
      {"TieCarriedPastItsTwin", {500, 500, 300}, {2, 1, 0}},
      {"AllEqual", {9, 9, 9, 9}, {0, 1, 2, 3}},
      {"Descending", {4, 3, 2, 1}, {3, 2, 1, 0}},
      {"Unsigned", {top, 0x80000000u, 0x7FFFFFFFu, 0, 1}, {3, 4, 2, 1, 0}},
      {"TiesOnBothSides", {5, 1, 5, 1, 5}, {1, 3, 2, 0, 4}},
      {"LargestTies", {top, 0, top}, {1, 0, 2}},
  };
  for (const SortCase& c : cases) {
    std::vector<Item> items;
    for (uint32_t i = 0; i < c.offsets.size(); ++i) items.push_back({c.offsets[i], i});
    EXPECT_EQ(SelectionOrder(items), c.expected) << c.label << ": the reference itself";
    ExpectSelectionOrder(items, c.label);
  }
}

struct RandomCase {
  const char* label;
  uint32_t maxSize;
  uint32_t distinctOffsets;  // 0: any 32-bit value
};

TEST(SortByDataOffset, GivesTheSelectionOrderOnRandomTables) {
  const RandomCase cases[] = {
      {"HeavyTies", 200, 3}, {"SomeTies", 200, 40}, {"FewTies", 300, 100000},
      {"AnyValue", 300, 0},  {"Large", 5000, 50},
  };
  for (const RandomCase& c : cases) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      std::mt19937 random(seed * 7919u + c.maxSize);
      uint32_t n = random() % (c.maxSize + 1);
      std::vector<Item> items;
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t offset = static_cast<uint32_t>(random());
        if (c.distinctOffsets != 0) offset = 0xFFFFFFF0u + offset % c.distinctOffsets;
        items.push_back({offset, i});
      }
      ExpectSelectionOrder(items, std::string(c.label) + " seed " + std::to_string(seed) + " n " +
                                      std::to_string(n));
      if (c.maxSize > 1000) break;  // one large table is enough for the reference's n^2
    }
  }
}

}  // namespace
