// Building blocks of the crash-safe edits: whole-index images, copies, flushes, header switches
// and the room check.
#include "engine/crash_safe.h"

#include <cstring>
#include <initializer_list>

#include "engine/edit_check.h"
#include "engine/format.h"
#include "support/support.h"

namespace {

// Collects bytes for large sequential writes, so that an index image costs one write per 64 KiB
// rather than three per entry.
class WriteBuffer {
 public:
  WriteBuffer(Archive& archive, uint32_t position) : archive_(archive), position_(position) {
    buffer_.Take(kCopyBlockSize);
  }
  bool ok() const { return buffer_.data() != nullptr && ok_; }

  void Word(uint32_t value) {
    unsigned char bytes[kWordSize];
    EncodeWord(bytes, value);
    Append(bytes, kWordSize);
  }
  void Append(const void* data, uint32_t n) {
    const unsigned char* in = static_cast<const unsigned char*>(data);
    while (ok() && n > 0) {
      if (used_ == kCopyBlockSize) Drain();
      uint32_t room = kCopyBlockSize - used_;
      uint32_t take = n < room ? n : room;
      std::memcpy(static_cast<unsigned char*>(buffer_.data()) + used_, in, take);
      used_ += take;
      in += take;
      n -= take;
    }
  }
  bool Finish() {
    if (ok() && used_ > 0) Drain();
    return ok();
  }

 private:
  void Drain() {
    ok_ = archive_.Seek(position_) && archive_.Write(buffer_.data(), used_) == used_;
    position_ += used_;
    used_ = 0;
  }

  Archive& archive_;
  MemoryBlock buffer_;
  uint32_t position_;
  uint32_t used_ = 0;
  bool ok_ = true;
};

}  // namespace

uint64_t IndexImageLength(const EntryRecord* entries, uint32_t n) {
  uint64_t length = 2 * kWordSize;
  for (uint32_t i = 0; i < n; ++i) length += kEntryFixedSize + entries[i].nameLength;
  return length;
}

bool WriteIndexImage(Archive& archive, uint32_t position, const EntryRecord* entries, uint32_t n,
                     const uint32_t* dataOffsets) {
  WriteBuffer out(archive, position);
  if (!out.ok()) {
    archive.lastError = ArchiveError::NoMemory;
    archive.fileError = FileError::None;
    return false;
  }
  out.Word(n);
  for (uint32_t i = 0; i < n; ++i) {
    const EntryRecord& entry = entries[i];
    uint32_t dataOffset = dataOffsets != nullptr ? dataOffsets[i] : entry.dataOffset;
    out.Word(entry.nameLength);
    out.Append(entry.name, entry.nameLength);
    out.Word(entry.storedSize);
    out.Word(entry.secondSize);
    out.Word(dataOffset);
    out.Word(entry.extra1);
    out.Word(entry.extra2);
    out.Word(entry.extra3);
  }
  out.Word(0);
  return out.Finish();
}

bool CopyBlock(Archive& archive, uint32_t destination, uint32_t source, uint32_t length) {
  if (length == 0) return true;
  MemoryBlock buffer(kCopyBlockSize);
  if (buffer.data() == nullptr) {
    archive.lastError = ArchiveError::NoMemory;
    archive.fileError = FileError::None;
    return false;
  }
  ProgressUnit unit(archive.progress, length);
  for (uint32_t done = 0; done < length;) {
    uint32_t n = length - done < kCopyBlockSize ? length - done : kCopyBlockSize;
    if (!archive.Seek(source + done) || archive.Read(buffer.data(), n) != n) return false;
    if (!archive.Seek(destination + done) || archive.Write(buffer.data(), n) != n) return false;
    done += n;
    archive.progress.Advance(n);
  }
  return true;
}

bool FlushArchive(Archive& archive) {
  if (!archive.flushEdits || FileFlush(archive.fileHandle)) return true;
  archive.lastError = ArchiveError::WriteFailed;
  archive.fileError = FileLastError();
  return false;
}

bool SwitchHeader(Archive& archive, uint32_t indexOffset) {
  ArchiveHeader switched = archive.header;
  switched.indexOffset = indexOffset;
  return archive.WriteHeader(switched) && FlushArchive(archive);
}

bool RecoverHeader(Archive& archive, uint32_t previous, uint32_t attempted, uint32_t& named) {
  FirstFailure reason(archive);
  ArchiveHeader back = archive.header;
  back.indexOffset = previous;
  named = previous;
  if (archive.WriteHeader(back) && FlushArchive(archive)) {
    reason.Restore(archive);
    return true;
  }
  // The disk takes no writes: what it holds decides. A header that could not be written at all
  // is still the previous one; one that was written whole names the attempted index.
  ArchiveHeader onDisk = {};
  bool readable = archive.Seek(0) && archive.ReadHeader(onDisk) != 0 &&
                  onDisk.versionLength == archive.header.versionLength &&
                  onDisk.headerExtra == archive.header.headerExtra &&
                  (onDisk.indexOffset == previous || onDisk.indexOffset == attempted);
  for (uint32_t i = 0; readable && i < onDisk.versionLength; ++i) {
    readable = onDisk.versionText[i] == archive.header.versionText[i];
  }
  named = onDisk.indexOffset;
  reason.Restore(archive);
  return readable;
}

bool EnsureRoom(Archive& archive, uint32_t size, uint64_t end) {
  archive.bytesMissing = 0;
  // As for the index itself: the file ends below 2^31, so that every position in it can be
  // reached.
  if (end > kMaxFilePosition) {
    archive.lastError = ArchiveError::WriteFailed;
    archive.fileError = FileError::TooLarge;
    return false;
  }
  if (end <= size) return true;
  uint64_t free = 0;
  if (!FileFreeSpace(archive.fileHandle, free)) return true;
  uint64_t needed = end - size;
  if (free >= needed) return true;
  archive.lastError = ArchiveError::NoRoom;
  archive.fileError = FileError::DiskFull;
  archive.bytesMissing = needed - free;
  return false;
}

bool SwitchToIndexCopy(Archive& archive, const EntryRecord* entries, uint32_t n, uint32_t copyAt,
                       uint32_t oldSize) {
  const uint32_t oldIndex = archive.header.indexOffset;
  if (!WriteIndexImage(archive, copyAt, entries, n) || !FlushArchive(archive)) {
    FirstFailure reason(archive);
    archive.Truncate(oldSize);
    return reason.Restore(archive);
  }
  if (SwitchHeader(archive, copyAt)) {
    archive.header.indexOffset = copyAt;
    return true;
  }
  uint32_t named = oldIndex;
  if (!RecoverHeader(archive, oldIndex, copyAt, named)) {
    archive.lastError = ArchiveError::LeftInconsistent;
    return false;
  }
  archive.header.indexOffset = named;
  if (named == oldIndex) {
    FirstFailure reason(archive);
    archive.Truncate(oldSize);
    reason.Restore(archive);
  }
  return false;
}

bool PutOldIndexBack(Archive& archive, const EntryRecord* entries, uint32_t n, uint32_t oldIndex,
                     uint32_t copyAt, uint32_t oldSize) {
  FirstFailure reason(archive);
  // The old place is named by no header now, so it can be written in any order; the header goes
  // back to it only once the whole old index is on the disk there.
  bool indexBack = WriteIndexImage(archive, oldIndex, entries, n) && FlushArchive(archive);
  uint32_t named = copyAt;
  bool headerBack =
      indexBack && (SwitchHeader(archive, oldIndex) ||
                    (RecoverHeader(archive, oldIndex, copyAt, named) && named == oldIndex));
  if (headerBack) {
    archive.header.indexOffset = oldIndex;
    archive.Truncate(oldSize);
    return reason.Restore(archive);
  }
  // Something did not reach the disk: what the disk holds decides what can be said.
  for (uint32_t place : {oldIndex, copyAt}) {
    archive.header.indexOffset = place;
    if (ReadsAsBefore(archive, entries)) return reason.Restore(archive);
  }
  archive.header.indexOffset = copyAt;
  archive.lastError = ArchiveError::LeftInconsistent;
  return false;
}
