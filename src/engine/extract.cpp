// Extraction to disk: one member into one file, one member of a folder into a directory, and a
// whole folder with its sub-folders. Nothing here writes to the archive file.
#include "engine/extract.h"

#include "engine/paths.h"
#include "support/support.h"

namespace {

// One member that the folder walk found below the folder: `rest` is its name after the folder's
// archive path. The whole output path is composed and checked before any directory is made, so a
// member that is refused leaves nothing behind.
bool ExtractMemberBelow(const ExtractionContext& with, DestinationWalk& walk, ExtractionPlan& plan,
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
  DirectoryHandle directory = walk.Enter(relative, true);
  if (directory == kNoDirectory) return with.file.FailFile(ArchiveError::OutputFailed);
  const char* slash = FindLastChar(relative, '/');
  return ExtractFileIn(with, directory, slash + 1, name);
}

// The output file of one member, in a directory held open. A name where nothing lies is created
// as a new file (CreateNew never follows a link, nor opens what another program made there
// meanwhile). An existing file is never written into, since other names (hard links) may lead
// to it: the member goes into a new file beside it, which then takes its name in one step. What
// is not a regular file is refused, and so is the open archive itself, also under another name.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Abandon(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False with FileLastError when no output can be had.
  bool Open(DirectoryHandle directory, const char* name, FileHandle archive) {
    directory_ = directory;
    name_ = name;
    handle_ = FileOpenIn(directory, name, kFileWrite, FileCreation::CreateNew);
    if (handle_ != kNoFile || FileLastError() != FileError::Exists) return handle_ != kNoFile;
    // Opening the old file for writing asks what creating it over did before: whether this user
    // may write it and whether another program holds it (FileError::InUse). It refuses a link,
    // a directory and what is not a regular file; the handle then tells whether it is the
    // archive.
    claim_ = FileOpenIn(directory, name, kFileWrite, FileCreation::OpenExisting);
    if (claim_ == kNoFile) return false;
    FileStamp old;
    FileStamp open;
    if (FileStampOf(claim_, old) && FileStampOf(archive, open) && open.volume == old.volume &&
        open.file == old.file) {
      FileSetLastError(FileError::InUse);
      return false;
    }
    return CreateBeside();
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
    if (!closed || !FileReplaceIn(directory_, temporary_, name_)) {
      FileError reason = FileLastError();
      FileRemoveIn(directory_, temporary_);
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
      FileRemoveIn(directory_, temporary_);
      FileSetLastError(reason);
    }
    temporary_[0] = '\0';
  }

 private:
  // A new file in the output's directory, under a name of its own.
  bool CreateBeside() {
    for (uint32_t attempt = 0; attempt < 100; ++attempt) {
      char number[12];
      if (!TextCopyBounded(temporary_, sizeof temporary_, name_) ||
          !TextAppendBounded(temporary_, sizeof temporary_, ".rfa-part-") ||
          !TextAppendBounded(temporary_, sizeof temporary_, IntegerToText(attempt, number, 10))) {
        temporary_[0] = '\0';
        FileSetLastError(FileError::TooLarge);
        return false;
      }
      handle_ = FileOpenIn(directory_, temporary_, kFileWrite, FileCreation::CreateNew);
      if (handle_ != kNoFile) return true;
      if (FileLastError() != FileError::Exists) break;
    }
    temporary_[0] = '\0';
    return false;
  }

  DirectoryHandle directory_ = kNoDirectory;
  const char* name_ = nullptr;
  FileHandle handle_ = kNoFile;
  FileHandle claim_ = kNoFile;                   // the old file, held while the new one is written
  char temporary_[kDiskPathCapacity + 16] = "";  // the new file's own name while it is written
};

}  // namespace

bool ExtractFile(const ExtractionContext& with, const char* outputPath, const char* archiveName) {
  // The output's directory is the caller's choice, opened as its path reads.
  const char* name = FileNameOf(outputPath);
  char directoryPath[kDiskPathCapacity] = ".";
  if (name != outputPath) {
    directoryPath[0] = '\0';
    if (!TextAppendBytesBounded(directoryPath, sizeof directoryPath, outputPath,
                                static_cast<size_t>(name - outputPath))) {
      return with.file.Fail(ArchiveError::PathTooLong);
    }
  }
  DestinationWalk walk;
  if (!walk.Open(directoryPath)) {
    Trace("Could not open write file %s\n", outputPath);
    return with.file.FailFile(ArchiveError::OutputFailed);
  }
  return ExtractFileIn(with, walk.Enter("", false), name, archiveName);
}

bool ExtractFileIn(const ExtractionContext& with, DirectoryHandle directory, const char* fileName,
                   const char* archiveName) {
  ArchiveFile& file = with.file;
  EntryRecord entry;
  if (archiveName == nullptr || FindEntry(file, with.cursor, archiveName, entry) == nullptr) {
    // The status is the lookup's: no archive, no entry of that name, or an unreadable index.
    if (archiveName == nullptr) file.Fail(ArchiveError::NotFound);
    Trace("ExtractFile: Could not find file\n");
    return false;
  }
  OutputFile out;
  if (!out.Open(directory, fileName, file.fileHandle)) {
    Trace("Could not open write file %s\n", fileName);
    return file.FailFile(ArchiveError::OutputFailed);
  }
  FileHandle output = out.handle();
  // Small members go through one block; the first member larger than that takes the large
  // buffer, which then serves every member after it.
  size_t wanted = entry.storedSize > kCopyBlockSize ? kLargeCopyBlockSize : kCopyBlockSize;
  if (with.buffer.size() < wanted) {
    MemoryBlock larger;
    if (!larger.Take(wanted)) return file.Fail(ArchiveError::NoMemory);
    with.buffer.Swap(larger);
  }
  void* buffer = with.buffer.data();
  uint32_t block = static_cast<uint32_t>(with.buffer.size());
  // Read where the member lies: no seek, and the handle's position is left alone.
  uint32_t at = entry.dataOffset;
  uint32_t remaining = entry.storedSize;
  bool copied = true;
  ProgressUnit unit(file.progress, remaining);
  while (copied && remaining != 0) {
    uint32_t n = remaining < block ? remaining : block;
    if (!file.ReadAt(at, buffer, n)) {
      copied = false;
    } else if (FileWrite(output, buffer, n) != n) {
      copied = file.FailFile(ArchiveError::OutputWriteFailed);
    } else {
      at += n;
      remaining -= n;
      // Progress is told of every 64 KiB, whatever the block.
      for (uint32_t told = 0; told < n; told += kCopyBlockSize) {
        file.progress.Advance(n - told < kCopyBlockSize ? n - told : kCopyBlockSize);
      }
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
  // Levels that itemName holds are entered as they are, never made.
  DestinationWalk walk;
  DirectoryHandle directory = walk.Open(destination) ? walk.Enter(itemName, false) : kNoDirectory;
  if (directory == kNoDirectory) return with.file.FailFile(ArchiveError::OutputFailed);
  return ExtractFileIn(with, directory, FileNameOf(itemName), archiveName);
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
  DestinationWalk directories;
  ExtractionPlan ownPlan;
  ExtractionPlan& outputs = plan != nullptr ? *plan : ownPlan;
  bool opened = false;
  do {
    if (TextCompareN(folderPath, entry.name, folderPathLength) != 0) continue;
    // The destination is needed from the first member on: an empty folder needs none.
    if (!opened && !(opened = directories.Open(destination))) {
      return file.FailFile(ArchiveError::OutputFailed);
    }
    if (!ExtractMemberBelow(with, directories, outputs, folderName, folderDir, folderPath,
                            entry.name + folderPathLength)) {
      return false;
    }
  } while (NextEntry(file, entry, &walk) != nullptr);
  // The walk ends at the last entry, or early at one that cannot be read; members after that
  // one were never reached, so the folder was not extracted.
  return file.status().error() != ArchiveError::IndexUnreadable;
}
