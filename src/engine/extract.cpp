// Extraction to disk: one member into one file, one member of a folder into a directory, and a
// whole folder with its sub-folders. Nothing here writes to the archive file.
#include "engine/extract.h"

#include "engine/paths.h"
#include "support/support.h"

namespace {

// One member that the folder walk found below the folder: `rest` is its name after the folder's
// archive path. The whole output path is composed and checked before any directory is made, so a
// member that is refused leaves nothing behind.
bool ExtractMemberBelow(const ExtractionContext& with, DirectoryLevels& made, ExtractionPlan& plan,
                        const char* folderName, const char* folderDir, const char* folderPath,
                        const char* rest) {
  ArchiveError problem = MemberPathProblem(rest);
  if (problem != ArchiveError::None) return with.file.Fail(problem);
  char outputPath[kDiskPathCapacity];
  if (!TextCopyBounded(outputPath, sizeof outputPath, folderDir) ||
      !AppendDiskPath(outputPath, sizeof outputPath, rest)) {
    return with.file.Fail(ArchiveError::PathTooLong);
  }
  // Its output below the destination, as the plan compares outputs, and its member name.
  char relative[kDiskPathCapacity + kArchiveNameCapacity];
  char name[kArchiveNameCapacity];
  if (!TextCopyBounded(relative, sizeof relative, folderName) ||
      !TextAppendBounded(relative, sizeof relative, "/") ||
      !TextAppendBounded(relative, sizeof relative, rest) ||
      !TextCopyBounded(name, sizeof name, folderPath) ||
      !TextAppendBounded(name, sizeof name, rest)) {
    return with.file.Fail(ArchiveError::PathTooLong);
  }
  const char* earlier = nullptr;
  ArchiveError claimed = plan.Claim(relative, name, earlier);
  if (claimed != ArchiveError::None) return with.file.Fail(claimed);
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
  return ExtractItem(with, memberDir, memberPrefix, rest + levels, nullptr);
}

// The output file of one member. A path where nothing lies is created as a new file
// (CreateNew never follows a link, nor opens what another program made there meanwhile). An
// existing file is never written into, since other names (hard links) may lead to it: the member
// goes into a new file beside it, which then takes its name in one step. What is not a regular
// file is refused, and so is the open archive itself, also under another name.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Abandon(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False with FileLastError when no output can be had.
  bool Open(const char* path, FileHandle archive) {
    path_ = path;
    PathInfo info;
    if (!PathInfoOf(path, false, info)) {
      if (FileLastError() != FileError::NotFound) return false;
      handle_ = FileOpen(path, kFileWrite, FileCreation::CreateNew);
      if (handle_ != kNoFile || FileLastError() != FileError::Exists) return handle_ != kNoFile;
      if (!PathInfoOf(path, false, info)) return false;  // made by another program just now
    }
    if (!Replaceable(info, archive)) return false;
    // Opening the old file for writing asks what creating it over did before: whether this user
    // may write it and whether another program holds it (FileError::InUse).
    claim_ = FileOpen(path, kFileWrite, FileCreation::OpenExisting);
    if (claim_ == kNoFile) return false;
    return CreateBeside(path);
  }

  FileHandle handle() const { return handle_; }

  // Closes the output and, for a replacement, puts it in the old file's place. False with
  // FileLastError when the data may not have reached the disk or the old name could not be
  // taken; the old file is then left as it was.
  bool Finish() {
    bool closed = FileClose(handle_);
    handle_ = kNoFile;
    if (temporary_[0] == '\0') return closed;
    // Windows lets no file that is open here be replaced; the claim goes first.
    FileClose(claim_);
    claim_ = kNoFile;
    if (!closed || !FileReplace(temporary_, path_)) {
      FileError reason = FileLastError();
      FileRemove(temporary_);
      temporary_[0] = '\0';
      FileSetLastError(reason);
      return false;
    }
    temporary_[0] = '\0';
    return true;
  }

  // After a failure: a replacement leaves the old file as it was.
  void Abandon() {
    if (handle_ != kNoFile) FileClose(handle_);
    handle_ = kNoFile;
    if (claim_ != kNoFile) FileClose(claim_);
    claim_ = kNoFile;
    if (temporary_[0] != '\0') {
      FileError reason = FileLastError();
      FileRemove(temporary_);
      FileSetLastError(reason);
    }
    temporary_[0] = '\0';
  }

 private:
  static bool Replaceable(const PathInfo& info, FileHandle archive) {
    FileError refusal = FileError::None;
    if (info.kind == PathKind::Link) refusal = FileError::IsLink;
    if (info.kind == PathKind::Directory) refusal = FileError::IsDirectory;
    if (info.kind == PathKind::Other) refusal = FileError::NotRegular;
    FileStamp open;
    if (info.kind == PathKind::File && FileStampOf(archive, open) && open.volume == info.volume &&
        open.file == info.file) {
      refusal = FileError::InUse;
    }
    FileSetLastError(refusal);
    return refusal == FileError::None;
  }

  // A new file in the output's directory, under a name of its own.
  bool CreateBeside(const char* path) {
    const char* name = FileNameOf(path);
    for (uint32_t attempt = 0; attempt < 100; ++attempt) {
      char number[12];
      temporary_[0] = '\0';
      if (!TextAppendBytesBounded(temporary_, sizeof temporary_, path,
                                  static_cast<size_t>(name - path)) ||
          !TextAppendBounded(temporary_, sizeof temporary_, ".rfa-part-") ||
          !TextAppendBounded(temporary_, sizeof temporary_, IntegerToText(attempt, number, 10))) {
        temporary_[0] = '\0';
        FileSetLastError(FileError::TooLarge);
        return false;
      }
      handle_ = FileOpen(temporary_, kFileWrite, FileCreation::CreateNew);
      if (handle_ != kNoFile) return true;
      if (FileLastError() != FileError::Exists) break;
    }
    temporary_[0] = '\0';
    return false;
  }

  const char* path_ = nullptr;
  FileHandle handle_ = kNoFile;
  FileHandle claim_ = kNoFile;                   // the old file, held while the new one is written
  char temporary_[kDiskPathCapacity + 16] = "";  // the new file's own name while it is written
};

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
  OutputFile out;
  if (!out.Open(outputPath, file.fileHandle)) {
    Trace("Could not open write file %s\n", outputPath);
    return file.FailFile(ArchiveError::OutputFailed);
  }
  FileHandle output = out.handle();
  if (with.buffer.data() == nullptr && !with.buffer.Take(kCopyBlockSize)) {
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
  if (!copied) {
    out.Abandon();
  } else if (!out.Finish()) {
    copied = file.FailFile(ArchiveError::OutputWriteFailed);
  }
  return copied && file.Succeed();
}

bool ExtractItem(const ExtractionContext& with, const char* destination, const char* folderPrefix,
                 const char* itemName, ExtractionPlan* plan) {
  ArchiveError problem = MemberPathProblem(itemName);
  if (problem != ArchiveError::None) return with.file.Fail(problem);
  char diskPath[kDiskPathCapacity];
  char archiveName[kArchiveNameCapacity];
  if (!TextCopyBounded(diskPath, sizeof diskPath, destination) ||
      !AppendDiskPath(diskPath, sizeof diskPath, itemName) ||
      !TextCopyBounded(archiveName, sizeof archiveName, folderPrefix) ||
      !TextAppendBounded(archiveName, sizeof archiveName, itemName)) {
    return with.file.Fail(ArchiveError::PathTooLong);
  }
  if (plan != nullptr) {
    const char* earlier = nullptr;
    ArchiveError claimed = plan->Claim(itemName, archiveName, earlier);
    if (claimed != ArchiveError::None) return with.file.Fail(claimed);
  }
  return ExtractFile(with, diskPath, archiveName);
}

bool ExtractFolder(const ExtractionContext& with, const char* destination, const char* parentPrefix,
                   const char* folderName, ExtractionPlan* plan) {
  ArchiveFile& file = with.file;
  if (!file.IsOpen()) return file.Fail(ArchiveError::NoArchive);
  ArchiveError problem = MemberPathProblem(folderName);
  if (problem != ArchiveError::None) return file.Fail(problem);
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
  ExtractionPlan ownPlan;
  ExtractionPlan& outputs = plan != nullptr ? *plan : ownPlan;
  do {
    if (TextCompareN(folderPath, entry.name, folderPathLength) != 0) continue;
    if (!ExtractMemberBelow(with, levels, outputs, folderName, folderDir, folderPath,
                            entry.name + folderPathLength)) {
      return false;
    }
  } while (NextEntry(file, entry, &walk) != nullptr);
  // The walk ends at the last entry, or early at one that cannot be read; members after that
  // one were never reached, so the folder was not extracted.
  return file.status().error() != ArchiveError::IndexUnreadable;
}
