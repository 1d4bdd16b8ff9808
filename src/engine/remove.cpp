// Remove a member: the index is written again in place without its entry, one entry shorter;
// the header and the member's data stay as they are until a cleanup takes the data out.
//
// Every write of a removal lies inside the old index (the new index is shorter), so the old
// index, written back from the table, undoes any failed removal completely: the old entries at
// their old places, the terminator after them, the old count.
//
// Written in place, the index is half old and half new while the writes go on; a crash then
// leaves a count that does not match the entries. The crash-safe sequence (crash_safe.h) makes
// the in-place writes while the header names a copy:
//   1. a copy of the current index past the end of the file; flush;
//   2. header -> the copy; flush.   The archive reads as before.
//   3. the in-place writes: entries, terminator, count; flush.
//   4. header -> the index's own place; flush.   The archive reads without the member.
//   5. cut the file back to its old length, which drops the copy.
// A failure in 3 or 4 writes the old index back in place first, then the header.
#include <cstdint>

#include "engine/archive.h"
#include "engine/crash_safe.h"
#include "engine/edit_check.h"
#include "support/support.h"

namespace {

// Writes a run of entries at position and moves position past them. An empty run writes nothing
// and succeeds (WriteEntries would report it as a failure).
bool WriteRun(Archive& archive, uint32_t& position, const EntryRecord* entries, uint32_t n) {
  if (n == 0) return true;
  uint32_t written = archive.WriteEntries(position, entries, n);
  if (written == 0) return false;
  position += written;
  return true;
}

// One entry back at the place it was read from, exactly as it was read. Unlike WriteEntry this
// takes names of up to 256 bytes: the removed entry itself may hold a name that the system never
// writes anew, and putting back what was on disk must not fail on it.
bool WriteEntryAsRead(Archive& archive, const EntryRecord& entry) {
  unsigned char bytes[kMaxReadNameLength + kEntryFixedSize];
  if (entry.nameLength > kMaxReadNameLength) return false;
  EncodeWord(bytes, entry.nameLength);
  CopyBytes(bytes + kWordSize, entry.name, entry.nameLength);
  unsigned char* words = bytes + kWordSize + entry.nameLength;
  EncodeWord(words, entry.storedSize);
  EncodeWord(words + 4, entry.secondSize);
  EncodeWord(words + 8, entry.dataOffset);
  EncodeWord(words + 12, entry.extra1);
  EncodeWord(words + 16, entry.extra2);
  EncodeWord(words + 20, entry.extra3);
  uint32_t length = entry.nameLength + kEntryFixedSize;
  return archive.Seek(entry.entryPos) && archive.Write(bytes, length) == length;
}

// Puts the old index back after a failed removal and fails: the entries at their old places,
// the terminator after them, the old count last, as in the removal itself. The first failure
// stays the reason as long as the archive reads as before; LeftInconsistent when it no longer
// does.
bool RestoreIndex(Archive& archive, const EntryRecord* entries, uint32_t n) {
  ArchiveError reason = archive.lastError;
  FileError fileReason = archive.fileError;
  uint32_t entry = archive.errorEntry;
  uint32_t end = archive.header.indexOffset + kWordSize;
  bool restored = true;
  for (uint32_t i = 0; i < n && restored; ++i) {
    restored = WriteEntryAsRead(archive, entries[i]);
    end = entries[i].entryPos + entries[i].entryLength;
  }
  restored = restored && archive.WriteTerminator(end) != 0 &&
             archive.WriteCount(archive.header.indexOffset, n) != 0;
  if (restored || ReadsAsBefore(archive, entries)) {
    archive.lastError = reason;
    archive.fileError = fileReason;
  } else {
    archive.lastError = ArchiveError::LeftInconsistent;
  }
  archive.errorEntry = entry;
  return false;
}

}  // namespace

bool Archive::RemoveFile(const char* archiveName) {
  MemoryBlock table;
  EntryRecord* entries = nullptr;
  if (!LoadIndex(table, entries)) return false;
  const uint32_t count = entryCount;
  const uint32_t indexPosition = header.indexOffset;
  // An index that starts inside the header (a damaged archive) shares bytes with it: the new
  // count word and entries would be written over the version text or the header's own words.
  if (indexPosition < headerSize) return Fail(ArchiveError::DamagedLayout);

  uint32_t match = 0;
  while (match < count && TextCompare(entries[match].name, archiveName) != 0) ++match;
  if (match == count) return Fail(ArchiveError::NotFound);

  // Every entry but the removed one is written again; one that cannot be refuses the removal
  // before the first write.
  if (!CheckRewritable(entries, match)) return false;
  if (!CheckRewritable(entries + match + 1, count - match - 1)) {
    errorEntry += match + 1;
    return false;
  }

  uint32_t oldSize = 0;
  uint32_t copyAt = 0;
  if (crashSafeEdits) {
    oldSize = Size();
    if (oldSize == kFileSizeError) return false;
    uint64_t indexLength = IndexImageLength(entries, count);
    uint64_t oldIndexEnd = indexPosition + indexLength;
    copyAt = static_cast<uint32_t>(oldIndexEnd > oldSize ? oldIndexEnd : oldSize);
    if (!EnsureRoom(*this, oldSize, copyAt + indexLength)) return false;
    if (!SwitchToIndexCopy(*this, entries, count, copyAt, oldSize)) return false;
  }

  // The writes, in their order: the entries before the removed one (landing where they were),
  // the entries after it (each moved down by its length), the terminator, the count word.
  uint32_t position = indexPosition + kWordSize;
  bool written = WriteRun(*this, position, entries, match) &&
                 WriteRun(*this, position, entries + match + 1, count - match - 1) &&
                 WriteTerminator(position) != 0 && WriteCount(indexPosition, count - 1) != 0;
  // entryCount keeps N on failure: the restored count word on disk says N again.
  if (!crashSafeEdits) {
    if (!written) return RestoreIndex(*this, entries, count);
  } else {
    const uint32_t newEnd = position + kWordSize;
    if (!written || !FlushArchive(*this)) {
      return PutOldIndexBack(*this, entries, count, indexPosition, copyAt, oldSize);
    }
    if (!SwitchHeader(*this, indexPosition)) {
      uint32_t named = copyAt;
      if (!RecoverHeader(*this, copyAt, indexPosition, named)) {
        lastError = ArchiveError::LeftInconsistent;
        return false;
      }
      if (named == copyAt) {
        return PutOldIndexBack(*this, entries, count, indexPosition, copyAt, oldSize);
      }
      // The header that the disk holds names the new index, which is whole: the removal stands.
      header.indexOffset = indexPosition;
      entryCount = count - 1;
      return false;
    }
    header.indexOffset = indexPosition;
    // A cut that fails leaves the copy behind the index, where no reader looks.
    Truncate(newEnd > oldSize ? newEnd : oldSize);
  }

  entryCount = count - 1;
  lastError = ArchiveError::None;
  Trace("Finished\n");
  return true;
}
