// Insert or replace a member. The new data goes where the index began, the whole index is
// written again right behind it, and the header last.
//
// The bare sequence (data over the old index, entries, terminator, count, header) leaves an
// archive that does not open if it is cut short: the old index is gone before the header names
// the new one. The crash-safe sequence wraps it (crash_safe.h):
//   1. a copy of the current index at B, past the end of the file and of the new index; flush;
//   2. header -> B; flush.          The archive reads as before, from the copy.
//   3. the bare writes: data at the old index position, entries, terminator, count; flush.
//      None of them reaches B.
//   4. header -> new index; flush.  The archive reads as after the insert.
//   5. cut the file back to where the bare sequence leaves it, which drops the copy.
// A crash before 2 leaves the old archive untouched but for bytes past its end; between 2 and 4
// the old archive through the copy; after 4 the new one, at most with the copy still behind it.
// A failure in 3 or 4 puts the old index back at its place from the table, flushes, switches the
// header back and cuts the file to its old length; the header goes back only once the old index
// is whole again, so a crash during that repair too leaves the old archive.
#include <cstdint>

#include "engine/archive.h"
#include "engine/crash_safe.h"
#include "engine/edit_check.h"
#include "support/support.h"

namespace {

// The file being inserted, closed on every way out of InsertFile.
class SourceFile {
 public:
  explicit SourceFile(const char* path)
      : handle_(FileOpen(path, kFileRead, FileCreation::OpenExisting)) {}
  ~SourceFile() { Close(); }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  bool IsOpen() const { return handle_ != kNoFile; }
  FileHandle handle() const { return handle_; }
  void Close() {
    if (handle_ != kNoFile) FileClose(handle_);
    handle_ = kNoFile;
  }

 private:
  FileHandle handle_;
};

// Writes a run of entries at position and moves position past them. An empty run writes nothing
// and succeeds (WriteEntries would report it as a failure).
bool WriteRun(Archive& archive, uint32_t& position, const EntryRecord* entries, uint32_t n) {
  if (n == 0) return true;
  uint32_t written = archive.WriteEntries(position, entries, n);
  if (written == 0) return false;
  position += written;
  return true;
}

// Writes one entry at position and moves position past it.
bool WriteOne(Archive& archive, uint32_t& position, const EntryRecord& entry) {
  uint32_t written = archive.WriteEntry(position, entry);
  if (written == 0) return false;
  position += written;
  return true;
}

uint64_t RunLength(const EntryRecord* entries, uint32_t n) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < n; ++i) total += entries[i].entryLength;
  return total;
}

// Writes the old index back and fails. The first failure stays the reason as long as the
// archive reads as before; LeftInconsistent when it no longer does.
bool RepairAfterFailure(Archive& archive, const EntryRecord* entries) {
  ArchiveError reason = archive.lastError;
  FileError fileReason = archive.fileError;
  uint32_t entry = archive.errorEntry;
  // Repair fails in every case by its contract; a write of its own that fails sets lastError.
  archive.lastError = ArchiveError::None;
  archive.Repair(entries);
  bool readable = archive.lastError == ArchiveError::None || ReadsAsBefore(archive, entries);
  if (readable) {
    archive.lastError = reason;
    archive.fileError = fileReason;
  } else {
    archive.lastError = ArchiveError::LeftInconsistent;
  }
  archive.errorEntry = entry;
  return false;
}

}  // namespace

bool Archive::InsertFile(const char* archiveName, const char* sourcePath) {
  if (!IsOpen()) return Fail(ArchiveError::NoArchive);

  SourceFile source(sourcePath);
  if (!source.IsOpen()) return FailFile(ArchiveError::SourceFailed);
  Trace("File was opened\n");
  uint32_t size = FileSize(source.handle());
  if (size == kFileSizeError) return FailFile(ArchiveError::SourceFailed);
  if (size > kMaxFilePosition) {
    lastError = ArchiveError::SourceFailed;
    fileError = FileError::TooLarge;
    return false;
  }

  const uint32_t count = entryCount;
  const uint32_t oldIndex = header.indexOffset;
  // An index that starts inside the header (a damaged archive) shares bytes with it: the new data
  // would land on the header, and the header, written last, on the new index.
  if (oldIndex < headerSize) return Fail(ArchiveError::DamagedLayout);
  MemoryBlock table;
  EntryRecord* entries = nullptr;
  if (!LoadIndex(table, entries)) return false;  // an empty index gives an empty table
  Trace("Datasize is %d\n", static_cast<int>(size));

  uint32_t match = 0;
  while (match < count && TextCompare(entries[match].name, archiveName) != 0) ++match;
  const bool replace = match < count;

  // Everything that could make a write fail for a reason known now is refused here, before the
  // first write: the archive then stays byte for byte as it was.
  size_t nameLength = TextLength(archiveName);
  if (nameLength > kMaxWriteNameLength) {
    errorEntry = replace ? match : count;
    return Fail(ArchiveError::NameTooLong);
  }
  if (!replace && count >= kMaxEntryCount) return Fail(ArchiveError::IndexFull);
  if (!CheckRewritable(entries, count)) return false;
  uint64_t newIndexEnd = uint64_t{oldIndex} + size + kWordSize + RunLength(entries, count) +
                         (replace ? 0 : kEntryFixedSize + nameLength) + kWordSize;
  if (newIndexEnd > kMaxFilePosition) {
    lastError = ArchiveError::WriteFailed;
    fileError = FileError::TooLarge;
    return false;
  }
  const uint32_t newIndex = oldIndex + size;

  // The copy of the index goes past everything the insert leaves, so that the final cut takes it
  // away and every byte that stays is the bare sequence's. Its room is checked with the insert's
  // own: the disk must take both before anything is written.
  uint32_t oldSize = 0;
  uint32_t finalSize = 0;
  uint32_t copyAt = 0;
  if (crashSafeEdits) {
    oldSize = Size();
    if (oldSize == kFileSizeError) return false;
    finalSize = static_cast<uint32_t>(newIndexEnd > oldSize ? newIndexEnd : oldSize);
    copyAt = finalSize;
    if (!EnsureRoom(*this, oldSize, uint64_t{copyAt} + IndexImageLength(entries, count))) {
      return false;
    }
  }

  EntryRecord entry;
  if (replace) {
    entry = entries[match];
    entry.secondSize = size;
  } else {
    entry = EntryRecord{};
    entry.nameLength = static_cast<uint32_t>(nameLength);
    CopyBytes(entry.name, archiveName, nameLength);
    entry.name[nameLength] = '\0';
    entry.entryLength = entry.nameLength + kEntryFixedSize;
  }
  entry.storedSize = size;
  entry.dataOffset = oldIndex;

  if (crashSafeEdits && !SwitchToIndexCopy(*this, entries, count, copyAt, oldSize)) return false;
  // From here on a failure puts the old index back.
  auto repair = [&]() {
    return crashSafeEdits ? PutOldIndexBack(*this, entries, count, oldIndex, copyAt, oldSize)
                          : RepairAfterFailure(*this, entries);
  };

  // The writes, in their order: the data over the old index, the entries behind it, the
  // terminator, the count word, the header.
  if (size > 0 && !CopyFromFile(oldIndex, source.handle(), size)) {
    source.Close();
    return repair();
  }
  source.Close();

  uint32_t position = newIndex + kWordSize;
  uint32_t newCount;
  bool written;
  if (replace) {
    written = WriteRun(*this, position, entries, match) && WriteOne(*this, position, entry) &&
              WriteRun(*this, position, entries + match + 1, count - match - 1);
    newCount = count;
  } else {
    Trace("File did not exist, adding to \"%s\"\n", archiveName);
    written = WriteRun(*this, position, entries, count) && WriteOne(*this, position, entry);
    newCount = count + 1;
  }
  ArchiveHeader moved = header;
  moved.indexOffset = newIndex;
  written = written && WriteTerminator(position) != 0 && WriteCount(newIndex, newCount) != 0;
  if (!crashSafeEdits) {
    if (!written || !WriteHeader(moved)) return RepairAfterFailure(*this, entries);
  } else {
    if (!written || !FlushArchive(*this)) return repair();
    if (!SwitchHeader(*this, newIndex)) {
      uint32_t named = copyAt;
      if (!RecoverHeader(*this, copyAt, newIndex, named)) {
        lastError = ArchiveError::LeftInconsistent;
        return false;
      }
      if (named == copyAt) return repair();
      // The disk refused to take the header back, and what it holds names the new index, which
      // is whole: the insert stands, and putting the old index back over its data could only
      // break it. The failure is still reported; the Archive mirrors what is on disk.
      header = moved;
      entryCount = newCount;
      return false;
    }
  }

  header = moved;
  entryCount = newCount;
  if (crashSafeEdits) {
    // A cut that fails leaves the copy behind the new index, where no reader looks.
    Truncate(finalSize);
  }
  lastError = ArchiveError::None;
  return true;
}

bool Archive::CopyFromFile(uint32_t position, FileHandle source, uint32_t size) {
  if (!Seek(position)) return false;
  MemoryBlock buffer;
  if (!buffer.Take(kCopyBlockSize)) return Fail(ArchiveError::NoMemory);
  uint32_t remaining = size;
  ProgressUnit unit(progress, size);
  while (remaining > 0) {
    Trace("Copying remaining is %d\n", static_cast<int>(remaining));
    uint32_t n = remaining < kCopyBlockSize ? remaining : kCopyBlockSize;
    // A source that shrank ends early without an error of its own; clear the stale one so the
    // reason does not name an earlier failure.
    FileSetLastError(FileError::None);
    if (FileRead(source, buffer.data(), n) != n) return FailFile(ArchiveError::SourceFailed);
    if (Write(buffer.data(), n) != n) return false;
    remaining -= n;
    progress.Advance(n);
  }
  return true;
}

bool Archive::Repair(const EntryRecord* entries) {
  // header still holds the old indexOffset: InsertFile changes it only after success.
  if (!WriteHeader(header)) return false;
  uint32_t position = header.indexOffset;
  if (WriteCount(position, entryCount) == 0) return false;
  position += kWordSize;
  if (!WriteRun(*this, position, entries, entryCount)) return false;
  WriteTerminator(position);
  return false;
}
