// Insert or replace a member. The new data goes where the index began, the whole index is
// written again right behind it, and the header last.
//
// The bare sequence (data over the old index, entries, terminator, count, header) leaves an
// archive that does not open if it is cut short: the old index is gone before the header names
// the new one. The protected sequence wraps it (crash_safe.h):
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
#include "engine/insert.h"

#include "engine/bare_edits.h"
#include "support/support.h"

namespace {

// Writes one entry at position and moves position past it.
bool WriteOne(ArchiveFile& file, uint32_t& position, const EntryRecord& entry) {
  uint32_t written = file.WriteEntry(position, entry);
  if (written == 0) return false;
  position += written;
  return true;
}

uint64_t RunLength(const EntryRecord* entries, uint32_t n) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < n; ++i) total += entries[i].entryLength;
  return total;
}

// Everything that could make a write fail for a reason known now is refused here, before the
// first write: the archive then stays byte for byte as it was.
bool PlanInsert(ArchiveFile& file, const char* archiveName, uint32_t size,
                const EntryRecord* entries, InsertPlan& plan) {
  const uint32_t count = file.entryCount;
  uint32_t match = 0;
  while (match < count && TextCompare(entries[match].name, archiveName) != 0) ++match;
  const bool replace = match < count;

  size_t nameLength = TextLength(archiveName);
  if (nameLength > kMaxWriteNameLength) {
    return file.Fail(Status(ArchiveError::NameTooLong, FileError::None, match));
  }
  if (!replace && count >= kMaxEntryCount) return file.Fail(ArchiveError::IndexFull);
  if (!file.CheckRewritable(entries, count)) return false;
  const uint32_t oldIndex = file.header.indexOffset;
  uint64_t newIndexEnd = uint64_t{oldIndex} + size + kWordSize + RunLength(entries, count) +
                         (replace ? 0 : kEntryFixedSize + nameLength) + kWordSize;
  if (newIndexEnd > kMaxFilePosition) {
    return file.Fail(Status(ArchiveError::WriteFailed, FileError::TooLarge));
  }

  plan.entries = entries;
  plan.count = count;
  plan.match = match;
  plan.oldIndex = oldIndex;
  plan.newIndex = oldIndex + size;
  plan.newIndexEnd = static_cast<uint32_t>(newIndexEnd);
  plan.newCount = replace ? count : count + 1;
  EntryRecord& entry = plan.entry;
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
  return true;
}

}  // namespace

bool InsertFile(ArchiveFile& file, const char* archiveName, const char* sourcePath, EditMode mode) {
  if (!file.IsOpen()) return file.Fail(ArchiveError::NoArchive);

  SourceFile source(sourcePath);
  if (!source.IsOpen()) return file.FailFile(ArchiveError::SourceFailed);
  Trace("File was opened\n");
  uint32_t size = FileSize(source.handle());
  if (size == kFileSizeError) return file.FailFile(ArchiveError::SourceFailed);
  if (size > kMaxFilePosition) {
    return file.Fail(Status(ArchiveError::SourceFailed, FileError::TooLarge));
  }

  // An index that starts inside the header (a damaged archive) shares bytes with it: the new data
  // would land on the header, and the header, written last, on the new index.
  if (file.header.indexOffset < file.headerSize) return file.Fail(ArchiveError::DamagedLayout);
  MemoryBlock table;
  EntryRecord* entries = nullptr;
  if (!file.LoadIndex(table, entries)) return false;  // an empty index gives an empty table
  Trace("Datasize is %d\n", static_cast<int>(size));
  InsertPlan plan;
  if (!PlanInsert(file, archiveName, size, entries, plan)) return false;
  if (mode == EditMode::Bare) return InsertBare(file, plan, source);

  // The copy of the index goes past everything the insert leaves, so that the final cut takes it
  // away and every byte that stays is the bare sequence's. Its room is checked with the insert's
  // own: the disk must take both before anything is written.
  ProtectedEdit edit(file, mode);
  const uint32_t oldSize = file.Size();
  if (oldSize == kFileSizeError) return false;
  const uint32_t finalSize = plan.newIndexEnd > oldSize ? plan.newIndexEnd : oldSize;
  const uint32_t copyAt = finalSize;
  if (!edit.EnsureRoom(oldSize, uint64_t{copyAt} + IndexImageLength(entries, plan.count))) {
    return false;
  }

  // 1 and 2: the copy of the index, and the header on it.
  if (!edit.SwitchToIndexCopy(entries, plan.count, copyAt, oldSize)) return false;
  // 3: the bare writes.
  if (!WriteInsertion(file, plan, source) || !edit.Flush()) {
    return edit.Repair(entries, plan.count, plan.oldIndex, copyAt, oldSize);
  }
  // 4: the header on the new index.
  switch (edit.SwitchIndex(copyAt, plan.newIndex)) {
    case SwitchOutcome::Switched: break;
    case SwitchOutcome::Kept:
      return edit.Repair(entries, plan.count, plan.oldIndex, copyAt, oldSize);
    case SwitchOutcome::Stands:
      // The failure is still reported; the file layer mirrors what is on disk.
      file.entryCount = plan.newCount;
      return false;
    case SwitchOutcome::Lost: return false;
  }
  file.entryCount = plan.newCount;
  // 5: a cut that fails leaves the copy behind the new index, where no reader looks.
  file.Truncate(finalSize);
  return file.Succeed();
}

bool WriteInsertion(ArchiveFile& file, const InsertPlan& plan, SourceFile& source) {
  const uint32_t size = plan.entry.storedSize;
  if (size > 0 && !CopyFromFile(file, plan.oldIndex, source.handle(), size)) {
    source.Close();
    return false;
  }
  source.Close();

  const EntryRecord* entries = plan.entries;
  const uint32_t count = plan.count;
  const uint32_t match = plan.match;
  uint32_t position = plan.newIndex + kWordSize;
  bool written;
  if (match < count) {
    written = file.WriteRun(position, entries, match) && WriteOne(file, position, plan.entry) &&
              file.WriteRun(position, entries + match + 1, count - match - 1);
  } else {
    Trace("File did not exist, adding to \"%s\"\n", plan.entry.name);
    written = file.WriteRun(position, entries, count) && WriteOne(file, position, plan.entry);
  }
  return written && file.WriteTerminator(position) != 0 &&
         file.WriteCount(plan.newIndex, plan.newCount) != 0;
}

bool CopyFromFile(ArchiveFile& file, uint32_t position, FileHandle source, uint32_t size) {
  if (!file.Seek(position)) return false;
  MemoryBlock buffer;
  if (!buffer.Take(kCopyBlockSize)) return file.Fail(ArchiveError::NoMemory);
  uint32_t remaining = size;
  ProgressUnit unit(file.progress, size);
  while (remaining > 0) {
    Trace("Copying remaining is %d\n", static_cast<int>(remaining));
    uint32_t n = remaining < kCopyBlockSize ? remaining : kCopyBlockSize;
    // A source that shrank ends early without an error of its own; clear the stale one so the
    // reason does not name an earlier failure.
    FileSetLastError(FileError::None);
    if (FileRead(source, buffer.data(), n) != n) return file.FailFile(ArchiveError::SourceFailed);
    if (file.Write(buffer.data(), n) != n) return false;
    remaining -= n;
    file.progress.Advance(n);
  }
  return true;
}
