// Index output in large blocks.
#include "engine/entry_blocks.h"

#include "engine/file.h"
#include "engine/format.h"
#include "support/support.h"

namespace {

constexpr uint32_t kBlockSize = 65536;

class EntryBlock {
 public:
  EntryBlock(Archive& archive, uint32_t position, const EntryRecord* entries)
      : archive_(archive), entries_(entries), start_(position) {
    block_.Take(kBlockSize);
  }

  bool Usable() const { return block_.data() != nullptr; }
  bool Fits(uint32_t length) const { return used_ + length <= kBlockSize; }

  void Add(const EntryRecord& from) {
    unsigned char* bytes = static_cast<unsigned char*>(block_.data()) + used_;
    EncodeWord(bytes, from.nameLength);
    CopyBytes(bytes + kWordSize, from.name, from.nameLength);
    unsigned char* words = bytes + kWordSize + from.nameLength;
    EncodeWord(words, from.storedSize);
    EncodeWord(words + 4, from.secondSize);
    EncodeWord(words + 8, from.dataOffset);
    EncodeWord(words + 12, from.extra1);
    EncodeWord(words + 16, from.extra2);
    EncodeWord(words + 20, from.extra3);
    used_ += from.nameLength + kEntryFixedSize;
  }

  // The block goes on at `position` with entry `nextEntry`, after one that was written alone.
  void Restart(uint32_t position, uint32_t nextEntry) {
    start_ = position;
    used_ = 0;
    firstEntry_ = nextEntry;
  }

  // Writes what the block holds: the entries from `firstEntry_` up to `nextEntry`. On a short
  // write, `failed` is the entry that holds the first byte that did not reach the file.
  bool Flush(uint32_t nextEntry, uint32_t& failed) {
    if (used_ != 0) {
      uint32_t put = 0;
      if (archive_.Seek(start_)) put = archive_.Write(block_.data(), used_);
      if (put != used_) {
        failed = firstEntry_;
        for (uint32_t reached = 0;; ++failed) {
          reached += entries_[failed].nameLength + kEntryFixedSize;
          if (reached > put) break;
        }
        return false;
      }
    }
    start_ += used_;
    used_ = 0;
    firstEntry_ = nextEntry;
    return true;
  }

 private:
  Archive& archive_;
  const EntryRecord* entries_;
  MemoryBlock block_;
  uint32_t start_;  // file position of the block's first byte
  uint32_t used_ = 0;
  uint32_t firstEntry_ = 0;  // place of the block's first entry in the run
};

}  // namespace

uint32_t WriteEntryBlocks(Archive& archive, uint32_t position, const EntryRecord* from, uint32_t n,
                          uint32_t& failed) {
  EntryBlock block(archive, position, from);
  uint32_t total = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const EntryRecord& entry = from[i];
    uint32_t length = 0;
    if (!block.Usable()) {
      length = archive.WriteEntry(position, entry);
    } else if (entry.nameLength > kMaxWriteNameLength || position > kMaxFilePosition) {
      // WriteEntry refuses it, with its own trace and error, once the entries before it are on
      // disk.
      if (!block.Flush(i, failed)) return 0;
      length = archive.WriteEntry(position, entry);
      block.Restart(position + length, i + 1);
    } else {
      length = entry.nameLength + kEntryFixedSize;
      if (!block.Fits(length) && !block.Flush(i, failed)) return 0;
      block.Add(entry);
    }
    if (length == 0) {
      failed = i;
      return 0;
    }
    position += length;
    total += length;
  }
  if (!block.Flush(n, failed)) return 0;
  return total;
}
