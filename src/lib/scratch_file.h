// A file of the caller's bytes in the system's temporary folder, for the engine's inserts, which
// read their sources from disk. It is removed when the ScratchFile goes.
#ifndef PELLMOR_LIB_SCRATCH_FILE_H
#define PELLMOR_LIB_SCRATCH_FILE_H

#include <cstdint>
#include <string>

#include "pellmor/status.h"

class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Makes the file and writes `size` bytes; SourceFailed with the reason when it cannot.
  Status Write(const void* data, uint64_t size);
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

#endif
