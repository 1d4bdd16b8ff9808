// Fault injection through the file primitives' test hooks: short reads and writes, failed
// writes from the k-th call on (a full disk), failed truncation, flushes and closes, and the free
// space that the volume reports. One injector at a time; its hooks go outside any in place (a
// CrashRecorder records what the injector lets through) and are removed when it goes out of
// scope.
#ifndef PELLMOR_TESTS_SUPPORT_FAULT_INJECTOR_H
#define PELLMOR_TESTS_SUPPORT_FAULT_INJECTOR_H

#include <cstdint>

#include "engine/file.h"

class FaultInjector {
 public:
  FaultInjector();
  ~FaultInjector();
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  // Only this handle is affected (default: every handle).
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
  // Every close still releases its handle but reports a failure.
  void FailClose();
  // The volume reports this many free bytes.
  void FreeSpace(uint64_t bytes);

  int Writes() const;
  int Reads() const;
  int Truncates() const;
  int Flushes() const;

 private:
  ScopedFileHooks hooks_;
};

#endif
