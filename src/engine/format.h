// The archive layout on disk: field sizes and limits as named constants, the in-memory forms of
// the header and of an entry, and the one encoder and decoder of each. Nothing here touches a
// file; the index image is written through a sink that puts bytes at a position. The layout
// itself is drawn in docs/format.md.
#ifndef PELLMOR_ENGINE_FORMAT_H
#define PELLMOR_ENGINE_FORMAT_H

#include <cstdint>

// Header: version text (1 to 126 bytes), two spaces, indexOffset, headerExtra.
constexpr uint32_t kVersionScanLimit = 128;  // the separator lies within the first 128 bytes
constexpr uint32_t kMaxVersionLength = 126;
constexpr uint32_t kHeaderWordsSize = 8;   // indexOffset + headerExtra
constexpr uint32_t kHeaderFixedSize = 10;  // separator + the two words
constexpr uint32_t kMaxHeaderSize = kMaxVersionLength + kHeaderFixedSize;

// Index: count word, entries, terminator word 0.
constexpr uint32_t kWordSize = 4;
constexpr uint32_t kMaxEntryCount = 65535;
// Entry: nameLength, name, then six words from storedSize to extra3.
constexpr uint32_t kEntryWordsSize = 24;
constexpr uint32_t kEntryFixedSize = 28;
constexpr uint32_t kMaxReadNameLength = 256;
constexpr uint32_t kMaxWriteNameLength = 250;
constexpr uint32_t kMaxEntrySize = kMaxReadNameLength + kEntryFixedSize;

constexpr uint32_t kCopyBlockSize = 65536;

struct ArchiveHeader {
  char versionText[kVersionScanLimit];  // zero-terminated where the separator began
  uint32_t versionLength;               // bytes of version text as read; written back as such
  uint32_t indexOffset;
  uint32_t headerExtra;
};

struct EntryRecord {
  uint32_t entryPos;     // file position at which the entry was read
  uint32_t entryLength;  // nameLength + 28
  uint32_t nameLength;
  char name[kMaxReadNameLength + 1];
  uint32_t storedSize;
  uint32_t secondSize;
  uint32_t dataOffset;
  uint32_t extra1;
  uint32_t extra2;
  uint32_t extra3;
};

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

// Bytes of an index of these n entries on disk: count, entries, terminator.
uint64_t IndexImageLength(const EntryRecord* entries, uint32_t n);

// Writes a whole index of the n entries at position, in writes of up to 64 KiB: the count, the
// entries as they were read (names of up to 256 bytes, since a copy of an index must hold what the
// index held), the terminator. With `dataOffsets`, entry i names dataOffsets[i] instead of its own
// dataOffset. False when memory for the block is short (`noMemory` set) or a write fails.
bool EncodeIndexImage(const ByteSink& sink, uint32_t position, const EntryRecord* entries,
                      uint32_t n, const uint32_t* dataOffsets, bool& noMemory);

#endif
