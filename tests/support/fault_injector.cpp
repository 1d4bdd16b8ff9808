// Fault injection through the file system table: every call passes to the table below unless
// the plan fails or shortens it.
#include "support/fault_injector.h"

// Makes chosen file calls fail, or reads and writes come up short, while the rest go through to
// the table below. Tests set the plan first, and the overridden calls then count themselves and
// compare their number with it. Reads, writes, flushes and truncations are counted only for files
// that Applies accepts; the other plans go through Passes, which keeps one counter for each
// FileCall and sees no file handle.
FaultInjector::FaultInjector() : WriteLimiter(Place::Outermost) {}

void FaultInjector::OnlyFile(FileHandle file) { only_ = file; }

// k counts from now, not from construction: after 3 writes, k = 1 picks index 4, the second write
// still to come.
void FaultInjector::ShortWriteAt(int k, uint32_t bytes, bool thenFull) {
  shortWriteAt_ = writes_ + k;
  shortWriteBytes_ = bytes;
  fullAfterShort_ = thenFull;
}

void FaultInjector::FailWritesFrom(int k) { failWritesFrom_ = writes_ + k; }

void FaultInjector::ShortReadAt(int k, uint32_t bytes) {
  shortReadAt_ = reads_ + k;
  shortReadBytes_ = bytes;
}

void FaultInjector::FailTruncate() { failTruncate_ = true; }
void FaultInjector::FailFlush() { failFlush_ = true; }
void FaultInjector::StopAtFlush(int k) { stopAtFlush_ = flushes_ + k; }
void FaultInjector::FailClose() { failClose_ = true; }
void FaultInjector::FreeSpace(uint64_t bytes) { freeSpace_ = static_cast<int64_t>(bytes); }

// The window is half open. With 2 calls made, k = 1 and count = 2 it runs from 3 to 5, so one call
// passes, two fail and the next passes again. A new plan for the same call replaces the old window
// but keeps the count.
void FaultInjector::FailCalls(FileCall call, FileError error, int k, int count) {
  CallPlan& plan = calls_[static_cast<int>(call)];
  plan.failFrom = plan.made + k;
  plan.failUntil = count == kEveryLater ? -1 : plan.failFrom + count;
  plan.error = error;
}

uint32_t FaultInjector::AllowedRead(FileHandle file, uint32_t n) {
  if (!Applies(file)) return n;
  int k = reads_++;
  // A limit at or above the requested size changes nothing, and a limit of 0 becomes a device
  // error in read and readAt, which share this counter.
  if (k == shortReadAt_ && shortReadBytes_ < n) return shortReadBytes_;
  return n;
}

uint32_t FaultInjector::Allowed(FileHandle file, uint32_t, const void*, uint32_t n) {
  if (!Applies(file)) return n;
  int k = writes_++;
  // Tested before the short write, so a write that falls under both plans is refused whole.
  if (failWritesFrom_ >= 0 && k >= failWritesFrom_) return 0;
  if (k == shortWriteAt_) {
    // Models a disk that fills up: with a limit of 10 on write 0, a 64-byte write moves 10 bytes
    // and write 1 onwards move none.
    if (fullAfterShort_) failWritesFrom_ = k + 1;
    return shortWriteBytes_ < n ? shortWriteBytes_ : n;
  }
  return n;
}

bool FaultInjector::Passes(FileCall call) {
  CallPlan& plan = calls_[static_cast<int>(call)];
  // Counted even when no plan is set, so that FailCalls can place its window relative to the calls
  // already made.
  int k = plan.made++;
  if (plan.failFrom < 0 || k < plan.failFrom) return true;
  if (plan.failUntil >= 0 && k >= plan.failUntil) return true;
  // Set only on an injected failure; a call that passes leaves the error to the table below.
  FileSetLastError(plan.error);
  return false;
}

// A read refused whole is a failure of the device; one cut short is the end of the file.
uint32_t FaultInjector::read(FileHandle file, void* buffer, uint32_t n) {
  uint32_t allowed = AllowedRead(file, n);
  if (allowed == 0 && n > 0) {
    FileSetLastError(FileError::Other);
    return 0;
  }
  return Below().read(file, buffer, allowed);
}

uint32_t FaultInjector::readAt(FileHandle file, uint32_t position, void* buffer, uint32_t n) {
  uint32_t allowed = AllowedRead(file, n);
  if (allowed == 0 && n > 0) {
    FileSetLastError(FileError::Other);
    return 0;
  }
  return Below().readAt(file, position, buffer, allowed);
}

bool FaultInjector::truncateHere(FileHandle file) {
  if (!Applies(file)) return Below().truncateHere(file);
  // A truncation that is made to fail still counts, but never reaches the file, whose length stays
  // as it was.
  ++truncates_;
  return !failTruncate_ && Below().truncateHere(file);
}

bool FaultInjector::flush(FileHandle file) {
  if (!Applies(file)) return Below().flush(file);
  int k = flushes_++;
  if (stopAtFlush_ >= 0 && k >= stopAtFlush_) {
    // From this flush on, later writes are refused as well, so the file keeps what was written
    // before it. Truncations are not stopped by this plan.
    failWritesFrom_ = writes_;
    FileSetLastError(FileError::Other);
    return false;
  }
  return !failFlush_ && Below().flush(file);
}

// The handle is released below in every case; the failure is only reported.
bool FaultInjector::close(FileHandle file) {
  bool closed = Below().close(file);
  // Passes comes first so that the close is counted even when the one below failed.
  return Passes(FileCall::Close) && closed && !(failClose_ && Applies(file));
}

bool FaultInjector::freeSpace(FileHandle file, uint64_t& bytes) {
  // A real failure below is handed on; the plan only replaces the number in a successful answer.
  if (!Below().freeSpace(file, bytes)) return false;
  if (freeSpace_ >= 0 && Applies(file)) bytes = static_cast<uint64_t>(freeSpace_);
  return true;
}

bool FaultInjector::directoryClose(DirectoryHandle directory) {
  bool closed = Below().directoryClose(directory);
  return Passes(FileCall::DirectoryClose) && closed;
}

FileHandle FaultInjector::open(const char* path, unsigned access, FileCreation creation) {
  // A refused open never reaches the table below, so it creates or empties no file whatever the
  // creation mode asks for.
  return Passes(FileCall::Open) ? Below().open(path, access, creation) : kNoFile;
}

FileHandle FaultInjector::openIn(DirectoryHandle directory, const char* name, unsigned access,
                                 FileCreation creation) {
  return Passes(FileCall::OpenIn) ? Below().openIn(directory, name, access, creation) : kNoFile;
}

DirectoryHandle FaultInjector::directoryOpen(DirectoryHandle parent, const char* name,
                                             bool create) {
  return Passes(FileCall::DirectoryOpen) ? Below().directoryOpen(parent, name, create)
                                         : kNoDirectory;
}

bool FaultInjector::makeDirectory(const char* path) {
  return Passes(FileCall::MakeDirectory) && Below().makeDirectory(path);
}

bool FaultInjector::replace(const char* from, const char* to) {
  // The short circuit leaves both names as they were when the failure is injected, so a test can
  // check what the caller does with the file it meant to move.
  return Passes(FileCall::Replace) && Below().replace(from, to);
}

bool FaultInjector::placeNew(const char* from, const char* to) {
  return Passes(FileCall::PlaceNew) && Below().placeNew(from, to);
}

bool FaultInjector::replaceIn(DirectoryHandle directory, const char* from, const char* to) {
  return Passes(FileCall::ReplaceIn) && Below().replaceIn(directory, from, to);
}

bool FaultInjector::remove(const char* path) {
  return Passes(FileCall::Remove) && Below().remove(path);
}

bool FaultInjector::removeIn(DirectoryHandle directory, const char* name) {
  return Passes(FileCall::RemoveIn) && Below().removeIn(directory, name);
}

bool FaultInjector::pathInfo(const char* path, bool followLinks, PathInfo& info) {
  return Passes(FileCall::PathInfo) && Below().pathInfo(path, followLinks, info);
}

bool FaultInjector::infoIn(DirectoryHandle directory, const char* name, PathInfo& info) {
  return Passes(FileCall::InfoIn) && Below().infoIn(directory, name, info);
}

bool FaultInjector::listDirectory(const char* path, DirectoryVisit visit, void* context) {
  // When refused, the listing below is not started, so visit is not called from there; a failure
  // after some entries is not produced here.
  return Passes(FileCall::ListDirectory) && Below().listDirectory(path, visit, context);
}

bool FaultInjector::listIn(DirectoryHandle directory, DirectoryVisit visit, void* context) {
  return Passes(FileCall::ListIn) && Below().listIn(directory, visit, context);
}

bool FaultInjector::isReadable(const char* path) {
  return Passes(FileCall::IsReadable) && Below().isReadable(path);
}

bool FaultInjector::stamp(FileHandle file, FileStamp& stamp) {
  return Passes(FileCall::Stamp) && Below().stamp(file, stamp);
}

uint32_t FaultInjector::size(FileHandle file) {
  // Size has no bool to return, so the failure travels as the reserved value kFileSizeError.
  return Passes(FileCall::Size) ? Below().size(file) : kFileSizeError;
}

bool FaultInjector::seek(FileHandle file, uint32_t position) {
  // A refused seek leaves the file position where it was.
  return Passes(FileCall::Seek) && Below().seek(file, position);
}
