// The archive layout on disk: field sizes and limits as named constants, and the one encoder and
// decoder of the header and of an entry (whose in-memory forms callers share: pellmor/entry.h).
// Nothing here touches a file; the index image is written through a sink that puts bytes at a
// position. The layout itself is drawn in docs/format.md.
#ifndef PELLMOR_ENGINE_FORMAT_H
#define PELLMOR_ENGINE_FORMAT_H

#include <cstdint>

#include "pellmor/entry.h"

// Header: version text (1 to 126 bytes), two spaces, indexOffset, headerExtra.
constexpr uint32_t kHeaderWordsSize = 8;   // indexOffset + headerExtra
constexpr uint32_t kHeaderFixedSize = 10;  // separator + the two words
constexpr uint32_t kMaxHeaderSize = kMaxVersionLength + kHeaderFixedSize;

// Index: count word, entries, terminator word 0.
constexpr uint32_t kWordSize = 4;
// Entry: nameLength, name, then six words from storedSize to extra3.
constexpr uint32_t kEntryWordsSize = 24;
constexpr uint32_t kEntryFixedSize = 28;
constexpr uint32_t kMaxEntrySize = kMaxReadNameLength + kEntryFixedSize;

constexpr uint32_t kCopyBlockSize = 65536;

inline uint32_t DecodeWord(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void EncodeWord(unsigned char* p, uint32_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}

// --- header ---

// True when the n bytes read from the start of the file end with the separator: a pair of
// spaces that begins at offset 1 or later. The header's two words follow it.
inline bool EndsWithSeparator(const unsigned char* bytes, uint32_t n) {
  return n >= 3 && bytes[n - 2] == ' ' && bytes[n - 1] == ' ';
}

// The header in `bytes` (at least kMaxHeaderSize of room): the version text as it was read, zero
// bytes included, so that the header keeps its size and the next reader finds the same separator.
// Returns the header size H, or 0 (nothing encoded) for a version length outside 1 to 126.
uint32_t EncodeHeader(const ArchiveHeader& from, unsigned char* bytes);
// The header at the start of n bytes that end with its two words, the separator right before
// them (EndsWithSeparator of the bytes before the words). Returns H = n, or 0 when the bytes are
// not such a header.
uint32_t DecodeHeader(const unsigned char* bytes, uint32_t n, ArchiveHeader& into);

// --- entry ---

// The entry in `bytes` (at least nameLength + 28 of room). Returns nameLength + 28, or 0 (nothing
// encoded) for a name longer than `maxName` bytes.
uint32_t EncodeEntry(const EntryRecord& from, unsigned char* bytes,
                     uint32_t maxName = kMaxWriteNameLength);
// How long the entry that begins `bytes` is, from the n bytes there: nameLength + 28 when it lies
// complete in them, 0 when more bytes are needed, kUnreadableEntry when its name is longer than
// 256 bytes (then it cannot be read, and neither can any entry after it).
constexpr uint32_t kUnreadableEntry = 0xFFFFFFFFu;
uint32_t EntryLengthIn(const unsigned char* bytes, uint32_t n);
// The entry that begins `bytes`, complete in them (EntryLengthIn gave its length), read from
// file position `position`. Returns its length.
uint32_t DecodeEntry(const unsigned char* bytes, uint32_t position, EntryRecord& into);

// --- index image: count, entries, terminator ---

// Where encoded bytes go: writes n bytes at a file position and returns how many were taken;
// fewer than n is a failure, whose reason the target keeps.
struct ByteSink {
  uint32_t (*writeAt)(void* target, uint32_t position, const void* bytes, uint32_t n);
  void* target;
  uint32_t WriteAt(uint32_t position, const void* bytes, uint32_t n) const {
    return writeAt(target, position, bytes, n);
  }
};

// Where the six words of an entry lie, counted from the end of its name.
enum class EntryWord : uint32_t {
  StoredSize = 0,
  SecondSize = 4,
  DataOffset = 8,
  Extra1 = 12,
  Extra2 = 16,
  Extra3 = 20,
};

// Entries as they lie on disk: their bytes back to back from `bytes`, entry i at offsets[i].
// Each entry is complete (EntryLengthIn gave its length), so entry i ends where entry i + 1
// begins and the last one at `end`.
struct RawIndex {
  const unsigned char* bytes;
  const uint32_t* offsets;
  uint32_t count;
  uint32_t end;

  const unsigned char* Entry(uint32_t i) const { return bytes + offsets[i]; }
  uint32_t Length(uint32_t i) const { return (i + 1 < count ? offsets[i + 1] : end) - offsets[i]; }
  uint32_t NameLength(uint32_t i) const { return DecodeWord(Entry(i)); }
  const char* Name(uint32_t i) const { return reinterpret_cast<const char*>(Entry(i) + kWordSize); }
  uint32_t Word(uint32_t i, EntryWord word) const {
    return DecodeWord(Entry(i) + kWordSize + NameLength(i) + static_cast<uint32_t>(word));
  }
  // Where entry i's member bytes begin and end in the file.
  uint64_t BlockStart(uint32_t i) const { return Word(i, EntryWord::DataOffset); }
  uint64_t BlockEnd(uint32_t i) const { return BlockStart(i) + Word(i, EntryWord::StoredSize); }
  // Bytes of entries from..to-1.
  uint32_t RunLength(uint32_t from, uint32_t to) const {
    return (to < count ? offsets[to] : end) - (from < count ? offsets[from] : end);
  }
};

// Bytes of an index of these entries on disk: count, entries, terminator.
inline uint64_t IndexImageLength(const RawIndex& entries) {
  return uint64_t{entries.end} + 2 * kWordSize;
}

// Puts bytes at consecutive positions through a sink: small pieces gathered into blocks of
// 64 KiB, each filled to its end, a long piece written straight from where it lies. False from
// the first write that fails on, or when memory for the block is short (`noMemory`).
class SequentialWriter {
 public:
  SequentialWriter(const ByteSink& sink, uint32_t position);
  ~SequentialWriter();
  SequentialWriter(const SequentialWriter&) = delete;
  SequentialWriter& operator=(const SequentialWriter&) = delete;

  bool ok() const { return block_ != nullptr && ok_; }
  bool noMemory() const { return block_ == nullptr; }
  void Append(const void* bytes, uint32_t n);
  void Word(uint32_t value);
  // Writes what is gathered; true when every byte appended reached the sink.
  bool Finish();
  // The position after the last byte appended; after a failed write, the end of that write.
  uint32_t position() const { return position_ + used_; }
  // Bytes appended that reached the sink.
  uint32_t written() const { return written_; }

 private:
  void Drain();
  void Put(const void* bytes, uint32_t n);

  ByteSink sink_;
  unsigned char* block_;
  uint32_t position_;  // where the block's first byte goes
  uint32_t used_ = 0;
  uint32_t written_ = 0;
  bool ok_ = true;
};

// Writes a whole index at position: the count, the entries byte for byte as they were read (names
// of up to 256 bytes, since a copy of an index must hold what the index held), the terminator.
// Place p of the image holds entry order[p] (entry p without `order`) and, with `dataOffsets`,
// names dataOffsets[p] instead of the entry's own dataOffset. A run of entries written as they
// stand goes out straight from their bytes. False when memory for the block is short
// (`noMemory` set) or a write fails; `reached`, when given, is then the end of what may have
// been written (the end of the image after a success).
bool EncodeIndexImage(const ByteSink& sink, uint32_t position, const RawIndex& entries,
                      const uint32_t* order, const uint32_t* dataOffsets, bool& noMemory,
                      uint32_t* reached = nullptr);

#endif
