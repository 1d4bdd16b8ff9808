// In-process lookups that spare the panes from asking their controls about every entry of a
// large archive: a growable block and a table of byte strings, each filed under a tag.
#ifndef PELLMOR_UI_NAME_TABLE_H
#define PELLMOR_UI_NAME_TABLE_H

#include <cstddef>
#include <cstdint>

#include "support/support.h"

// A block that grows and keeps its content. Pointers into it stay valid until the next Reserve.
class GrowableBlock {
 public:
  // At least `size` bytes; false (content and size unchanged) when memory runs out.
  bool Reserve(size_t size);
  char* data() const { return static_cast<char*>(blocks_[current_].data()); }
  size_t size() const { return blocks_[current_].size(); }
  void Release();

 private:
  // Growing takes the other block and copies: MemoryBlock cannot hand its memory on.
  MemoryBlock blocks_[2];
  int current_ = 0;
};

// Byte strings filed under a tag, each with the value it was first added with. Texts are
// compared byte for byte, letter case included.
class NameTable {
 public:
  // The value of (tag, text); false when that pair was never added.
  bool Find(uintptr_t tag, const char* text, size_t length, uintptr_t* value) const;
  // Files (tag, text) with `value` unless the pair is there already, which keeps its first
  // value. False when memory runs out; the table is then as before.
  bool Add(uintptr_t tag, const char* text, size_t length, uintptr_t value);
  // Empties the table and gives its memory back.
  void Clear();

 private:
  struct Slot {
    uintptr_t tag;
    uintptr_t value;
    size_t text;  // offset in texts_
    uint32_t length;
    uint32_t hash;
    uint32_t used;
  };
  static uint32_t Hash(uintptr_t tag, const char* text, size_t length);
  const Slot* Lookup(uintptr_t tag, const char* text, size_t length, uint32_t hash) const;
  bool Grow();

  Slot* slots() const { return static_cast<Slot*>(slotBlocks_[currentSlots_].data()); }

  // Rehashing fills the other block from the current one.
  MemoryBlock slotBlocks_[2];
  int currentSlots_ = 0;
  GrowableBlock texts_;
  size_t capacity_ = 0;  // slots, a power of two
  size_t count_ = 0;
  size_t textsUsed_ = 0;
};

#endif
