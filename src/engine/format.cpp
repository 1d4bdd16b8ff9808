// The encoders and decoders of the layout on disk.
#include "engine/format.h"

#include <cstring>

#include "support/support.h"

uint32_t EncodeHeader(const ArchiveHeader& from, unsigned char* bytes) {
  uint32_t length = from.versionLength;
  if (length == 0 || length > kMaxVersionLength) return 0;
  CopyBytes(bytes, from.versionText, length);
  bytes[length] = ' ';
  bytes[length + 1] = ' ';
  EncodeWord(bytes + length + 2, from.indexOffset);
  EncodeWord(bytes + length + 6, from.headerExtra);
  return length + kHeaderFixedSize;
}

uint32_t DecodeHeader(const unsigned char* bytes, uint32_t n, ArchiveHeader& into) {
  if (n < kHeaderFixedSize + 1 || n > kMaxHeaderSize) return 0;
  const uint32_t length = n - kHeaderFixedSize;
  if (!EndsWithSeparator(bytes, length + 2)) return 0;
  CopyBytes(into.versionText, bytes, length);
  into.versionText[length] = '\0';
  into.versionLength = length;
  into.indexOffset = DecodeWord(bytes + length + 2);
  into.headerExtra = DecodeWord(bytes + length + 6);
  return n;
}

uint32_t EncodeEntry(const EntryRecord& from, unsigned char* bytes, uint32_t maxName) {
  if (from.nameLength > maxName || from.nameLength > kMaxReadNameLength) return 0;
  EncodeWord(bytes, from.nameLength);
  CopyBytes(bytes + kWordSize, from.name, from.nameLength);
  unsigned char* words = bytes + kWordSize + from.nameLength;
  EncodeWord(words, from.storedSize);
  EncodeWord(words + 4, from.secondSize);
  EncodeWord(words + 8, from.dataOffset);
  EncodeWord(words + 12, from.extra1);
  EncodeWord(words + 16, from.extra2);
  EncodeWord(words + 20, from.extra3);
  return from.nameLength + kEntryFixedSize;
}

uint32_t EntryLengthIn(const unsigned char* bytes, uint32_t n) {
  if (n < kWordSize) return 0;
  uint32_t nameLength = DecodeWord(bytes);
  if (nameLength > kMaxReadNameLength) return kUnreadableEntry;
  uint32_t length = nameLength + kEntryFixedSize;
  return n < length ? 0 : length;
}

uint32_t DecodeEntry(const unsigned char* bytes, uint32_t position, EntryRecord& into) {
  into.nameLength = DecodeWord(bytes);
  CopyBytes(into.name, bytes + kWordSize, into.nameLength);
  into.name[into.nameLength] = '\0';
  const unsigned char* words = bytes + kWordSize + into.nameLength;
  into.storedSize = DecodeWord(words);
  into.secondSize = DecodeWord(words + 4);
  into.dataOffset = DecodeWord(words + 8);
  into.extra1 = DecodeWord(words + 12);
  into.extra2 = DecodeWord(words + 16);
  into.extra3 = DecodeWord(words + 20);
  into.entryPos = position;
  into.entryLength = into.nameLength + kEntryFixedSize;
  return into.entryLength;
}

uint64_t IndexImageLength(const EntryRecord* entries, uint32_t n) {
  uint64_t length = 2 * kWordSize;
  for (uint32_t i = 0; i < n; ++i) length += kEntryFixedSize + entries[i].nameLength;
  return length;
}

namespace {

// Collects the image for large sequential writes: one write per 64 KiB rather than three per
// entry. The bytes fill each block to its end, an entry split across two blocks if need be.
class ImageBuffer {
 public:
  ImageBuffer(const ByteSink& sink, uint32_t position) : sink_(sink), position_(position) {
    block_.Take(kCopyBlockSize);
  }
  bool ok() const { return block_.data() != nullptr && ok_; }

  void Append(const unsigned char* in, uint32_t n) {
    while (ok() && n > 0) {
      if (used_ == kCopyBlockSize) Drain();
      uint32_t room = kCopyBlockSize - used_;
      uint32_t take = n < room ? n : room;
      std::memcpy(static_cast<unsigned char*>(block_.data()) + used_, in, take);
      used_ += take;
      in += take;
      n -= take;
    }
  }
  void Word(uint32_t value) {
    unsigned char bytes[kWordSize];
    EncodeWord(bytes, value);
    Append(bytes, kWordSize);
  }
  bool Finish() {
    if (ok() && used_ > 0) Drain();
    return ok();
  }

 private:
  void Drain() {
    ok_ = sink_.WriteAt(position_, block_.data(), used_) == used_;
    position_ += used_;
    used_ = 0;
  }

  const ByteSink& sink_;
  MemoryBlock block_;
  uint32_t position_;
  uint32_t used_ = 0;
  bool ok_ = true;
};

}  // namespace

bool EncodeIndexImage(const ByteSink& sink, uint32_t position, const EntryRecord* entries,
                      uint32_t n, const uint32_t* dataOffsets, bool& noMemory) {
  ImageBuffer out(sink, position);
  noMemory = !out.ok();
  if (noMemory) return false;
  out.Word(n);
  unsigned char bytes[kMaxEntrySize];
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t length = EncodeEntry(entries[i], bytes, kMaxReadNameLength);
    if (length != 0 && dataOffsets != nullptr) {
      EncodeWord(bytes + kWordSize + entries[i].nameLength + 8, dataOffsets[i]);
    }
    out.Append(bytes, length);
  }
  out.Word(0);
  return out.Finish();
}
