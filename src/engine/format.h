// The archive layout on disk: field sizes and limits as named constants, and the little-endian
// word coding. The layout itself is drawn in docs/format.md.
#ifndef PELLMOR_ENGINE_FORMAT_H
#define PELLMOR_ENGINE_FORMAT_H

#include <cstdint>

// Header: version text (1 to 126 bytes), two spaces, indexOffset, headerExtra.
constexpr uint32_t kVersionScanLimit = 128;  // the separator lies within the first 128 bytes
constexpr uint32_t kMaxVersionLength = 126;
constexpr uint32_t kHeaderWordsSize = 8;   // indexOffset + headerExtra
constexpr uint32_t kHeaderFixedSize = 10;  // separator + the two words

// Index: count word, entries, terminator word 0.
constexpr uint32_t kWordSize = 4;
constexpr uint32_t kMaxEntryCount = 65535;
// Entry: nameLength, name, then six words from storedSize to extra3.
constexpr uint32_t kEntryWordsSize = 24;
constexpr uint32_t kEntryFixedSize = 28;
constexpr uint32_t kMaxReadNameLength = 256;
constexpr uint32_t kMaxWriteNameLength = 250;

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

#endif
