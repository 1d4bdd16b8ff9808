// Extraction to disk: the one extraction writer and the calls of the Archive that feed it (one
// member into one file, one member of a folder, a whole folder, the whole archive), and the
// planned extraction written by one thread or a pool of them. Nothing here writes to the archive
// file.
#include "engine/extract.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "engine/archive_internals.h"
#include "engine/extraction_schedule.h"
#include "engine/extraction_writer.h"
#include "engine/member_copy.h"
#include "engine/names.h"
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
  // With takeOverStale, a temporary file that a stopped run left at the replacement's own name
  // is removed and the name taken (CreateBeside); without, it is passed by.
  bool Open(DirectoryHandle directory, const char* name, const ExtractionWriter::Source& archive,
            bool keepExisting, bool takeOverStale) {
    takeOverStale_ = takeOverStale;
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

  // A new file in the output's directory, under a name of its own. With takeOverStale_, a file of
  // such a name that a stopped or killed run left is removed and its name taken; one that another
  // run is writing is passed by.
  bool CreateBeside() {
    for (uint32_t attempt = 0; attempt < kTemporaryTries; ++attempt) {
      if (!TemporaryName(temporary_, sizeof temporary_, name_, TemporaryKind::Output, attempt)) {
        temporary_[0] = '\0';
        FileSetLastError(FileError::TooLarge);
        return false;
      }
      if (CreateHeld()) return true;
      if (FileLastError() != FileError::Exists) break;
      if (takeOverStale_ && RemoveStale() && CreateHeld()) return true;
    }
    temporary_[0] = '\0';
    return false;
  }

  // Makes the temporary file and holds it as an open of an existing file is held (a file made
  // new in a directory is not), which tells another run that it is being written. It must still
  // be the file just made: one that took its name meanwhile is not this run's to write.
  bool CreateHeld() {
    FileHandle made = FileOpenIn(directory_, temporary_, kFileWrite, FileCreation::CreateNew);
    if (made == kNoFile) return false;
    FileStamp madeStamp;
    bool known = FileStampOf(made, madeStamp);
    FileClose(made);
    handle_ = FileOpenIn(directory_, temporary_, kFileWrite, FileCreation::OpenExisting);
    FileStamp held;
    if (handle_ != kNoFile && known && FileStampOf(handle_, held) &&
        held.volume == madeStamp.volume && held.file == madeStamp.file) {
      return true;
    }
    if (handle_ != kNoFile) FileClose(handle_);
    handle_ = kNoFile;
    FileSetLastError(FileError::Exists);  // the next name, then
    return false;
  }

  // Removes the temporary file of this name when it is a regular file with bytes in it that no
  // other program holds: what a stopped run left. An empty one may be another run's between its
  // making and its holding.
  bool RemoveStale() {
    FileHandle stale = FileOpenIn(directory_, temporary_, kFileWrite, FileCreation::OpenExisting);
    if (stale == kNoFile) return false;
    bool left = FileSize(stale) != 0 && FileSize(stale) != kFileSizeError;
    FileClose(stale);
    return left && FileRemoveIn(directory_, temporary_);
  }

  DirectoryHandle directory_ = kNoDirectory;
  const char* name_ = nullptr;
  FileHandle handle_ = kNoFile;
  FileHandle claim_ = kNoFile;  // the old file, held while the new one is written
  bool created_ = false;        // a new file at the name, made by Open
  bool takeOverStale_ = false;
  char temporary_[kDiskPathCapacity + 16] = "";  // the new file's own name while it is written
};

// What a copy does where a file (or anything else) lies at its output already: replaces it by a
// new file, or fails with FileError::Exists, for keepExisting or to leave the replacement for
// later. ReplaceOverStale also takes over a temporary file of the replacement's that a stopped
// run left (OutputFile::Open).
enum class WhenExisting { Replace, ReplaceOverStale, Fail };

// The copy that every extraction makes: `storedSize` bytes at `dataOffset` of the archive, read
// at their positions, into the new file `fileName` of `directory`. Touches no ArchiveFile, so
// threads that share the archive's handle may copy at once; `progress` (nullptr for none) hears
// of the bytes, and `stop` (nullptr: `progress`) ends the copy once stopped: Cancelled, with
// nothing made (a copy under way removes its new file, a replacement leaves the old one).
Status CopyMember(const ExtractionWriter::Source& archive, uint32_t dataOffset, uint32_t storedSize,
                  DirectoryHandle directory, const char* fileName, WhenExisting existing,
                  MemoryBlock& buffer, ProgressMeter* progress,
                  const ProgressMeter* stop = nullptr) {
  if (stop == nullptr) stop = progress;
  if (stop != nullptr && stop->stopped()) return Status(ArchiveError::Cancelled);
  OutputFile out;
  if (!out.Open(directory, fileName, archive, existing == WhenExisting::Fail,
                existing == WhenExisting::ReplaceOverStale)) {
    return Status(ArchiveError::OutputFailed, FileLastError());
  }
  FileHandle output = out.handle();
  auto write = [output](const void* bytes, uint32_t n) { return FileWrite(output, bytes, n) == n; };
  Status copied = CopyMemberBytes(archive.handle, dataOffset, storedSize, buffer, SinkTo(write),
                                  progress, stop);
  // A close can be the first to report that written data did not reach the disk (a quota, a
  // network file system); the file would then look complete while it is not.
  if (!copied.ok()) {
    out.Abandon();
  } else if (!out.Finish()) {
    copied = Status(ArchiveError::OutputWriteFailed, FileLastError());
  }
  return copied;
}

constexpr unsigned kMaxWorkers = 64;

// What the writers of a planned extraction share: the outputs and their order, the index copy
// that the outputs' records refer to, the archive, and which directories could not be made.
// Once `stop` (the archive's meter) is stopped, every output not yet begun fails with Cancelled
// and touches nothing, on every thread.
struct PlannedRun {
  ExtractionSchedule& schedule;
  const IndexCache* copy;
  const ProgressMeter& stop;
  bool keepExisting;
  // Whether a replacement may take over a temporary file that a stopped run left: not when one
  // of the outputs bears such a name, which would then be taken for one.
  bool takeOverStale;
  const FileError* directoryFailure;  // for each directory: None when it was made
};

// The directory of a job, entered by handles from the destination; kNoDirectory with `failed`
// set to why not.
DirectoryHandle EnterDirectory(const PlannedRun& run, uint32_t directory, DestinationWalk& walk,
                               Status& failed) {
  FileError made = run.directoryFailure[directory];
  if (made != FileError::None) {
    failed = Status(ArchiveError::OutputFailed, made);
    return kNoDirectory;
  }
  DirectoryHandle handle = walk.Enter(run.schedule.DirectoryText(directory), false);
  if (handle == kNoDirectory) failed = Status(ArchiveError::OutputFailed, FileLastError());
  return handle;
}

// Writes one planned output into its directory, held open.
Status WriteOutput(const PlannedRun& run, const ExtractionWriter::Source& source, size_t output,
                   DirectoryHandle directory, WhenExisting existing, MemoryBlock& buffer,
                   ProgressMeter* progress) {
  if (run.stop.stopped()) return Status(ArchiveError::Cancelled);
  EntryRecord scratch;
  ExtractionSchedule::Member member;
  if (!run.schedule.MemberOf(output, run.copy, scratch, member)) {
    return Status(ArchiveError::NoMemory);
  }
  return CopyMember(source, member.dataOffset, member.storedSize, directory, member.name, existing,
                    buffer, progress, &run.stop);
}

// Writes the outputs of one job, each outcome told to `done(output, outcome)`.
template <typename Done>
void RunJob(const PlannedRun& run, const ExtractionWriter::Source& source,
            const ExtractionSchedule::Job& job, DestinationWalk& walk, WhenExisting existing,
            MemoryBlock& buffer, ProgressMeter* progress, Done done) {
  // Stopped: the directory may not have been made, and nothing of the job is begun.
  Status failed(ArchiveError::Cancelled);
  DirectoryHandle directory =
      run.stop.stopped() ? kNoDirectory : EnterDirectory(run, job.directory, walk, failed);
  const uint32_t* order = run.schedule.Order();
  for (uint32_t k = job.first; k < job.first + job.count; ++k) {
    done(order[k], directory == kNoDirectory
                       ? failed
                       : WriteOutput(run, source, order[k], directory, existing, buffer, progress));
  }
}

// An output's state in the pool.
enum : unsigned char { kPending, kDone, kLeft };

// The jobs shared out among workers, taken from a counter; each output's outcome goes into its
// record before its state says it is known, and the reporting thread is woken once a job. The
// workers only make new files: an output where something lies already is left for the calling
// thread, which replaces those one by one, in order, once every worker has finished. A
// replacement holds the old file open and writes a file of a name of its own beside it; neither
// may meet another output being written (two names of one file, or a member that bears that
// very name).
class Pool {
 public:
  Pool(const PlannedRun& run, std::atomic<unsigned char>* state, const DestinationWalk& destination,
       const ExtractionWriter::Source& source)
      : run_(run), state_(state), destination_(destination), source_(source) {}

  void Work() {
    DestinationWalk walk;
    walk.Share(destination_);
    MemoryBlock buffer;
    // Where the platform serves one positioned read of a handle at a time, the worker reads the
    // archive through a handle of its own.
    ExtractionWriter::Source source = source_;
    FileHandle reader = FileReaderOf(source_.handle);
    if (reader != kNoFile) source.handle = reader;
    const ExtractionSchedule::Job* jobs = run_.schedule.Jobs();
    auto done = [this](uint32_t output, const Status& outcome) {
      bool left = !run_.keepExisting && outcome.error() == ArchiveError::OutputFailed &&
                  outcome.fileError() == FileError::Exists;
      run_.schedule.SetOutcome(output, outcome);
      state_[output].store(left ? kLeft : kDone, std::memory_order_release);
    };
    for (size_t j;
         (j = next_.fetch_add(1, std::memory_order_relaxed)) < run_.schedule.jobCount();) {
      // The directories were made before the workers began; each is entered again by handles
      // from the destination, so a level swapped meanwhile is refused here.
      RunJob(run_, source, jobs[j], walk, WhenExisting::Fail, buffer, nullptr, done);
      // Taken once, so that the reporting thread, between its test and its wait, misses no wake.
      { std::lock_guard<std::mutex> hold(lock_); }
      changed_.notify_one();
    }
    FileClose(reader);
  }

  // Waits until output i is done or left; true when it was left for replacing.
  bool Await(size_t i) {
    if (state_[i].load(std::memory_order_acquire) == kPending) {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return state_[i].load(std::memory_order_acquire) != kPending; });
    }
    return state_[i].load(std::memory_order_acquire) == kLeft;
  }

 private:
  const PlannedRun& run_;
  std::atomic<unsigned char>* state_;
  const DestinationWalk& destination_;
  const ExtractionWriter::Source& source_;
  std::atomic<size_t> next_{0};  // the first job that no worker has taken
  std::mutex lock_;
  std::condition_variable changed_;
};

// Writes the outputs, directory by directory: every distinct directory is made once, then the
// jobs are written, each through one handle to its directory. With one worker the calling thread
// writes them and `progress` hears of the copies; with more, that many threads share the jobs out;
// they read the archive only at positions and touch no ArchiveFile. Either way `finished` is called
// in the calling thread for every output in the order of the plan, once its outcome is known. An
// output where a file lies already is replaced by a new file, never written into (unless
// keepExisting); with several workers these replacements are made by the calling thread after the
// new files.
void WriteRun(const PlannedRun& run, const ExtractionWriter::Source& source, DestinationWalk& walk,
              unsigned workers, ProgressMeter* progress, Extraction::Finished finished,
              void* context) {
  ExtractionSchedule& schedule = run.schedule;
  const size_t count = schedule.count();
  for (size_t i = 0; i < count; ++i) schedule.SetPending(i);
  const WhenExisting replace =
      run.takeOverStale ? WhenExisting::ReplaceOverStale : WhenExisting::Replace;
  const WhenExisting existing = run.keepExisting ? WhenExisting::Fail : replace;
  MemoryBlock buffer;
  size_t reported = 0;
  auto reportKnown = [&] {
    for (; reported < count && !schedule.Pending(reported); ++reported) {
      finished(context, reported, schedule.Outcome(reported));
    }
  };
  if (workers > kMaxWorkers) workers = kMaxWorkers;
  if (workers > schedule.jobCount()) workers = static_cast<unsigned>(schedule.jobCount());
  std::unique_ptr<std::atomic<unsigned char>[]> state;
  if (workers > 1) state.reset(new (std::nothrow) std::atomic<unsigned char>[count]());
  if (state == nullptr) {
    auto done = [&](uint32_t output, const Status& outcome) {
      schedule.SetOutcome(output, outcome);
    };
    for (size_t j = 0; j < schedule.jobCount(); ++j) {
      RunJob(run, source, schedule.Jobs()[j], walk, existing, buffer, progress, done);
      reportKnown();
    }
    return;
  }
  Pool pool(run, state.get(), walk, source);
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
  for (size_t i = 0; i < count; ++i) {
    if (pool.Await(i)) {
      for (; joined < started; ++joined) threads[joined].join();
      Status failed;
      DirectoryHandle directory = EnterDirectory(run, schedule.DirectoryOf(i), walk, failed);
      schedule.SetOutcome(i, directory == kNoDirectory ? failed
                                                       : WriteOutput(run, source, i, directory,
                                                                     replace, buffer, nullptr));
    }
    finished(context, i, schedule.Outcome(i));
  }
  for (; joined < started; ++joined) threads[joined].join();
}

// Makes every directory of the outputs once, in the order in which the plan first names them (so
// that of two names that the file system takes for one directory, the plan's first makes it), as
// `walk` enters them; notes in `failure` why a directory could not be made. Once `stop` is
// stopped, none is made: the outputs will not be written.
void MakeDirectories(const ExtractionSchedule& schedule, DestinationWalk& walk,
                     const ProgressMeter& stop, FileError* failure) {
  for (uint32_t d = 0; d < schedule.directoryCount() && !stop.stopped(); ++d) {
    if (walk.Enter(schedule.DirectoryText(d), true) != kNoDirectory) continue;
    FileError reason = FileLastError();
    failure[d] = reason != FileError::None ? reason : FileError::Other;
  }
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
  // A member's own name follows its last "/": a name within the directory, never a disk path.
  const char* slash = FindLastChar(relative, '/');
  return ExtractInto(directory, slash != nullptr ? slash + 1 : relative, name, outputPath);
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
  // The lookup leaves the cursor right after the entry it found.
  uint32_t number = with_.cursor.entriesRead - 1;
  IndexCache* copy = with_.file.IndexCopy();
  bool inCopy = copy != nullptr && number < copy->Readable();
  if (!schedule_.Add(relative, entry, number, inCopy)) return Status(ArchiveError::NoMemory);
  plansTemporaryName_ = plansTemporaryName_ || IsOutputTemporaryName(FileNameOf(relative));
  return Status();
}

void ExtractionWriter::WritePlanned(Extraction::Finished finished, void* context) {
  const size_t count = schedule_.count();
  if (count == 0) return;
  auto failEvery = [&](const Status& failed) {
    for (size_t i = 0; i < count; ++i) finished(context, i, failed);
  };
  if (!opened_ && !(opened_ = walk_.Open(destination_))) {
    return failEvery(Status(ArchiveError::OutputFailed, FileLastError()));
  }
  // The records name their members by their entries in the index copy, which the lookups of the
  // plan made; it is asked for again, as it may have been read again since.
  const IndexCache* copy = with_.file.IndexCopy();
  MemoryBlock failures;  // FileError for each directory, zero-filled: None
  if (!schedule_.Arrange(options_.workers, copy) ||
      !failures.Take(sizeof(FileError) * schedule_.directoryCount())) {
    schedule_.Disarrange();
    return failEvery(Status(ArchiveError::NoMemory));
  }
  FileError* failure = static_cast<FileError*>(failures.data());
  MakeDirectories(schedule_, walk_, with_.file.progress, failure);
  PlannedRun run{schedule_, copy, with_.file.progress, options_.keepExisting, !plansTemporaryName_,
                 failure};
  writing_ = copy;
  WriteRun(run, source_, walk_, options_.workers, &with_.file.progress, finished, context);
  writing_ = nullptr;
  schedule_.Disarrange();
}

const char* ExtractionWriter::PlannedName(size_t index) {
  if (index >= schedule_.count()) return nullptr;
  const IndexCache* copy = writing_ != nullptr ? writing_ : with_.file.IndexCopy();
  return schedule_.NameOf(index, copy, named_);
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

const char* Extraction::PlannedName(size_t index) {
  return state_ != nullptr ? state_->writer.PlannedName(index) : nullptr;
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
  // Opened below its directory, the output's name is a name within a directory.
  std::string level;
  if (!PathLevelAsName(name, level)) return with.file.FailFile(ArchiveError::OutputFailed);
  ExtractionWriter writer(with, ExtractionOptions());
  if (!writer.SetDestination(directoryPath)) return with.file.Fail(ArchiveError::PathTooLong);
  if (!writer.Ready()) {
    Trace("Could not open write file %s\n", outputPath);
    return false;
  }
  return writer.ExtractInto(writer.Destination(), level.c_str(), archiveName, outputPath);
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
