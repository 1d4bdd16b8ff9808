// Index output in large blocks.
#include "engine/entry_blocks.h"

#include "engine/file.h"
#include "support/support.h"

uint32_t WriteEntryBlocks(const ByteSink& sink, uint32_t position, const EntryRecord* from,
                          uint32_t n, uint32_t& written, uint32_t& failed) {
  written = 0;
  MemoryBlock block;
  if (!block.Take(kCopyBlockSize)) return 0;
  unsigned char* bytes = static_cast<unsigned char*>(block.data());
  uint32_t start = position;  // file position of the block's first byte
  uint32_t used = 0;
  uint32_t first = 0;  // the block's first entry

  // Writes what the block holds: the entries from `first` up to `next`.
  auto flush = [&](uint32_t next) {
    if (used != 0) {
      uint32_t put = sink.WriteAt(start, bytes, used);
      if (put != used) {
        failed = first;
        for (uint32_t reached = 0;; ++failed) {
          reached += from[failed].nameLength + kEntryFixedSize;
          if (reached > put) break;
        }
        return false;
      }
    }
    written += used;
    start += used;
    used = 0;
    first = next;
    return true;
  };

  uint32_t i = 0;
  for (; i < n; ++i) {
    const EntryRecord& entry = from[i];
    if (entry.nameLength > kMaxWriteNameLength || position > kMaxFilePosition) break;
    uint32_t length = entry.nameLength + kEntryFixedSize;
    if (used + length > kCopyBlockSize && !flush(i)) return kEntryBlocksFailed;
    used += EncodeEntry(entry, bytes + used);
    position += length;
  }
  if (!flush(i)) return kEntryBlocksFailed;
  return i;
}
