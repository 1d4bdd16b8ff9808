// Crash simulation for archive edits: a recorder that sees every write, flush and truncation of
// one file through the file system table (a wrapper of it), the states that a crash at any point
// could leave of that file, and a checker that reads such a state the way the engine and rfa verify
// do.
//
// The crash model. An operation is interrupted between any two of its recorded file operations.
//  - Process killed: what the program had written is in the operating system's cache and reaches
//    the file, so the file holds exactly a prefix of the record.
//  - Power lost: everything up to the last completed flush is on the disk. Each operation after
//    it may be on the disk, missing, or torn. The disk writes whole sectors of 512 bytes, each of
//    which either reached it or did not: a write that lies within one sector is atomic (the
//    header, at most 136 bytes at offset 0, always is), a longer one may keep any of its sectors.
// For every prefix the states are: the prefix itself; and, when operations follow the prefix's
// last flush, all of them lost, each one lost on its own, each one alone reaching the disk, and
// each write that spans a sector boundary torn at its first, middle and last boundary, keeping
// either the sectors before the tear or those after it. That is every way in which one
// unflushed operation can differ from the others, which a design whose order rests on flushes
// must survive; the exhaustive set of subsets would grow as 2^n.
#ifndef PELLMOR_TESTS_SUPPORT_CRASH_REPLAY_H
#define PELLMOR_TESTS_SUPPORT_CRASH_REPLAY_H

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/file.h"
#include "engine/file_system.h"

constexpr uint32_t kSectorSize = 512;

struct FileOperation {
  enum class Kind { Write, Flush, Truncate };
  Kind kind;
  uint32_t position;  // where a write starts; the new length for a truncation
  std::string bytes;  // what a write puts there
};

// Records the operations on one handle from construction on; every call goes through unchanged.
// It sits right above the back end, so that with a FaultInjector the record holds what the
// injector lets through, whichever of the two was made first.
class CrashRecorder : public WriteLimiter {
 public:
  explicit CrashRecorder(FileHandle file);
  CrashRecorder(const CrashRecorder&) = delete;
  CrashRecorder& operator=(const CrashRecorder&) = delete;

  const std::vector<FileOperation>& Operations() const { return operations_; }
  int Flushes() const { return flushes_; }
  // Write number k (0-based, counted from construction) moves nothing and is not recorded, as a
  // write that fails does; the record then holds what the edit does about the failure.
  void FailWrite(int k) { failAt_ = k; }

  bool truncateHere(FileHandle file) override;
  bool flush(FileHandle file) override;

 private:
  // A write that goes on to the file is recorded.
  uint32_t Allowed(FileHandle file, uint32_t position, const void* data, uint32_t n) override;

  FileHandle file_;
  std::vector<FileOperation> operations_;
  int flushes_ = 0;
  int writes_ = 0;
  int failAt_ = -1;
};

// The file after the first `count` operations, applied to `image` as a file system would: a
// write past the end fills the distance with zero bytes, a truncation cuts or extends.
std::string ApplyOperations(std::string image, const std::vector<FileOperation>& operations,
                            size_t count);

struct CrashState {
  std::string label;  // which crash, for failure messages
  std::string bytes;
};

// Every state of the crash model above, for a file that held `before` when the recorded
// operations began.
std::vector<CrashState> CrashStates(const std::string& before,
                                    const std::vector<FileOperation>& operations);

// Every member's bytes by name, as the engine reads them.
using MemberContents = std::map<std::string, std::string>;

// Opens the archive file at `path`, runs the checks of rfa verify and reads every member's bytes
// through the Archive. Failure names the first thing that went wrong: the archive does not open,
// a check finds a problem, a member cannot be read.
::testing::AssertionResult ReadArchive(const std::string& path, MemberContents& members);

// Writes each crash state of the record to `scratchPath` and requires it to open, pass the checks
// and read as `before` or as `after`, whole: every member with its old bytes, or every member
// with its new ones. Also requires the whole record, replayed, to give `afterBytes` exactly, so
// that no write escaped the recorder.
::testing::AssertionResult EveryCrashReadsOldOrNew(const std::string& beforeBytes,
                                                   const std::string& afterBytes,
                                                   const std::vector<FileOperation>& operations,
                                                   const std::string& scratchPath);

#endif
