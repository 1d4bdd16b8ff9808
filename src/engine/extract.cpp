// Extraction to disk: one member into one file, one member of a folder into a directory, and a
// whole folder with its sub-folders. Nothing here writes to the archive file.
#include "engine/extract.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "pellmor/entry_walk.h"
#include "engine/member_copy.h"
#include "engine/paths.h"
#include "engine/temporary_name.h"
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
  return ExtractFileIn(with, directory, slash + 1, name, outputPath);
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
  // With keepExisting, whatever lies at the name already (a link too) fails with Exists.
  bool Open(DirectoryHandle directory, const char* name, FileHandle archive, bool keepExisting) {
    directory_ = directory;
    name_ = name;
    handle_ = FileOpenIn(directory, name, kFileWrite, FileCreation::CreateNew);
    if (handle_ != kNoFile || FileLastError() != FileError::Exists) return handle_ != kNoFile;
    if (keepExisting) return false;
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
    FileError closeFailure = FileLastError();
    handle_ = kNoFile;
    if (temporary_[0] == '\0') return closed;
    // Windows lets no file that is open here be replaced; the claim goes first. Its close,
    // whatever it answers, does not change why the output failed.
    FileClose(claim_);
    claim_ = kNoFile;
    if (!closed || !FileReplaceIn(directory_, temporary_, name_)) {
      FileError reason = closed ? FileLastError() : closeFailure;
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
    for (uint32_t attempt = 0; attempt < kTemporaryTries; ++attempt) {
      if (!TemporaryName(temporary_, sizeof temporary_, name_, TemporaryKind::Output, attempt)) {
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

// What a copy does where a file (or anything else) lies at its output already: replaces it by a
// new file, or fails with FileError::Exists, for -k or to leave the replacement for later.
enum class WhenExisting { Replace, Fail };

// The copy that every extraction makes: `storedSize` bytes at `dataOffset` of the archive, read
// at their positions, into the new file `fileName` of `directory`. Touches no ArchiveFile, so
// threads that share the archive's handle may copy at once; `progress` (nullptr for none) hears
// of the bytes.
Status CopyMember(FileHandle archive, uint32_t dataOffset, uint32_t storedSize,
                  DirectoryHandle directory, const char* fileName, WhenExisting existing,
                  MemoryBlock& buffer, ProgressMeter* progress) {
  OutputFile out;
  if (!out.Open(directory, fileName, archive, existing == WhenExisting::Fail)) {
    return Status(ArchiveError::OutputFailed, FileLastError());
  }
  FileHandle output = out.handle();
  auto write = [output](const void* bytes, uint32_t n) { return FileWrite(output, bytes, n) == n; };
  Status copied = CopyMemberBytes(archive, dataOffset, storedSize, buffer, SinkTo(write), progress);
  // A close can be the first to report that written data did not reach the disk (a quota, a
  // network file system); the file would then look complete while it is not.
  if (!copied.ok()) {
    out.Abandon();
  } else if (!out.Finish()) {
    copied = Status(ArchiveError::OutputWriteFailed, FileLastError());
  }
  return copied;
}

// A job of the pool: outputs that follow one another in the plan and lie in one directory, up to
// this many or this many bytes, so that few large members are shared out one by one.
constexpr size_t kJobOutputs = 256;
constexpr uint64_t kJobBytes = 8u << 20;
constexpr unsigned kMaxWorkers = 64;

size_t DirectoryLength(const char* relative) {
  const char* slash = FindLastChar(relative, '/');
  return slash != nullptr ? static_cast<size_t>(slash - relative) + 1 : 0;
}

bool SameDirectory(const char* a, const char* b) {
  size_t length = DirectoryLength(a);
  return length == DirectoryLength(b) && TextCompareN(a, b, length) == 0;
}

const char* OwnName(const char* relative) { return relative + DirectoryLength(relative); }

// Writes one planned output: enters its directory by handles from the destination (making the
// levels that are missing when `makeLevels`), then copies the member into it.
Status WriteOutput(FileHandle archive, DestinationWalk& walk, const PlannedOutput& output,
                   bool makeLevels, WhenExisting existing, MemoryBlock& buffer,
                   ProgressMeter* progress) {
  DirectoryHandle directory = walk.Enter(output.relative, makeLevels);
  if (directory == kNoDirectory) return Status(ArchiveError::OutputFailed, FileLastError());
  return CopyMember(archive, output.dataOffset, output.storedSize, directory,
                    OwnName(output.relative), existing, buffer, progress);
}

// An output's state in the pool.
enum : unsigned char { kPending, kDone, kLeft };

// The outputs shared out among workers and what is known of them. Workers take the next job
// under the lock, copy without it, and mark the job's outputs done under it again. They only
// make new files: an output where something lies already is left for the calling thread, which
// replaces those one by one, in order, once every worker has finished. A replacement holds the
// old file open and writes a file of a name of its own beside it; neither may meet another
// output being written (two names of one file, or a member that bears that very name).
class Pool {
 public:
  Pool(const ExtractionRun& run, PlannedOutput* outputs, size_t count, unsigned char* done,
       const DestinationWalk& destination)
      : run_(run), outputs_(outputs), count_(count), done_(done), destination_(destination) {}

  void Work() {
    DestinationWalk walk;
    walk.Share(destination_);
    MemoryBlock buffer;
    bool left[kJobOutputs];
    for (;;) {
      size_t first;
      size_t end;
      {
        std::lock_guard<std::mutex> hold(lock_);
        while (next_ < count_ && done_[next_] != kPending) ++next_;
        if (next_ == count_) return;
        first = next_;
        end = first;
        uint64_t bytes = 0;
        while (end < count_ && end - first < kJobOutputs && bytes < kJobBytes &&
               SameDirectory(outputs_[first].relative, outputs_[end].relative)) {
          bytes += outputs_[end].storedSize;
          ++end;
        }
        next_ = end;
      }
      for (size_t i = first; i < end; ++i) {
        if (done_[i] != kPending) continue;  // its directory could not be made
        PlannedOutput& output = outputs_[i];
        // The directory was made in order before the workers began; it is entered again by
        // handles from the destination, so a level swapped meanwhile is refused here.
        output.outcome =
            WriteOutput(run_.archive, walk, output, false, WhenExisting::Fail, buffer, nullptr);
        left[i - first] = !run_.keepExisting &&
                          output.outcome.error() == ArchiveError::OutputFailed &&
                          output.outcome.fileError() == FileError::Exists;
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        for (size_t i = first; i < end; ++i) {
          if (done_[i] == kPending) done_[i] = left[i - first] ? kLeft : kDone;
        }
      }
      changed_.notify_all();
    }
  }

  // Waits until output i is done or left; true when it was left for replacing.
  bool Await(size_t i) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return done_[i] != kPending; });
    return done_[i] == kLeft;
  }

 private:
  const ExtractionRun& run_;
  PlannedOutput* outputs_;
  size_t count_;
  unsigned char* done_;  // written under lock_
  const DestinationWalk& destination_;
  size_t next_ = 0;  // the first output that no job has taken
  std::mutex lock_;
  std::condition_variable changed_;
};

}  // namespace

void ExtractPlanned(const ExtractionRun& run, PlannedOutput* outputs, size_t count,
                    void (*finished)(void* context, size_t index), void* context) {
  DestinationWalk walk;
  if (count == 0) return;
  if (!walk.Open(run.destination)) {
    Status failed(ArchiveError::OutputFailed, FileLastError());
    for (size_t i = 0; i < count; ++i) {
      outputs[i].outcome = failed;
      finished(context, i);
    }
    return;
  }
  unsigned workers = run.workers < kMaxWorkers ? run.workers : kMaxWorkers;
  if (workers > count) workers = static_cast<unsigned>(count);
  MemoryBlock done;
  if (workers > 1 && !done.Take(count)) workers = 1;  // zero-filled: nothing done yet
  if (workers <= 1) {
    MemoryBlock buffer;
    for (size_t i = 0; i < count; ++i) {
      PlannedOutput& output = outputs[i];
      output.outcome = WriteOutput(run.archive, walk, output, true,
                                   run.keepExisting ? WhenExisting::Fail : WhenExisting::Replace,
                                   buffer, run.progress);
      finished(context, i);
    }
    return;
  }
  // Every directory first, in order, as one thread would make them; an output whose directory
  // cannot be made is done with that.
  unsigned char* isDone = static_cast<unsigned char*>(done.data());
  for (size_t i = 0; i < count; ++i) {
    if (walk.Enter(outputs[i].relative, true) != kNoDirectory) continue;
    outputs[i].outcome = Status(ArchiveError::OutputFailed, FileLastError());
    isDone[i] = kDone;
  }
  Pool pool(run, outputs, count, isDone, walk);
  std::thread threads[kMaxWorkers];
  unsigned started = 0;
  for (; started < workers; ++started) {
    // A thread that the system will not start leaves the work to those that did, or to this one;
    // the failure goes no further.
    try {
      threads[started] = std::thread([&pool] { pool.Work(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (started == 0) pool.Work();
  unsigned joined = 0;
  MemoryBlock buffer;
  for (size_t i = 0; i < count; ++i) {
    if (pool.Await(i)) {
      for (; joined < started; ++joined) threads[joined].join();
      PlannedOutput& output = outputs[i];
      output.outcome =
          WriteOutput(run.archive, walk, output, false, WhenExisting::Replace, buffer, nullptr);
    }
    finished(context, i);
  }
  for (; joined < started; ++joined) threads[joined].join();
}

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
  return ExtractFileIn(with, walk.Enter("", false), name, archiveName, outputPath);
}

bool ExtractFileIn(const ExtractionContext& with, DirectoryHandle directory, const char* fileName,
                   const char* archiveName, const char* outputPath) {
  ArchiveFile& file = with.file;
  EntryRecord entry;
  if (archiveName == nullptr || FindEntry(file, with.cursor, archiveName, entry) == nullptr) {
    // The status is the lookup's: no archive, no entry of that name, or an unreadable index.
    if (archiveName == nullptr) file.Fail(ArchiveError::NotFound);
    Trace("ExtractFile: Could not find file\n");
    return false;
  }
  Status copied = CopyMember(file.fileHandle, entry.dataOffset, entry.storedSize, directory,
                             fileName, WhenExisting::Replace, with.buffer, &file.progress);
  if (copied.error() == ArchiveError::OutputFailed) {
    Trace("Could not open write file %s\n", outputPath);
  }
  return copied.ok() ? file.Succeed() : file.Fail(copied);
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
  return ExtractFileIn(with, directory, FileNameOf(itemName), archiveName, diskPath);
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

  // The walk has its own cursor: each ExtractFile looks its member up by name, which restarts
  // the Archive's cursor, and the walk must still visit every entry once.
  EntryRecord entry;
  EntryWalk walk(file);
  if (!walk.Next(entry)) return walk.Failed() ? false : file.Succeed();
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
  } while (walk.Next(entry));
  // The walk ends at the last entry, or early at one that cannot be read; members after that
  // one were never reached, so the folder was not extracted.
  return !walk.Failed();
}

bool ExtractAll(const ExtractionContext& with, const char* destination) {
  ArchiveFile& file = with.file;
  DestinationWalk directories;
  bool opened = false;
  ExtractionPlan plan;
  bool complete = true;
  uint32_t visited = 0;
  EntryRecord entry;
  IndexCursor* found = FindEntry(file, with.cursor, nullptr, entry);
  if (found != nullptr) {
    // Extraction looks each member up again and restarts the Archive's cursor; the walk keeps
    // its own.
    IndexCursor walk = *found;
    do {
      ++visited;
      // A member whose output one before it was given (the same name twice, or names that the
      // file system does not tell apart) would overwrite that one: it fails instead.
      const char* earlier = nullptr;
      char output[kDiskPathCapacity];
      DirectoryHandle directory = kNoDirectory;
      bool extracted = IsSafeMemberPath(entry.name) &&
                       plan.Claim(entry.name, entry.name, earlier) == ArchiveError::None &&
                       TextCopyBounded(output, sizeof output, destination) &&
                       AppendDiskPath(output, sizeof output, entry.name) &&
                       (opened || (opened = directories.Open(destination))) &&
                       (directory = directories.Enter(entry.name, true)) != kNoDirectory &&
                       ExtractFileIn(with, directory, FileNameOf(entry.name), entry.name, output);
      if (!extracted) {
        Trace("Could not extract \"%s\"\n", entry.name);
        complete = false;
      }
    } while (NextEntry(file, entry, &walk) != nullptr);
  }
  return complete && visited == file.entryCount;
}
