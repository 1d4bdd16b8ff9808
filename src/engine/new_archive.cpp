// The writing of a new archive: header, members' data in order, index, into a temporary file
// that replaces the archive's path only once it is whole and on the disk.
#include "engine/new_archive.h"

#include "engine/open_walk.h"

#include "engine/format.h"
#include "engine/temporary_name.h"

namespace {

constexpr uint32_t kWriteBufferSize = 1u << 20;

// Removes the file at `path` when it is what a stopped or killed creation left: a regular file
// (no link) that no other program holds open, with bytes in it but none yet where the header
// goes, which a creation writes last. Its name is then the new creation's. One that another
// creation is writing is held, and passed by; an empty one may be another creation's between its
// making and its holding; one with a header may be a whole archive that a user keeps there.
bool RemoveStale(const char* path) {
  PathInfo info;
  if (!PathInfoOf(path, false, info) || info.kind != PathKind::File || info.size == 0) return false;
  FileHandle stale = FileOpen(path, kFileReadWrite, FileCreation::OpenExisting);
  if (stale == kNoFile) return false;
  // The shortest header: a version text of one byte.
  unsigned char start[kHeaderFixedSize + 1] = {};
  uint32_t got = FileReadAt(stale, 0, start, sizeof start);
  bool left = got > 0;
  for (uint32_t i = 0; i < got; ++i) left = left && start[i] == 0;
  FileClose(stale);
  return left && FileRemove(path);
}

}  // namespace

bool IsValidVersionText(const char* text, size_t length) {
  if (length == 0 || length > kMaxVersionLength) return false;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\0') return false;
    if (i > 0 && text[i] == ' ' && text[i - 1] == ' ') return false;
  }
  return !(length >= 2 && text[length - 1] == ' ');
}

NewArchive::~NewArchive() { Discard(); }

void NewArchive::Discard() {
  if (!made_ || committed_) return;
  archive_.CloseFile();
  FileRemove(temporary_);
  made_ = false;
}

bool NewArchive::Fail(ArchiveError error, FileError fileError) {
  return archive_.Fail(Status(error, fileError, count_));
}

bool NewArchive::Begin(const char* path, const ArchiveHeader& header, bool replace) {
  archive_.CloseFile();
  if (!IsValidVersionText(header.versionText, header.versionLength)) {
    return Fail(ArchiveError::NotArchive, FileError::None);
  }
  if (!TextCopyBounded(path_, sizeof path_, path)) {
    return Fail(ArchiveError::PathTooLong, FileError::None);
  }
  header_ = header;
  replace_ = replace;

  PathInfo existing;
  replacing_ = PathInfoOf(path, false, existing);
  if (replacing_) {
    if (existing.kind == PathKind::Directory || !replace) {
      return Fail(ArchiveError::OutputFailed, FileError::Exists);
    }
    // A file that another process holds open is still in use: replacing it under that process
    // would take its archive away from it.
    if (existing.kind == PathKind::File) {
      FileHandle probe = FileOpen(path, kFileReadWrite, FileCreation::OpenExisting);
      if (probe == kNoFile && FileLastError() == FileError::InUse) {
        return Fail(ArchiveError::OutputFailed, FileError::InUse);
      }
      if (probe != kNoFile) FileClose(probe);
    }
    replacedInfo_ = existing;
  }

  FileHandle file = kNoFile;
  for (uint32_t attempt = 0; attempt < kTemporaryTries && file == kNoFile; ++attempt) {
    if (!TemporaryName(temporary_, sizeof temporary_, path, TemporaryKind::Archive, attempt)) {
      return Fail(ArchiveError::PathTooLong, FileError::None);
    }
    file = FileOpen(temporary_, kFileReadWrite, FileCreation::CreateNew);
    if (file == kNoFile && FileLastError() == FileError::Exists) {
      if (RemoveStale(temporary_)) {
        file = FileOpen(temporary_, kFileReadWrite, FileCreation::CreateNew);
      } else {
        FileSetLastError(FileError::Exists);  // another creation's: passed by
      }
    }
    if (file == kNoFile && FileLastError() != FileError::Exists) break;
    // One that a killed creation left: passed by, and never packed either.
    PathInfo left;
    if (file == kNoFile && PathInfoOf(temporary_, false, left)) leftOver_.push_back(left);
  }
  if (file == kNoFile) return Fail(ArchiveError::OutputFailed, FileLastError());
  made_ = true;
  archive_.fileHandle = file;
  if (!PathInfoOf(temporary_, false, temporaryInfo_)) {
    return Fail(ArchiveError::OutputFailed, FileLastError());
  }
  return true;
}

bool NewArchive::Plan(uint64_t count, uint64_t nameBytes, uint64_t dataBytes) {
  if (count > kMaxEntryCount) return Fail(ArchiveError::IndexFull, FileError::None);
  uint64_t indexBytes = 2 * kWordSize + uint64_t{kEntryFixedSize} * count + nameBytes;
  uint64_t end = header_.versionLength + kHeaderFixedSize + dataBytes + indexBytes;
  if (end > kMaxFilePosition) return Fail(ArchiveError::WriteFailed, FileError::TooLarge);
  if (!index_.Take(static_cast<size_t>(indexBytes)) || !buffer_.Take(kWriteBufferSize)) {
    return Fail(ArchiveError::NoMemory, FileError::None);
  }
  buffered_ = 0;
  indexUsed_ = kWordSize;  // the count goes in front at the end
  plannedCount_ = static_cast<uint32_t>(count);
  position_ = header_.versionLength + kHeaderFixedSize;
  written_ = position_;
  flushAhead_.From(position_);
  // The data follows the header, which is written last, once the index's place is known.
  if (!archive_.Seek(position_)) return Fail(ArchiveError::WriteFailed, FileLastError());
  return true;
}

bool NewArchive::IsOwnFile(const PathInfo& info) const {
  for (const PathInfo& left : leftOver_) {
    if (SameFile(info, left)) return true;
  }
  return (made_ && SameFile(info, temporaryInfo_)) || (replacing_ && SameFile(info, replacedInfo_));
}

bool NewArchive::CanAdd(uint32_t nameLength) {
  if (!made_ || count_ >= plannedCount_) return Fail(ArchiveError::IndexFull, FileError::None);
  if (nameLength > kMaxWriteNameLength) return Fail(ArchiveError::NameTooLong, FileError::None);
  return true;
}

bool NewArchive::Add(const char* name, uint32_t nameLength, const char* sourcePath, uint32_t size) {
  if (!CanAdd(nameLength)) return false;
  PathInfo found;
  if (!PathInfoOf(sourcePath, true, found))
    return Fail(ArchiveError::SourceFailed, FileLastError());
  if (found.kind != PathKind::File) {
    return Fail(ArchiveError::SourceFailed,
                found.kind == PathKind::Directory ? FileError::IsDirectory : FileError::NotRegular);
  }
  if (found.size != size) return Fail(ArchiveError::SourceChanged, FileError::None);
  return Add(name, nameLength, sourcePath, found);
}

bool NewArchive::Add(const char* name, uint32_t nameLength, const char* sourcePath,
                     const PathInfo& found) {
  if (!CanAdd(nameLength)) return false;
  uint64_t entryEnd = uint64_t{indexUsed_} + kEntryFixedSize + nameLength + kWordSize;
  if (entryEnd > index_.size() || found.size > kMaxFilePosition ||
      uint64_t{position_} + found.size > kMaxFilePosition) {
    return Fail(ArchiveError::WriteFailed, FileError::TooLarge);
  }
  const uint32_t size = static_cast<uint32_t>(found.size);

  FileHandle source = FileOpen(sourcePath, kFileReadOnce, FileCreation::OpenExisting);
  if (source == kNoFile) return Fail(ArchiveError::SourceFailed, FileLastError());
  bool copied = CopyIn(source, size);
  if (copied) {
    // Still the file that was found, as it was then: it neither grew nor was rewritten nor put
    // in another's place (nor is anything but that regular file) since the walk measured it.
    FileStamp stamp;
    if (!FileStampOf(source, stamp)) {
      copied = Fail(ArchiveError::SourceFailed, FileLastError());
    } else if (!SameFileState(StampOf(found), stamp)) {
      copied = Fail(ArchiveError::SourceChanged, FileError::None);
    }
  }
  FileClose(source);
  if (!copied) return false;

  // A new entry, as an insert into this archive would append it: secondSize and the extra
  // words 0, the data where the index stood, which is where the data so far ends.
  EntryRecord entry = {};
  entry.nameLength = nameLength;
  CopyBytes(entry.name, name, nameLength);
  entry.storedSize = size;
  entry.dataOffset = position_;
  indexUsed_ += EncodeEntry(entry, static_cast<unsigned char*>(index_.data()) + indexUsed_);
  position_ += size;
  ++count_;
  return true;
}

bool NewArchive::CopyIn(FileHandle source, uint32_t size) {
  ProgressUnit unit(archive_.progress, size);
  unsigned char* buffer = static_cast<unsigned char*>(buffer_.data());
  const uint32_t capacity = static_cast<uint32_t>(buffer_.size());
  // A source that fits in the buffer but not in what is left of it goes out whole after what the
  // buffer holds: one read for it instead of two.
  if (size <= capacity && size > capacity - buffered_ && !Drain()) return false;
  for (uint32_t remaining = size; remaining > 0;) {
    if (buffered_ == capacity && !Drain()) return false;
    uint32_t n = remaining < capacity - buffered_ ? remaining : capacity - buffered_;
    if (FileRead(source, buffer + buffered_, n) != n) {
      // A read that comes up short without an error of its own: the file shrank while it was read.
      FileError reason = FileLastError();
      return Fail(
          reason == FileError::None ? ArchiveError::SourceChanged : ArchiveError::SourceFailed,
          reason);
    }
    buffered_ += n;
    remaining -= n;
    archive_.progress.AdvanceInSteps(n);
    if (archive_.progress.stopped()) return Fail(ArchiveError::Cancelled, FileError::None);
  }
  return true;
}

bool NewArchive::Drain() {
  if (buffered_ > 0 && archive_.Write(buffer_.data(), buffered_) != buffered_) return false;
  written_ += buffered_;
  // The flush before the rename would otherwise wait for the whole archive at once; started
  // early, the disk writes while the next members are read.
  flushAhead_.Wrote(archive_.fileHandle, written_);
  buffered_ = 0;
  return true;
}

bool NewArchive::Commit() {
  if (!made_ || index_.data() == nullptr) return Fail(ArchiveError::NoArchive, FileError::None);
  unsigned char* index = static_cast<unsigned char*>(index_.data());
  EncodeWord(index, count_);
  EncodeWord(index + indexUsed_, 0);
  uint32_t indexLength = indexUsed_ + kWordSize;
  header_.indexOffset = position_;
  if (!Drain()) return false;
  if (archive_.Write(index, indexLength) != indexLength || !archive_.WriteHeader(header_)) {
    return Fail(ArchiveError::WriteFailed, FileLastError());
  }
  if (!archive_.Flush()) return false;
  FileHandle file = archive_.fileHandle;
  archive_.fileHandle = kNoFile;
  // A close that fails may mean that the data never reached the disk.
  if (!FileClose(file)) return Fail(ArchiveError::WriteFailed, FileLastError());
  // Without `replace` the path must still be free when the archive takes it: whatever appeared
  // there since Begin, another creation's archive perhaps, is left alone.
  bool placed = replace_ ? FileReplace(temporary_, path_) : FilePlaceNew(temporary_, path_);
  if (!placed) return Fail(ArchiveError::OutputFailed, FileLastError());
  committed_ = true;
  index_.Release();
  buffer_.Release();
  return OpenArchive(archive_, cursor_, path_);
}
