// Extraction to disk: the one extraction writer and the calls of the Archive that feed it (one
// member into one file, one member of a folder, a whole folder, the whole archive), and the
// planned extraction written by one thread or a pool of them. Nothing here writes to the archive
// file.
#include "engine/extract.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "engine/archive_internals.h"
#include "engine/extraction_writer.h"
#include "engine/member_copy.h"
#include "engine/paths.h"
#include "engine/temporary_name.h"
#include "pellmor/entry_walk.h"
#include "pellmor/extraction.h"
#include "support/support.h"

namespace {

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
  bool Open(DirectoryHandle directory, const char* name, const ExtractionWriter::Source& archive,
            bool keepExisting) {
    directory_ = directory;
    name_ = name;
    handle_ = FileOpenIn(directory, name, kFileWrite, FileCreation::CreateNew);
    created_ = handle_ != kNoFile;
    if (handle_ != kNoFile || FileLastError() != FileError::Exists) return handle_ != kNoFile;
    if (keepExisting) return false;
    // Opening the old file for writing asks what creating it over did before: whether this user
    // may write it and whether another program holds it (FileError::InUse). It refuses a link,
    // a directory and what is not a regular file; the handle then tells whether it is the
    // archive.
    claim_ = FileOpenIn(directory, name, kFileWrite, FileCreation::OpenExisting);
    if (claim_ == kNoFile) return false;
    FileStamp old;
    if (archive.stamped && FileStampOf(claim_, old) && archive.stamp.volume == old.volume &&
        archive.stamp.file == old.file) {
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
    if (temporary_[0] == '\0') {
      // A new file whose data may not have reached the disk goes again, as after any failure.
      if (!closed) RemoveCreated();
      created_ = false;
      return closed;
    }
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

  // After a failure: a replacement leaves the old file as it was, and a new file goes again
  // rather than stay empty or cut short.
  void Abandon() {
    if (handle_ != kNoFile) FileClose(handle_);
    handle_ = kNoFile;
    RemoveCreated();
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
  // Removes the new file that Open made, keeping the reason of the failure that it follows.
  void RemoveCreated() {
    if (!created_) return;
    FileError reason = FileLastError();
    FileRemoveIn(directory_, name_);
    FileSetLastError(reason);
    created_ = false;
  }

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
  bool created_ = false;                         // a new file at the name, made by Open
  char temporary_[kDiskPathCapacity + 16] = "";  // the new file's own name while it is written
};

// What a copy does where a file (or anything else) lies at its output already: replaces it by a
// new file, or fails with FileError::Exists, for keepExisting or to leave the replacement for
// later.
enum class WhenExisting { Replace, Fail };

// The copy that every extraction makes: `storedSize` bytes at `dataOffset` of the archive, read
// at their positions, into the new file `fileName` of `directory`. Touches no ArchiveFile, so
// threads that share the archive's handle may copy at once; `progress` (nullptr for none) hears
// of the bytes.
Status CopyMember(const ExtractionWriter::Source& archive, uint32_t dataOffset, uint32_t storedSize,
                  DirectoryHandle directory, const char* fileName, WhenExisting existing,
                  MemoryBlock& buffer, ProgressMeter* progress) {
  OutputFile out;
  if (!out.Open(directory, fileName, archive, existing == WhenExisting::Fail)) {
    return Status(ArchiveError::OutputFailed, FileLastError());
  }
  FileHandle output = out.handle();
  auto write = [output](const void* bytes, uint32_t n) { return FileWrite(output, bytes, n) == n; };
  Status copied =
      CopyMemberBytes(archive.handle, dataOffset, storedSize, buffer, SinkTo(write), progress);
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

// The planned outputs of one run and what they are written from. The outputs are distinct
// files, and none is a directory of another (the plan's claims decided so).
struct PlannedRun {
  const ExtractionWriter::Source& source;
  bool keepExisting;
  ExtractionWriter::Planned* outputs;
  const char* texts;  // where the outputs' relative paths lie
  size_t count;

  const char* Relative(size_t i) const { return texts + outputs[i].relative; }
};

// Writes one planned output: enters its directory by handles from the destination (making the
// levels that are missing when `makeLevels`), then copies the member into it.
Status WriteOutput(const PlannedRun& run, size_t i, DestinationWalk& walk, bool makeLevels,
                   WhenExisting existing, MemoryBlock& buffer, ProgressMeter* progress) {
  const char* relative = run.Relative(i);
  DirectoryHandle directory = walk.Enter(relative, makeLevels);
  if (directory == kNoDirectory) return Status(ArchiveError::OutputFailed, FileLastError());
  const ExtractionWriter::Planned& output = run.outputs[i];
  return CopyMember(run.source, output.dataOffset, output.storedSize, directory, OwnName(relative),
                    existing, buffer, progress);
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
  Pool(const PlannedRun& run, unsigned char* done, const DestinationWalk& destination)
      : run_(run), done_(done), destination_(destination) {}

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
        while (next_ < run_.count && done_[next_] != kPending) ++next_;
        if (next_ == run_.count) return;
        first = next_;
        end = first;
        uint64_t bytes = 0;
        while (end < run_.count && end - first < kJobOutputs && bytes < kJobBytes &&
               SameDirectory(run_.Relative(first), run_.Relative(end))) {
          bytes += run_.outputs[end].storedSize;
          ++end;
        }
        next_ = end;
      }
      for (size_t i = first; i < end; ++i) {
        if (done_[i] != kPending) continue;  // its directory could not be made
        Status& outcome = run_.outputs[i].outcome;
        // The directory was made in order before the workers began; it is entered again by
        // handles from the destination, so a level swapped meanwhile is refused here.
        outcome = WriteOutput(run_, i, walk, false, WhenExisting::Fail, buffer, nullptr);
        left[i - first] = !run_.keepExisting && outcome.error() == ArchiveError::OutputFailed &&
                          outcome.fileError() == FileError::Exists;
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
  const PlannedRun& run_;
  unsigned char* done_;  // written under lock_
  const DestinationWalk& destination_;
  size_t next_ = 0;  // the first output that no job has taken
  std::mutex lock_;
  std::condition_variable changed_;
};

// Writes the outputs. With one worker, in the calling thread and in order: each output's
// directories are made and entered, then its file is written, and `progress` hears of the
// copies. With more, the calling thread first makes every output's directories in order, then
// that many threads write the files, a run of outputs in one directory at a time (whole
// directories, or single members when they are large); they read the archive only at positions
// and touch no ArchiveFile. Either way `finished` is called in the calling thread for every
// output in order, once its outcome is known. An output where a file lies already is replaced
// by a new file, never written into (unless keepExisting); with several workers these
// replacements are made by the calling thread after the new files.
void WriteRun(const PlannedRun& run, DestinationWalk& walk, unsigned workers,
              ProgressMeter* progress, Extraction::Finished finished, void* context) {
  if (workers > kMaxWorkers) workers = kMaxWorkers;
  if (workers > run.count) workers = static_cast<unsigned>(run.count);
  MemoryBlock done;
  if (workers > 1 && !done.Take(run.count)) workers = 1;  // zero-filled: nothing done yet
  if (workers <= 1) {
    MemoryBlock buffer;
    for (size_t i = 0; i < run.count; ++i) {
      Status& outcome = run.outputs[i].outcome;
      outcome = WriteOutput(run, i, walk, true,
                            run.keepExisting ? WhenExisting::Fail : WhenExisting::Replace, buffer,
                            progress);
      finished(context, i, outcome);
    }
    return;
  }
  // Every directory first, in order, as one thread would make them; an output whose directory
  // cannot be made is done with that.
  unsigned char* isDone = static_cast<unsigned char*>(done.data());
  for (size_t i = 0; i < run.count; ++i) {
    if (walk.Enter(run.Relative(i), true) != kNoDirectory) continue;
    run.outputs[i].outcome = Status(ArchiveError::OutputFailed, FileLastError());
    isDone[i] = kDone;
  }
  Pool pool(run, isDone, walk);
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
  for (size_t i = 0; i < run.count; ++i) {
    if (pool.Await(i)) {
      for (; joined < started; ++joined) threads[joined].join();
      run.outputs[i].outcome =
          WriteOutput(run, i, walk, false, WhenExisting::Replace, buffer, nullptr);
    }
    finished(context, i, run.outputs[i].outcome);
  }
  for (; joined < started; ++joined) threads[joined].join();
}

}  // namespace

// --- the writer ---

ExtractionWriter::ExtractionWriter(const ExtractionContext& with, const ExtractionOptions& options)
    : with_(with), options_(options) {
  // Taken once: every output is compared with it, and the archive stays open meanwhile.
  source_.handle = with.file.fileHandle;
  source_.stamped = source_.handle != kNoFile && FileStampOf(source_.handle, source_.stamp);
}

bool ExtractionWriter::SetDestination(const char* directory) {
  fits_ = TextCopyBounded(destination_, sizeof destination_, directory) &&
          (EndsWithPathSeparator(destination_) ||
           TextAppendBytesBounded(destination_, sizeof destination_, &kPathSeparator, 1));
  if (!fits_) destination_[0] = '\0';
  return fits_;
}

bool ExtractionWriter::MakeDestination() {
  if (!fits_) return with_.file.Fail(ArchiveError::PathTooLong);
  return MakeDirectoryLevels(destination_) || with_.file.FailFile(ArchiveError::OutputFailed);
}

bool ExtractionWriter::Ready() {
  if (!opened_ && !(opened_ = walk_.Open(destination_))) {
    return with_.file.FailFile(ArchiveError::OutputFailed);
  }
  return true;
}

bool ExtractionWriter::Extract(const char* prefix, const char* relative, bool makeLevels) {
  ArchiveFile& file = with_.file;
  ArchiveError problem = NameProblem(relative);
  if (problem != ArchiveError::None) return file.Fail(problem);
  // The whole output path, for the trace of a failure, and the member's name. Both are composed
  // and checked before any directory is made, so a member that is refused leaves nothing behind.
  char outputPath[kDiskPathCapacity];
  char name[kArchiveNameCapacity];
  if (!fits_ || !TextCopyBounded(outputPath, sizeof outputPath, destination_) ||
      !AppendDiskPath(outputPath, sizeof outputPath, relative) ||
      !TextCopyBounded(name, sizeof name, prefix) ||
      !TextAppendBounded(name, sizeof name, relative)) {
    return file.Fail(ArchiveError::PathTooLong);
  }
  ArchiveError claimed = claims_.Claim(relative, name, earlier_);
  if (claimed != ArchiveError::None) return file.Fail(claimed);
  if (!Ready()) return false;
  DirectoryHandle directory = walk_.Enter(relative, makeLevels);
  if (directory == kNoDirectory) return file.FailFile(ArchiveError::OutputFailed);
  return ExtractInto(directory, FileNameOf(relative), name, outputPath);
}

bool ExtractionWriter::ExtractInto(DirectoryHandle directory, const char* fileName,
                                   const char* name, const char* outputPath) {
  ArchiveFile& file = with_.file;
  EntryRecord entry;
  if (name == nullptr || FindEntry(file, with_.cursor, name, entry) == nullptr) {
    // The status is the lookup's: no archive, no entry of that name, or an unreadable index.
    if (name == nullptr) file.Fail(ArchiveError::NotFound);
    Trace("ExtractFile: Could not find file\n");
    return false;
  }
  Status copied = CopyMember(source_, entry.dataOffset, entry.storedSize, directory, fileName,
                             options_.keepExisting ? WhenExisting::Fail : WhenExisting::Replace,
                             with_.buffer, &file.progress);
  if (copied.error() == ArchiveError::OutputFailed) {
    Trace("Could not open write file %s\n", outputPath);
  }
  return copied.ok() ? file.Succeed() : file.Fail(copied);
}

Status ExtractionWriter::Plan(const char* relative, const char* name, uint32_t& size) {
  size = 0;
  EntryRecord entry;
  if (FindEntry(with_.file, with_.cursor, name, entry) == nullptr) return with_.file.status();
  size = entry.storedSize;
  ArchiveError problem = NameProblem(relative);
  if (problem != ArchiveError::None) return Status(problem);
  char path[kDiskPathCapacity];
  if (!fits_ || !TextCopyBounded(path, sizeof path, destination_) ||
      !AppendDiskPath(path, sizeof path, relative)) {
    return Status(ArchiveError::PathTooLong);
  }
  problem = claims_.Claim(relative, name, earlier_);
  if (problem != ArchiveError::None) return Status(problem);
  if (!Keep(relative, entry.dataOffset, entry.storedSize)) return Status(ArchiveError::NoMemory);
  return Status();
}

bool ExtractionWriter::Keep(const char* relative, uint32_t dataOffset, uint32_t storedSize) {
  // Both stores grow by doubling, so that a plan of tens of thousands of outputs is copied only
  // a few times.
  size_t length = TextLength(relative) + 1;
  if (textsUsed_ + length > texts_.size()) {
    size_t wanted = texts_.size() < 4096 ? 4096 : texts_.size() * 2;
    while (wanted < textsUsed_ + length) wanted *= 2;
    MemoryBlock larger;
    if (!larger.Take(wanted)) return false;
    if (textsUsed_ > 0) CopyBytes(larger.data(), texts_.data(), textsUsed_);
    texts_.Swap(larger);
  }
  if ((plannedCount_ + 1) * sizeof(Planned) > planned_.size()) {
    size_t wanted =
        planned_.size() < 64 * sizeof(Planned) ? 64 * sizeof(Planned) : planned_.size() * 2;
    MemoryBlock larger;
    if (!larger.Take(wanted)) return false;
    if (plannedCount_ > 0)
      CopyBytes(larger.data(), planned_.data(), plannedCount_ * sizeof(Planned));
    planned_.Swap(larger);
  }
  CopyBytes(static_cast<char*>(texts_.data()) + textsUsed_, relative, length);
  Planned* outputs = static_cast<Planned*>(planned_.data());
  new (&outputs[plannedCount_++])
      Planned{static_cast<uint32_t>(textsUsed_), dataOffset, storedSize, Status()};
  textsUsed_ += length;
  return true;
}

void ExtractionWriter::WritePlanned(Extraction::Finished finished, void* context) {
  if (plannedCount_ == 0) return;
  PlannedRun run{source_, options_.keepExisting, static_cast<Planned*>(planned_.data()),
                 static_cast<const char*>(texts_.data()), plannedCount_};
  if (!opened_ && !(opened_ = walk_.Open(destination_))) {
    Status failed(ArchiveError::OutputFailed, FileLastError());
    for (size_t i = 0; i < run.count; ++i) {
      run.outputs[i].outcome = failed;
      finished(context, i, failed);
    }
    return;
  }
  WriteRun(run, walk_, options_.workers, &with_.file.progress, finished, context);
}

bool ExtractionWriter::Item(const char* folderPrefix, const char* itemName) {
  // Levels that itemName holds are entered as they are, never made.
  return Extract(folderPrefix, itemName, false);
}

bool ExtractionWriter::Folder(const char* parentPrefix, const char* folderName) {
  ArchiveFile& file = with_.file;
  if (!file.IsOpen()) return file.Fail(ArchiveError::NoArchive);
  ArchiveError problem = NameProblem(folderName);
  if (problem != ArchiveError::None) return file.Fail(problem);
  // D, the folder's directory, and P, its archive path. Because P ends with "/", the prefix test
  // below takes whole components only: folder data holds data/x but not database/x or data.
  char folderDir[kDiskPathCapacity];
  char folderPath[kArchiveNameCapacity];
  if (!fits_ || !TextCopyBounded(folderDir, sizeof folderDir, destination_) ||
      !AppendDiskPath(folderDir, sizeof folderDir, folderName) ||
      !AppendDiskPath(folderDir, sizeof folderDir, "/") ||
      !TextCopyBounded(folderPath, sizeof folderPath, parentPrefix) ||
      !TextAppendBounded(folderPath, sizeof folderPath, folderName) ||
      !TextAppendBounded(folderPath, sizeof folderPath, "/")) {
    return file.Fail(ArchiveError::PathTooLong);
  }
  size_t folderPathLength = TextLength(folderPath);

  // The walk has its own cursor: each member is looked up by name, which restarts the Archive's
  // cursor, and the walk must still visit every entry once.
  EntryRecord entry;
  EntryWalk walk(file);
  while (walk.Next(entry)) {
    if (TextCompareN(folderPath, entry.name, folderPathLength) != 0) continue;
    // The destination is needed from the first member on: an empty folder needs none.
    if (!Ready()) return false;
    // Its output below the destination, as the claims compare outputs.
    char relative[kDiskPathCapacity + kArchiveNameCapacity];
    if (!TextCopyBounded(relative, sizeof relative, folderName) ||
        !TextAppendBounded(relative, sizeof relative, "/") ||
        !TextAppendBounded(relative, sizeof relative, entry.name + folderPathLength)) {
      return file.Fail(ArchiveError::PathTooLong);
    }
    if (!Extract(parentPrefix, relative, true)) return false;
  }
  // The walk ends at the last entry, or early at one that cannot be read; members after that
  // one were never reached, so the folder was not extracted.
  return !walk.Failed() && file.Succeed();
}

bool ExtractionWriter::All() {
  ArchiveFile& file = with_.file;
  Status first;
  bool complete = true;
  uint32_t visited = 0;
  EntryRecord entry;
  // Each member is looked up again by name, which restarts the Archive's cursor; the walk has
  // its own.
  EntryWalk walk(file);
  while (walk.Next(entry)) {
    ++visited;
    // A member whose output one before it was given (the same name twice, or names that the
    // file system does not tell apart) would overwrite that one: it fails instead.
    if (!Extract("", entry.name, true)) {
      Trace("Could not extract \"%s\"\n", entry.name);
      if (complete) first = file.status();
      complete = false;
    }
  }
  if (complete && walk.Failed()) first = walk.status();
  if (complete && visited == file.entryCount) return file.Succeed();
  return file.Fail(first);
}

// --- the extraction as callers see it ---

// The writer and the copy buffer of its calls one at a time.
struct Extraction::State {
  State(Archive& archive, const ExtractionOptions& options)
      : writer(ExtractionContext{FileOf(archive), archive.cursor, buffer}, options) {}
  MemoryBlock buffer;
  ExtractionWriter writer;
};

Extraction::Extraction(Archive& archive, const ExtractionOptions& options)
    : archive_(archive), state_(new (std::nothrow) State(archive, options)) {}

Extraction::~Extraction() { delete state_; }

bool Extraction::SetDestination(const char* directory) {
  if (state_ == nullptr) return FileOf(archive_).Fail(ArchiveError::NoMemory);
  return state_->writer.SetDestination(directory) ||
         FileOf(archive_).Fail(ArchiveError::PathTooLong);
}

bool Extraction::MakeDestination() {
  if (state_ == nullptr) return FileOf(archive_).Fail(ArchiveError::NoMemory);
  return state_->writer.MakeDestination() && FileOf(archive_).Succeed();
}

ArchiveError Extraction::NameProblem(const char* relative) const {
  return ExtractionWriter::NameProblem(relative);
}

bool Extraction::Item(const char* folderPrefix, const char* itemName) {
  if (state_ == nullptr) return FileOf(archive_).Fail(ArchiveError::NoMemory);
  return state_->writer.Item(folderPrefix, itemName);
}

bool Extraction::Folder(const char* parentPrefix, const char* folderName) {
  if (state_ == nullptr) return FileOf(archive_).Fail(ArchiveError::NoMemory);
  return state_->writer.Folder(parentPrefix, folderName);
}

Status Extraction::Plan(const char* relative, const char* name, uint32_t& size) {
  size = 0;
  return state_ != nullptr ? state_->writer.Plan(relative, name, size)
                           : Status(ArchiveError::NoMemory);
}

const char* Extraction::EarlierName() const {
  return state_ != nullptr ? state_->writer.earlier() : nullptr;
}

void Extraction::Write(Finished finished, void* context) {
  if (state_ != nullptr) state_->writer.WritePlanned(finished, context);
}

// --- the Archive's extraction calls, each one extraction of its own ---

bool ExtractFile(const ExtractionContext& with, const char* outputPath, const char* archiveName) {
  // The output's directory is the caller's choice, opened as its path reads; the output's name
  // is its own, not a member path below a destination.
  const char* name = FileNameOf(outputPath);
  char directoryPath[kDiskPathCapacity] = ".";
  if (name != outputPath) {
    directoryPath[0] = '\0';
    if (!TextAppendBytesBounded(directoryPath, sizeof directoryPath, outputPath,
                                static_cast<size_t>(name - outputPath))) {
      return with.file.Fail(ArchiveError::PathTooLong);
    }
  }
  ExtractionWriter writer(with, ExtractionOptions());
  if (!writer.SetDestination(directoryPath)) return with.file.Fail(ArchiveError::PathTooLong);
  if (!writer.Ready()) {
    Trace("Could not open write file %s\n", outputPath);
    return false;
  }
  return writer.ExtractInto(writer.Destination(), name, archiveName, outputPath);
}

bool ExtractItem(const ExtractionContext& with, const char* destination, const char* folderPrefix,
                 const char* itemName) {
  ExtractionWriter writer(with, ExtractionOptions());
  writer.SetDestination(destination);  // one that does not fit fails as the item's path would
  return writer.Item(folderPrefix, itemName);
}

bool ExtractFolder(const ExtractionContext& with, const char* destination, const char* parentPrefix,
                   const char* folderName) {
  ExtractionWriter writer(with, ExtractionOptions());
  writer.SetDestination(destination);  // one that does not fit fails as the folder's path would
  return writer.Folder(parentPrefix, folderName);
}

bool ExtractAll(const ExtractionContext& with, const char* destination) {
  ExtractionWriter writer(with, ExtractionOptions());
  writer.SetDestination(destination);  // a destination that does not fit fails each member
  return writer.All();
}
