// The growable block and the table of tagged byte strings.
#include "ui/name_table.h"

// Stores byte strings under numeric tags in an open-addressing hash table, on top of a block that
// grows by copying. Find and Add both search through Lookup; Add makes room for the slot and the
// text before it writes either. Slots name their text by offset, because growth moves the bytes
// and ends the life of pointers into them. Both kinds of growth fill the idle one of two blocks
// before releasing the old, so a failed allocation leaves the contents in place.
bool GrowableBlock::Reserve(size_t size) {
  size_t old = blocks_[current_].size();
  if (size <= old) return true;
  size_t grown = old < 4096 ? 4096 : old * 2;
  if (grown < size) grown = size;
  int other = 1 - current_;
  if (!blocks_[other].Take(grown)) return false;
  if (old > 0) CopyBytes(blocks_[other].data(), blocks_[current_].data(), old);
  blocks_[current_].Release();
  current_ = other;
  return true;
}

void GrowableBlock::Release() {
  blocks_[0].Release();
  blocks_[1].Release();
  current_ = 0;
}

uint32_t NameTable::Hash(uintptr_t tag, const char* text, size_t length) {
  // The tag's bytes, lowest first, then the text.
  uint8_t tagBytes[sizeof tag];
  for (size_t i = 0; i < sizeof tag; ++i) tagBytes[i] = static_cast<uint8_t>(tag >> (8 * i));
  return HashBytes(text, length, HashBytes(tagBytes, sizeof tag));
}

// Returns the matching slot, or the free slot where the key belongs; null while there is no table.
// The mask needs a power-of-two capacity: in 64 slots, hash 130 starts at 2.
const NameTable::Slot* NameTable::Lookup(uintptr_t tag, const char* text, size_t length,
                                         uint32_t hash) const {
  if (capacity_ == 0) return nullptr;
  const Slot* table = slots();
  for (size_t i = hash & (capacity_ - 1);; i = (i + 1) & (capacity_ - 1)) {
    const Slot& slot = table[i];
    if (!slot.used) return &slot;
    if (slot.hash == hash && slot.tag == tag && slot.length == length) {
      const char* stored = texts_.data() + slot.text;
      size_t k = 0;
      while (k < length && stored[k] == text[k]) ++k;
      if (k == length) return &slot;
    }
  }
}

bool NameTable::Find(uintptr_t tag, const char* text, size_t length, uintptr_t* value) const {
  const Slot* slot = Lookup(tag, text, length, Hash(tag, text, length));
  if (slot == nullptr || !slot->used) return false;
  if (value != nullptr) *value = slot->value;
  return true;
}

// The 33rd entry outgrows 64 slots, since 66 > 64. Stored hashes place entries again without
// reading texts: hash 70 starts at 6 of 64, then at 70 of 128.
bool NameTable::Grow() {
  size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
  int other = 1 - currentSlots_;
  if (!slotBlocks_[other].Take(capacity * sizeof(Slot))) return false;
  Slot* fresh = static_cast<Slot*>(slotBlocks_[other].data());
  const Slot* old = slots();
  for (size_t i = 0; i < capacity_; ++i) {
    if (!old[i].used) continue;
    size_t at = old[i].hash & (capacity - 1);
    while (fresh[at].used) at = (at + 1) & (capacity - 1);
    fresh[at] = old[i];
  }
  slotBlocks_[currentSlots_].Release();
  currentSlots_ = other;
  capacity_ = capacity;
  return true;
}

bool NameTable::Add(uintptr_t tag, const char* text, size_t length, uintptr_t value) {
  uint32_t hash = Hash(tag, text, length);
  const Slot* found = Lookup(tag, text, length, hash);
  // A repeated key keeps its first value and still counts as success.
  if (found != nullptr && found->used) return true;
  // At most half full, so that every probe ends at a free slot soon.
  if ((count_ + 1) * 2 > capacity_ && !Grow()) return false;
  if (!texts_.Reserve(textsUsed_ + length + 1)) return false;
  CopyBytes(texts_.data() + textsUsed_, text, length);
  texts_.data()[textsUsed_ + length] = '\0';
  // Searched again because Grow may have replaced the table that the earlier result pointed into.
  Slot* slot = const_cast<Slot*>(Lookup(tag, text, length, hash));
  slot->tag = tag;
  slot->value = value;
  slot->text = textsUsed_;
  slot->length = static_cast<uint32_t>(length);
  slot->hash = hash;
  slot->used = 1;
  textsUsed_ += length + 1;
  ++count_;
  return true;
}

void NameTable::Clear() {
  slotBlocks_[0].Release();
  slotBlocks_[1].Release();
  currentSlots_ = 0;
  texts_.Release();
  // Zero capacity makes Lookup stop before it touches the released slots.
  capacity_ = 0;
  count_ = 0;
  textsUsed_ = 0;
}
