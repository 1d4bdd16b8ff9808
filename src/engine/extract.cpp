// Extraction to disk: one member into one file, one member of a folder into a directory, and a
// whole folder with its sub-folders. Nothing here writes to the archive file.
#include "engine/archive.h"
#include "engine/paths.h"
#include "support/support.h"

namespace {

bool Refuse(Archive& archive, ArchiveError error) {
  archive.lastError = error;
  archive.fileError = FileError::None;
  return false;
}

// One member that the folder walk found below the folder: `rest` is its name after the folder's
// archive path. The whole output path is composed and checked before any directory is made, so a
// member that is refused leaves nothing behind.
bool ExtractMemberBelow(Archive& archive, DirectoryLevels& made, const char* folderDir,
                        const char* folderPath, const char* rest) {
  if (!IsSafeMemberPath(rest)) return Refuse(archive, ArchiveError::UnsafeName);
  char outputPath[kDiskPathCapacity];
  if (!TextCopyBounded(outputPath, sizeof outputPath, folderDir) ||
      !AppendDiskPath(outputPath, sizeof outputPath, rest)) {
    return Refuse(archive, ArchiveError::PathTooLong);
  }
  size_t folderDirLength = TextLength(folderDir);
  // The folder's own directory is the level that ends with folderDir's last separator.
  if (!made.Make(outputPath, folderDirLength - 1)) {
    archive.lastError = ArchiveError::OutputFailed;
    archive.fileError = FileLastError();
    return false;
  }

  // The member's own directory and archive folder: the folder's, lengthened by every level of
  // rest before its last "/". A separator takes one byte, as "/" does, so the lengths agree.
  const char* lastSlash = FindLastChar(rest, '/');
  size_t levels = lastSlash != nullptr ? static_cast<size_t>(lastSlash - rest) + 1 : 0;
  char memberDir[kDiskPathCapacity] = "";
  char memberPrefix[kArchiveNameCapacity];
  if (!TextAppendBytesBounded(memberDir, sizeof memberDir, outputPath, folderDirLength + levels) ||
      !TextCopyBounded(memberPrefix, sizeof memberPrefix, folderPath) ||
      !TextAppendBytesBounded(memberPrefix, sizeof memberPrefix, rest, levels)) {
    return Refuse(archive, ArchiveError::PathTooLong);
  }
  return archive.ExtractItem(memberDir, memberPrefix, rest + levels);
}

}  // namespace

bool Archive::ExtractFile(const char* outputPath, const char* archiveName) {
  EntryRecord entry;
  if (archiveName == nullptr || FindFile(archiveName, entry) == nullptr) {
    // lastError is FindFile's: no archive, no entry of that name, or an unreadable index.
    if (archiveName == nullptr) Fail(ArchiveError::NotFound);
    Trace("ExtractFile: Could not find file\n");
    return false;
  }
  FileHandle output = FileOpen(outputPath, kFileWrite, FileCreation::CreateAlways);
  if (output == kNoFile) {
    Trace("Could not open write file %s\n", outputPath);
    return FailFile(ArchiveError::OutputFailed);
  }
  if (extractBuffer_.data() == nullptr && !extractBuffer_.Take(kCopyBlockSize)) {
    FileClose(output);
    return Fail(ArchiveError::NoMemory);
  }
  void* buffer = extractBuffer_.data();
  bool copied = Seek(entry.dataOffset);
  uint32_t remaining = entry.storedSize;
  ProgressUnit unit(progress, remaining);
  while (copied && remaining != 0) {
    uint32_t n = remaining < kCopyBlockSize ? remaining : kCopyBlockSize;
    // A read that stops at the end of the file sets no error of its own; clear what an earlier
    // call left so that the reason given is not a stale one.
    FileSetLastError(FileError::None);
    if (Read(buffer, n) != n) {
      copied = false;
    } else if (FileWrite(output, buffer, n) != n) {
      copied = FailFile(ArchiveError::OutputWriteFailed);
    } else {
      remaining -= n;
      progress.Advance(n);
    }
  }
  // A close can be the first to report that written data did not reach the disk (a quota, a
  // network file system); the file would then look complete while it is not.
  if (!FileClose(output) && copied) copied = FailFile(ArchiveError::OutputWriteFailed);
  if (copied) lastError = ArchiveError::None;
  return copied;
}

bool Archive::ExtractItem(const char* destination, const char* folderPrefix, const char* itemName) {
  if (!IsSafeMemberPath(itemName)) return Fail(ArchiveError::UnsafeName);
  char diskPath[kDiskPathCapacity];
  char archiveName[kArchiveNameCapacity];
  if (!TextCopyBounded(diskPath, sizeof diskPath, destination) ||
      !AppendDiskPath(diskPath, sizeof diskPath, itemName) ||
      !TextCopyBounded(archiveName, sizeof archiveName, folderPrefix) ||
      !TextAppendBounded(archiveName, sizeof archiveName, itemName)) {
    return Fail(ArchiveError::PathTooLong);
  }
  return ExtractFile(diskPath, archiveName);
}

bool Archive::ExtractFolder(const char* destination, const char* parentPrefix,
                            const char* folderName) {
  if (!IsOpen()) return Fail(ArchiveError::NoArchive);
  if (!IsSafeMemberPath(folderName)) return Fail(ArchiveError::UnsafeName);
  // D, the folder's directory, and P, its archive path. Because P ends with "/", the prefix test
  // below takes whole components only: folder data holds data/x but not database/x or data.
  char folderDir[kDiskPathCapacity];
  char folderPath[kArchiveNameCapacity];
  if (!TextCopyBounded(folderDir, sizeof folderDir, destination) ||
      !AppendDiskPath(folderDir, sizeof folderDir, folderName) ||
      !AppendDiskPath(folderDir, sizeof folderDir, "/") ||
      !TextCopyBounded(folderPath, sizeof folderPath, parentPrefix) ||
      !TextAppendBounded(folderPath, sizeof folderPath, folderName) ||
      !TextAppendBounded(folderPath, sizeof folderPath, "/")) {
    return Fail(ArchiveError::PathTooLong);
  }
  size_t folderPathLength = TextLength(folderPath);

  // The walk keeps its own copy of the cursor: each ExtractFile looks its member up by name,
  // which restarts the Archive's cursor, and the walk must still visit every entry once.
  EntryRecord entry;
  IndexCursor* first = FindFile(nullptr, entry);
  if (first == nullptr) {
    if (lastError == ArchiveError::IndexUnreadable) return false;
    lastError = ArchiveError::None;
    return true;
  }
  IndexCursor walk = *first;
  DirectoryLevels levels;
  do {
    if (TextCompareN(folderPath, entry.name, folderPathLength) != 0) continue;
    if (!ExtractMemberBelow(*this, levels, folderDir, folderPath, entry.name + folderPathLength)) {
      return false;
    }
  } while (NextFile(entry, &walk) != nullptr);
  // The walk ends at the last entry, or early at one that cannot be read; members after that
  // one were never reached, so the folder was not extracted.
  return lastError != ArchiveError::IndexUnreadable;
}
