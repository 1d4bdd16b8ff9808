// ExtractionContext to disk: one member into one file, one member of a folder into a directory, and
// a whole folder with its sub-folders.
#include "engine/extract.h"

#include "engine/paths.h"
#include "support/support.h"

namespace {

// One member that the folder walk found below the folder: `rest` is its name after the folder's
// archive path. The whole output path is composed and checked before any directory is made, so a
// member that is refused leaves nothing behind.
bool ExtractMemberBelow(const ExtractionContext& with, DirectoryLevels& made, const char* folderDir,
                        const char* folderPath, const char* rest) {
  if (!IsSafeMemberPath(rest)) return with.file.Fail(ArchiveError::UnsafeName);
  char outputPath[kDiskPathCapacity];
  if (!TextCopyBounded(outputPath, sizeof outputPath, folderDir) ||
      !AppendDiskPath(outputPath, sizeof outputPath, rest)) {
    return with.file.Fail(ArchiveError::PathTooLong);
  }
  size_t folderDirLength = TextLength(folderDir);
  // The folder's own directory is the level that ends with folderDir's last separator.
  if (!made.Make(outputPath, folderDirLength - 1)) {
    return with.file.FailFile(ArchiveError::OutputFailed);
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
    return with.file.Fail(ArchiveError::PathTooLong);
  }
  return ExtractItem(with, memberDir, memberPrefix, rest + levels);
}

}  // namespace

bool ExtractFile(const ExtractionContext& with, const char* outputPath, const char* archiveName) {
  ArchiveFile& file = with.file;
  EntryRecord entry;
  if (archiveName == nullptr || FindEntry(file, with.cursor, archiveName, entry) == nullptr) {
    // The status is the lookup's: no archive, no entry of that name, or an unreadable index.
    if (archiveName == nullptr) file.Fail(ArchiveError::NotFound);
    Trace("ExtractFile: Could not find file\n");
    return false;
  }
  FileHandle output = FileOpen(outputPath, kFileWrite, FileCreation::CreateAlways);
  if (output == kNoFile) {
    Trace("Could not open write file %s\n", outputPath);
    return file.FailFile(ArchiveError::OutputFailed);
  }
  if (with.buffer.data() == nullptr && !with.buffer.Take(kCopyBlockSize)) {
    FileClose(output);
    return file.Fail(ArchiveError::NoMemory);
  }
  void* buffer = with.buffer.data();
  bool copied = file.Seek(entry.dataOffset);
  uint32_t remaining = entry.storedSize;
  ProgressUnit unit(file.progress, remaining);
  while (copied && remaining != 0) {
    uint32_t n = remaining < kCopyBlockSize ? remaining : kCopyBlockSize;
    // A read that stops at the end of the file sets no error of its own; clear what an earlier
    // call left so that the reason given is not a stale one.
    FileSetLastError(FileError::None);
    if (file.Read(buffer, n) != n) {
      copied = false;
    } else if (FileWrite(output, buffer, n) != n) {
      copied = file.FailFile(ArchiveError::OutputWriteFailed);
    } else {
      remaining -= n;
      file.progress.Advance(n);
    }
  }
  // A close can be the first to report that written data did not reach the disk (a quota, a
  // network file system); the file would then look complete while it is not.
  if (!FileClose(output) && copied) copied = file.FailFile(ArchiveError::OutputWriteFailed);
  return copied && file.Succeed();
}

bool ExtractItem(const ExtractionContext& with, const char* destination, const char* folderPrefix,
                 const char* itemName) {
  if (!IsSafeMemberPath(itemName)) return with.file.Fail(ArchiveError::UnsafeName);
  char diskPath[kDiskPathCapacity];
  char archiveName[kArchiveNameCapacity];
  if (!TextCopyBounded(diskPath, sizeof diskPath, destination) ||
      !AppendDiskPath(diskPath, sizeof diskPath, itemName) ||
      !TextCopyBounded(archiveName, sizeof archiveName, folderPrefix) ||
      !TextAppendBounded(archiveName, sizeof archiveName, itemName)) {
    return with.file.Fail(ArchiveError::PathTooLong);
  }
  return ExtractFile(with, diskPath, archiveName);
}

bool ExtractFolder(const ExtractionContext& with, const char* destination, const char* parentPrefix,
                   const char* folderName) {
  ArchiveFile& file = with.file;
  if (!file.IsOpen()) return file.Fail(ArchiveError::NoArchive);
  if (!IsSafeMemberPath(folderName)) return file.Fail(ArchiveError::UnsafeName);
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
    return file.Fail(ArchiveError::PathTooLong);
  }
  size_t folderPathLength = TextLength(folderPath);

  // The walk keeps its own copy of the cursor: each ExtractFile looks its member up by name,
  // which restarts the Archive's cursor, and the walk must still visit every entry once.
  EntryRecord entry;
  IndexCursor* first = FindEntry(file, with.cursor, nullptr, entry);
  if (first == nullptr) {
    if (file.status().error() == ArchiveError::IndexUnreadable) return false;
    return file.Succeed();
  }
  IndexCursor walk = *first;
  DirectoryLevels levels;
  do {
    if (TextCompareN(folderPath, entry.name, folderPathLength) != 0) continue;
    if (!ExtractMemberBelow(with, levels, folderDir, folderPath, entry.name + folderPathLength)) {
      return false;
    }
  } while (NextEntry(file, entry, &walk) != nullptr);
  // The walk ends at the last entry, or early at one that cannot be read; members after that
  // one were never reached, so the folder was not extracted.
  return file.status().error() != ArchiveError::IndexUnreadable;
}
