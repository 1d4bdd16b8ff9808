// For the edits that put the old index back after a failure (insert, remove): when putting it
// back failed too, whether the archive on disk still reads as it did. A disk that refuses every
// write leaves the archive intact, and the user must then hear the first failure, not that the
// archive was damaged.
#ifndef PELLMOR_ENGINE_EDIT_CHECK_H
#define PELLMOR_ENGINE_EDIT_CHECK_H

#include <cstdint>

#include "engine/archive.h"

inline bool SameBytes(const char* a, const char* b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

inline bool SameEntry(const EntryRecord& a, const EntryRecord& b) {
  return a.nameLength == b.nameLength && SameBytes(a.name, b.name, a.nameLength) &&
         a.storedSize == b.storedSize && a.secondSize == b.secondSize &&
         a.dataOffset == b.dataOffset && a.extra1 == b.extra1 && a.extra2 == b.extra2 &&
         a.extra3 == b.extra3;
}

// True when the header, the count word and the entries on disk are those that the Archive
// holds in memory (header, entryCount) and in the table. Sets lastError as its reads do.
inline bool ReadsAsBefore(Archive& archive, const EntryRecord* entries) {
  ArchiveHeader onDisk = {};
  if (!archive.Seek(0) || archive.ReadHeader(onDisk) != archive.headerSize) return false;
  if (onDisk.indexOffset != archive.header.indexOffset ||
      onDisk.headerExtra != archive.header.headerExtra ||
      onDisk.versionLength != archive.header.versionLength ||
      !SameBytes(onDisk.versionText, archive.header.versionText, onDisk.versionLength)) {
    return false;
  }
  if (archive.ReadCount(archive.header) != archive.entryCount) return false;
  uint32_t position = archive.header.indexOffset + kWordSize;
  for (uint32_t i = 0; i < archive.entryCount; ++i) {
    EntryRecord entry;
    uint32_t length = archive.ReadEntry(position, entry);
    if (length == 0 || !SameEntry(entry, entries[i])) return false;
    position += length;
  }
  return true;
}

#endif
