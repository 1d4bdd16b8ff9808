// Fault injection through the file primitives' test seam: a wrapper of the file system table
// (engine/file_system.h) that shortens reads and writes, fails writes from the k-th call on (a full
// disk), fails truncation, flushes and closes, changes the free space that the volume reports, and
// fails any call of a kind (opens, directory opens, replacements, removals, ...) with the
// FileError it is given. One injector at a time; it goes above the wrappers in place (a
// CrashRecorder records what the injector lets through) and leaves when it goes out of scope.
#ifndef PELLMOR_TESTS_SUPPORT_FAULT_INJECTOR_H
#define PELLMOR_TESTS_SUPPORT_FAULT_INJECTOR_H

#include <cstdint>

#include "engine/file.h"
#include "engine/file_system.h"

// The kinds of call that FaultInjector::FailCalls fails. A kind counts its calls on every handle,
// OnlyFile or not: most of them name a path rather than a handle.
enum class FileCall {
  Close,           // FileClose: the handle is released all the same
  Open,            // FileOpen
  OpenIn,          // FileOpenIn
  DirectoryOpen,   // DirectoryOpen, from a path or within a directory
  DirectoryClose,  // the directory is released all the same
  MakeDirectory,
  Replace,    // FileReplace
  PlaceNew,   // FilePlaceNew
  ReplaceIn,  // FileReplaceIn
  Remove,     // FileRemove
  RemoveIn,   // FileRemoveIn
  PathInfo,   // PathInfoOf
  InfoIn,     // PathInfoIn
  ListDirectory,
  ListIn,      // ListDirectoryIn
  IsReadable,  // PathIsReadable
  Stamp,       // FileStampOf
  Size,        // FileSize
  Seek,        // FileSeek
  Count
};

class FaultInjector : public WriteLimiter {
 public:
  FaultInjector();
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  // Only this handle is affected by the faults of reads, writes, truncation, flushes, closes and
  // free space (default: every handle).
  void OnlyFile(FileHandle file);
  // Write call number k (0-based, counted from now) moves only `bytes` bytes; every later write
  // moves nothing when `thenFull` is set.
  void ShortWriteAt(int k, uint32_t bytes, bool thenFull = true);
  // Every write from call k on moves nothing.
  void FailWritesFrom(int k);
  // Read call k delivers only `bytes` bytes (0: fails).
  void ShortReadAt(int k, uint32_t bytes);
  void FailTruncate();
  void FailFlush();
  // Flush call k (0-based, counted from now) fails, and so does every write and flush after it:
  // a disk that stopped, keeping what it had taken.
  void StopAtFlush(int k);
  // Every close still releases its handle but reports a failure.
  void FailClose();
  // The volume reports this many free bytes.
  void FreeSpace(uint64_t bytes);
  // Call number k (0-based, counted from now) of this kind and the `count` after it (every later
  // one by default) fail with `error`; but for a close, which releases its handle all the same, a
  // failed call reaches nothing below, and no handle or directory is made.
  static constexpr int kEveryLater = -1;
  void FailCalls(FileCall call, FileError error, int k = 0, int count = kEveryLater);

  int Writes() const { return writes_; }
  int Reads() const { return reads_; }
  int Truncates() const { return truncates_; }
  int Flushes() const { return flushes_; }
  // Calls of this kind so far, failed ones included.
  int Calls(FileCall call) const { return calls_[static_cast<int>(call)].made; }

  FileHandle open(const char* path, unsigned access, FileCreation creation) override;
  bool close(FileHandle file) override;
  uint32_t read(FileHandle file, void* buffer, uint32_t n) override;
  uint32_t size(FileHandle file) override;
  bool seek(FileHandle file, uint32_t position) override;
  bool truncateHere(FileHandle file) override;
  bool flush(FileHandle file) override;
  bool freeSpace(FileHandle file, uint64_t& bytes) override;
  bool makeDirectory(const char* path) override;
  bool pathInfo(const char* path, bool followLinks, PathInfo& info) override;
  bool listDirectory(const char* path, DirectoryVisit visit, void* context) override;
  bool replace(const char* from, const char* to) override;
  bool placeNew(const char* from, const char* to) override;
  bool remove(const char* path) override;
  bool isReadable(const char* path) override;
  bool stamp(FileHandle file, FileStamp& stamp) override;
  uint32_t readAt(FileHandle file, uint32_t position, void* buffer, uint32_t n) override;
  // The file that OnlyFile names is read through that handle alone, so that its faults reach
  // every read of it.
  FileHandle reader(FileHandle file) override {
    return only_ != kNoFile && only_ == file ? kNoFile : WriteLimiter::reader(file);
  }
  DirectoryHandle directoryOpen(DirectoryHandle parent, const char* name, bool create) override;
  FileHandle openIn(DirectoryHandle directory, const char* name, unsigned access,
                    FileCreation creation) override;
  bool infoIn(DirectoryHandle directory, const char* name, PathInfo& info) override;
  bool listIn(DirectoryHandle directory, DirectoryVisit visit, void* context) override;
  bool replaceIn(DirectoryHandle directory, const char* from, const char* to) override;
  bool removeIn(DirectoryHandle directory, const char* name) override;
  bool directoryClose(DirectoryHandle directory) override;

 private:
  bool Applies(FileHandle file) const { return only_ == kNoFile || only_ == file; }
  // How many of the n bytes a read or write may move; 0 fails it.
  uint32_t AllowedRead(FileHandle file, uint32_t n);
  uint32_t Allowed(FileHandle file, uint32_t position, const void* data, uint32_t n) override;
  // Counts a call of this kind; false, with the planned error set, when it is to fail.
  bool Passes(FileCall call);

  struct CallPlan {
    int made = 0;
    int failFrom = -1;
    int failUntil = -1;  // the first call after them that passes again; -1: none
    FileError error = FileError::None;
  };

  FileHandle only_ = kNoFile;
  int shortWriteAt_ = -1;
  uint32_t shortWriteBytes_ = 0;
  bool fullAfterShort_ = true;
  int failWritesFrom_ = -1;
  int shortReadAt_ = -1;
  uint32_t shortReadBytes_ = 0;
  bool failTruncate_ = false;
  bool failFlush_ = false;
  int stopAtFlush_ = -1;
  bool failClose_ = false;
  int64_t freeSpace_ = -1;  // -1: the volume's own answer
  int writes_ = 0;
  int reads_ = 0;
  int truncates_ = 0;
  int flushes_ = 0;
  CallPlan calls_[static_cast<int>(FileCall::Count)];
};

#endif
