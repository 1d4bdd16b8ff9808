// Building blocks of the crash-safe edits: copies, flushes, the room check, the commit step and
// the repair from the index copy.
#include "engine/crash_safe.h"

#include <cstring>
#include <initializer_list>

#include "support/support.h"

namespace {

// The entry read back is entry i byte for byte.
bool SameEntry(const EntryRecord& read, const RawIndex& entries, uint32_t i) {
  unsigned char bytes[kMaxEntrySize];
  uint32_t length = EncodeEntry(read, bytes, kMaxReadNameLength);
  return length == entries.Length(i) && std::memcmp(bytes, entries.Entry(i), length) == 0;
}

// The header on disk is the file layer's header but for its index position.
bool SameHeaderBut(const ArchiveHeader& onDisk, const ArchiveHeader& held) {
  return onDisk.versionLength == held.versionLength && onDisk.headerExtra == held.headerExtra &&
         std::memcmp(onDisk.versionText, held.versionText, onDisk.versionLength) == 0;
}

}  // namespace

bool ReadsAsBefore(ArchiveFile& file, const RawIndex& entries) {
  ArchiveHeader onDisk = {};
  if (!file.Seek(0) || file.ReadHeader(onDisk) != file.headerSize) return false;
  if (onDisk.indexOffset != file.header.indexOffset || !SameHeaderBut(onDisk, file.header)) {
    return false;
  }
  if (file.ReadCount(file.header) != file.entryCount) return false;
  uint32_t position = file.header.indexOffset + kWordSize;
  for (uint32_t i = 0; i < file.entryCount; ++i) {
    EntryRecord entry;
    uint32_t length = file.ReadEntry(position, entry);
    if (length == 0 || !SameEntry(entry, entries, i)) return false;
    position += length;
  }
  return true;
}

bool FailAfterRepair(ArchiveFile& file, const Status& first, bool readable) {
  return file.Fail(readable ? first : first.As(ArchiveError::LeftInconsistent));
}

bool ProtectedEdit::Flush() { return !flush_ || file_.Flush(); }

bool ProtectedEdit::EnsureRoom(uint32_t size, uint64_t end) {
  // As for the index itself: the file ends below 2^31, so that every position in it can be
  // reached.
  if (end > kMaxFilePosition)
    return file_.Fail(Status::NoRoomBelowLimit(end > size ? end - size : 0));
  if (end <= size) return true;
  uint64_t free = 0;
  if (!FileFreeSpace(file_.fileHandle, free)) return true;
  uint64_t needed = end - size;
  if (free >= needed) return true;
  return file_.Fail(Status::NoRoom(needed - free));
}

bool ProtectedEdit::SwitchHeader(uint32_t indexOffset) {
  ArchiveHeader switched = file_.header;
  switched.indexOffset = indexOffset;
  return file_.WriteHeader(switched) && Flush();
}

bool ProtectedEdit::RecoverHeader(uint32_t previous, uint32_t attempted, uint32_t& named) {
  const Status first = file_.status();
  named = previous;
  if (SwitchHeader(previous)) {
    file_.Fail(first);
    return true;
  }
  // The disk takes no writes: what it holds decides. A header that could not be written at all
  // is still the previous one; one that was written whole names the attempted index.
  ArchiveHeader onDisk = {};
  bool readable = file_.Seek(0) && file_.ReadHeader(onDisk) != 0 &&
                  SameHeaderBut(onDisk, file_.header) &&
                  (onDisk.indexOffset == previous || onDisk.indexOffset == attempted);
  named = onDisk.indexOffset;
  file_.Fail(first);
  return readable;
}

SwitchOutcome ProtectedEdit::SwitchIndex(uint32_t live, uint32_t target) {
  if (SwitchHeader(target)) {
    file_.header.indexOffset = target;
    return SwitchOutcome::Switched;
  }
  uint32_t named = live;
  if (!RecoverHeader(live, target, named)) {
    file_.Fail(file_.status().As(ArchiveError::LeftInconsistent));
    file_.header.indexOffset = live;
    return SwitchOutcome::Lost;
  }
  file_.header.indexOffset = named;
  return named == live ? SwitchOutcome::Kept : SwitchOutcome::Stands;
}

SwitchOutcome ProtectedEdit::CommitIndex(uint32_t live, uint32_t target) {
  SwitchOutcome outcome = SwitchIndex(live, target);
  if (outcome == SwitchOutcome::Stands) file_.Fail(file_.status().As(ArchiveError::NotDurable));
  return outcome;
}

bool ProtectedEdit::SwitchToIndexCopy(const RawIndex& entries, uint32_t copyAt, uint32_t oldSize) {
  const uint32_t oldIndex = file_.header.indexOffset;
  bool copied = file_.WriteIndexImage(copyAt, entries) && Flush();
  SwitchOutcome outcome = copied ? SwitchIndex(oldIndex, copyAt) : SwitchOutcome::Kept;
  if (outcome == SwitchOutcome::Switched) return true;
  if (outcome == SwitchOutcome::Kept) {
    const Status first = file_.status();
    file_.Truncate(oldSize);
    file_.Fail(first);
  }
  return false;
}

bool ProtectedEdit::Repair(const RawIndex& entries, uint32_t oldIndex, uint32_t copyAt,
                           uint32_t oldSize) {
  const Status first = file_.status();
  // The old place is named by no header now, so it can be written in any order; the header goes
  // back to it only once the whole old index is on the disk there.
  // A switch back that fails is tried once more towards the old place, not back to the copy:
  // that is where the header is wanted.
  bool indexBack = file_.WriteIndexImage(oldIndex, entries) && Flush();
  uint32_t named = copyAt;
  bool headerBack = indexBack && (SwitchHeader(oldIndex) ||
                                  (RecoverHeader(oldIndex, copyAt, named) && named == oldIndex));
  if (headerBack) {
    file_.header.indexOffset = oldIndex;
    file_.Truncate(oldSize);
    return file_.Fail(first);
  }
  // Something did not reach the disk: what the disk holds decides what can be said.
  for (uint32_t place : {oldIndex, copyAt}) {
    file_.header.indexOffset = place;
    if (ReadsAsBefore(file_, entries)) return file_.Fail(first);
  }
  file_.header.indexOffset = copyAt;
  return file_.Fail(first.As(ArchiveError::LeftInconsistent));
}

bool BlocksMeet(const RawIndex& entries, uint64_t from, uint64_t to, uint64_t size) {
  for (uint32_t i = 0; i < entries.count; ++i) {
    uint64_t end = entries.BlockEnd(i) < size ? entries.BlockEnd(i) : size;
    if (end > entries.BlockStart(i) && end > from && entries.BlockStart(i) < to) return true;
  }
  return false;
}

bool RunProtectedEdit(ArchiveFile& file, EditMode mode, const RawIndex& entries,
                      const EditWrites& writes) {
  ProtectedEdit edit(file, mode);
  const uint32_t oldIndex = file.header.indexOffset;
  const uint32_t oldSize = file.Size();
  if (oldSize == kFileSizeError) return false;
  if (BlocksMeet(entries, writes.from, writes.reach, oldSize)) {
    return file.Fail(ArchiveError::DamagedLayout);
  }
  // The copy goes past everything the edit may leave, so that the final cut takes it away and
  // every byte that stays is the edit's. The disk must take both before anything is written.
  const uint32_t copyAt =
      static_cast<uint32_t>(writes.reach > oldSize ? writes.reach : uint64_t{oldSize});
  if (!edit.EnsureRoom(oldSize, uint64_t{copyAt} + IndexImageLength(entries))) return false;

  // 1 and 2: the copy of the index, and the header on it.
  if (!edit.SwitchToIndexCopy(entries, copyAt, oldSize)) return false;
  // 3: the edit's own writes. The count stays the old one on failure: so does the count word
  // that the repair writes back.
  WrittenIndex written;
  if (!writes.write(writes.plan, file, written) || !edit.Flush()) {
    return edit.Repair(entries, oldIndex, copyAt, oldSize);
  }
  // 4: the header on the new index.
  switch (edit.CommitIndex(copyAt, written.offset)) {
    case SwitchOutcome::Switched: break;
    case SwitchOutcome::Kept: return edit.Repair(entries, oldIndex, copyAt, oldSize);
    case SwitchOutcome::Stands:
      // The header on disk names the new index, which is whole: the edit stands, and the file
      // layer mirrors the disk, yet the failure is still reported, as one that may undo it.
      file.entryCount = written.count;
      return false;
    case SwitchOutcome::Lost: return false;
  }
  file.entryCount = written.count;
  // 5: a cut that fails leaves the copy behind the new index, where no reader looks.
  file.Truncate(written.end > oldSize ? written.end : oldSize);
  return file.Succeed();
}
