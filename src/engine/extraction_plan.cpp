// The claims of one extraction's outputs: an open-addressing table of folded paths, files and
// directories, over one pool of their bytes.
#include "engine/extraction_plan.h"

#include "engine/file.h"
#include "engine/paths.h"
#include "support/support.h"

ExtractionPlan::Slot& ExtractionPlan::Find(const char* key, size_t length, uint32_t hash) {
  Slot* slots = static_cast<Slot*>(slots_.data());
  const char* pool = static_cast<const char*>(pool_.data());
  for (uint32_t i = hash & (slotCount_ - 1);; i = (i + 1) & (slotCount_ - 1)) {
    Slot& slot = slots[i];
    if (slot.key == 0) return slot;
    // The stored path ends with its terminator, where no byte of a key is zero.
    const char* stored = pool + slot.key - 1;
    size_t same = 0;
    while (same < length && stored[same] == key[same]) ++same;
    if (same == length && stored[length] == '\0') return slot;
  }
}

bool ExtractionPlan::Store(const char* text, size_t n, uint32_t& at) {
  uint64_t needed = uint64_t{poolUsed_} + n + 1;
  if (needed > pool_.size()) {
    uint64_t capacity = pool_.size() != 0 ? pool_.size() : 4096;
    while (capacity < needed) capacity *= 2;
    if (capacity > kDirectory) return false;  // every offset stays below kDirectory
    MemoryBlock larger;
    if (!larger.Take(static_cast<size_t>(capacity))) return false;
    if (poolUsed_ != 0) CopyBytes(larger.data(), pool_.data(), poolUsed_);
    pool_.Swap(larger);
  }
  char* pool = static_cast<char*>(pool_.data());
  CopyBytes(pool + poolUsed_, text, n);
  pool[poolUsed_ + n] = '\0';
  at = poolUsed_;
  poolUsed_ += static_cast<uint32_t>(n + 1);
  return true;
}

bool ExtractionPlan::Grow() {
  uint32_t newCount = slotCount_ != 0 ? slotCount_ * 2 : 256;
  MemoryBlock larger;
  if (!larger.Take(sizeof(Slot) * newCount)) return false;  // zero-filled: every slot empty
  MemoryBlock old;
  old.Swap(slots_);
  slots_.Swap(larger);
  uint32_t oldCount = slotCount_;
  slotCount_ = newCount;
  const Slot* previous = static_cast<const Slot*>(old.data());
  const char* pool = static_cast<const char*>(pool_.data());
  for (uint32_t i = 0; i < oldCount; ++i) {
    if (previous[i].key == 0) continue;
    const char* key = pool + previous[i].key - 1;
    size_t length = TextLength(key);
    Find(key, length, HashBytes(key, length)) = previous[i];
  }
  return true;
}

bool ExtractionPlan::Insert(const char* key, size_t length, uint32_t hash, uint32_t name,
                            bool directory) {
  uint32_t at;
  return Store(key, length, at) && InsertStored(at, length, hash, name, directory);
}

bool ExtractionPlan::InsertStored(uint32_t at, size_t length, uint32_t hash, uint32_t name,
                                  bool directory) {
  // At most three quarters full, so that every probe ends soon at an empty slot.
  if (uint64_t{used_ + 1} * 4 > uint64_t{slotCount_} * 3) {
    if (!Grow()) return false;
  }
  Slot& slot = Find(static_cast<const char*>(pool_.data()) + at, length, hash);
  slot.key = at + 1;
  slot.name = name | (directory ? kDirectory : 0u);
  ++used_;
  return true;
}

ArchiveError ExtractionPlan::Claim(const char* relative, const char* name, const char*& earlier) {
  earlier = nullptr;
  if (slotCount_ == 0 && !Grow()) return ArchiveError::NoMemory;
  char folded[kDiskPathCapacity + kArchiveNameCapacity];
  size_t length = TextLength(relative);
  if (length >= sizeof folded) return ArchiveError::PathTooLong;
  CopyBytes(folded, relative, length + 1);
  FileNameFold(folded, length);

  // The output's directories, then the output itself, against what was claimed before.
  for (size_t end = 0; end <= length; ++end) {
    if (end < length && folded[end] != '/') continue;
    Slot& slot = Find(folded, end, HashBytes(folded, end));
    bool asDirectory = end < length;
    if (slot.key != 0 && ((slot.name & kDirectory) == 0 || !asDirectory)) {
      earlier = static_cast<const char*>(pool_.data()) + (slot.name & ~kDirectory);
      return ArchiveError::Collision;
    }
  }
  // The output itself is new; its folded path is stored first, and is the member's name as well
  // where the two are the same bytes (names are kept whole only where they differ).
  uint32_t hash = HashBytes(folded, length);
  uint32_t outputAt;
  if (!Store(folded, length, outputAt)) return ArchiveError::NoMemory;
  uint32_t nameAt = outputAt;
  size_t nameLength = TextLength(name);
  bool same = nameLength == length;
  for (size_t i = 0; same && i < length; ++i) same = name[i] == folded[i];
  if (!same && !Store(name, nameLength, nameAt)) return ArchiveError::NoMemory;
  for (size_t end = 0; end < length; ++end) {
    if (folded[end] != '/') continue;
    uint32_t levelHash = HashBytes(folded, end);
    if (Find(folded, end, levelHash).key != 0) continue;  // a directory claimed before
    if (!Insert(folded, end, levelHash, nameAt, true)) return ArchiveError::NoMemory;
  }
  if (!InsertStored(outputAt, length, hash, nameAt, false)) return ArchiveError::NoMemory;
  return ArchiveError::None;
}
