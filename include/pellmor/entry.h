// An archive's header and its entries as callers see them: the version text and index
// position, and one entry decoded (its place on disk, name and six words). The layout itself,
// its encoders and decoders are the engine's own.
#ifndef PELLMOR_ENTRY_H
#define PELLMOR_ENTRY_H

#include <cstdint>

// Limits of the layout that callers meet: a version text of 1 to 126 bytes (read within the
// first 128), at most 65,535 entries, names of up to 256 bytes read and up to 250 written.
constexpr uint32_t kVersionScanLimit = 128;
constexpr uint32_t kMaxVersionLength = 126;
constexpr uint32_t kMaxEntryCount = 65535;
constexpr uint32_t kMaxReadNameLength = 256;
constexpr uint32_t kMaxWriteNameLength = 250;
// The index's own words: the count before its entries and the terminator after them.
constexpr uint32_t kIndexWordsSize = 8;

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

// A place in a walk over the index.
struct IndexCursor {
  uint32_t nextPos;      // position of the entry after the last one read
  uint32_t entriesRead;  // entries passed so far, counted from the first entry of the index
};

#endif
