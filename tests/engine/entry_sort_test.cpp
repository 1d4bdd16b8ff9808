// The cleanup order: SortByDataOffset must leave exactly the order of a selection sort with
// exchange, ties included, which is not a stable order.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/archive.h"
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

std::vector<EntryRecord> Records(const std::vector<Item>& items) {
  std::vector<EntryRecord> records(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EntryRecord& r = records[i];
    r = EntryRecord{};
    std::string name = "member" + std::to_string(items[i].id);
    for (size_t b = 0; b < name.size(); ++b) r.name[b] = name[b];
    r.nameLength = static_cast<uint32_t>(name.size());
    r.entryPos = 1000 + items[i].id;
    r.entryLength = r.nameLength + 28;
    r.dataOffset = items[i].dataOffset;
    r.storedSize = items[i].id * 3;
    r.extra1 = items[i].id;
    r.extra3 = ~items[i].id;
  }
  return records;
}

// The order that a sort left, read from the records, which must also have stayed whole.
std::vector<uint32_t> Order(const std::vector<EntryRecord>& records) {
  std::vector<uint32_t> ids;
  for (const EntryRecord& r : records) {
    uint32_t id = r.extra1;
    EXPECT_EQ(std::string(r.name), "member" + std::to_string(id));
    EXPECT_EQ(r.entryPos, 1000 + id);
    EXPECT_EQ(r.storedSize, id * 3);
    EXPECT_EQ(r.extra3, ~id);
    ids.push_back(id);
  }
  return ids;
}

void ExpectSelectionOrder(const std::vector<Item>& items, const std::string& context) {
  std::vector<uint32_t> expected = SelectionOrder(items);
  std::vector<EntryRecord> fast = Records(items);
  SortByDataOffset(fast.data(), static_cast<uint32_t>(fast.size()));
  EXPECT_EQ(Order(fast), expected) << context;
  std::vector<EntryRecord> plain = Records(items);
  SelectionSortByDataOffset(plain.data(), static_cast<uint32_t>(plain.size()));
  EXPECT_EQ(Order(plain), expected) << context << " (step by step)";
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
