// A disk that fills up part-way through an operation: each write takes what still fits and then
// nothing, however the writes are cut up. It stands above the wrappers of the file system table
// in place for as long as it lives.
#ifndef PELLMOR_TESTS_SUPPORT_FILLING_DISK_H
#define PELLMOR_TESTS_SUPPORT_FILLING_DISK_H

#include <cstdint>

#include "engine/file.h"
#include "engine/file_system.h"

class FillingDisk : public WriteLimiter {
 public:
  // Room for `bytes` more bytes, in whichever files they go.
  explicit FillingDisk(uint64_t bytes) : room_(bytes) {}
  // Room in `file` up to the position `end`; writes to other files are not limited.
  FillingDisk(FileHandle file, uint32_t end) : file_(file), end_(end) {}

 private:
  uint32_t Allowed(FileHandle file, uint32_t position, const void*, uint32_t n) override {
    if (file_ != kNoFile) {
      if (file != file_) return n;
      if (position >= end_) return 0;
      return end_ - position < n ? end_ - position : n;
    }
    uint32_t allowed = room_ < n ? static_cast<uint32_t>(room_) : n;
    room_ -= allowed;
    return allowed;
  }

  uint64_t room_ = 0;
  FileHandle file_ = kNoFile;
  uint32_t end_ = 0;
};

#endif
