#include "lib/scratch_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

FileError ErrnoError(int error) {
  switch (error) {
    case ENOSPC: return FileError::DiskFull;
    case EACCES: return FileError::AccessDenied;
    case EROFS: return FileError::ReadOnly;
    case EFBIG: return FileError::TooLarge;
    default: return FileError::Other;
  }
}

}  // namespace

ScratchFile::~ScratchFile() {
  if (!path_.empty()) std::remove(path_.c_str());
}

Status ScratchFile::Write(const void* data, uint64_t size) {
  if (size >= 0x80000000u) return Status(ArchiveError::SourceFailed, FileError::TooLarge);
#if defined(_WIN32)
  char folder[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "pel", 0, name) == 0)
    return Status(ArchiveError::SourceFailed, FileError::Other);
  path_ = name;
  FILE* file = std::fopen(name, "wb");
#else
  const char* folder = std::getenv("TMPDIR");
  std::string pattern =
      std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") + "/pellmor-XXXXXX";
  int descriptor = mkstemp(&pattern[0]);
  if (descriptor < 0) return Status(ArchiveError::SourceFailed, ErrnoError(errno));
  path_ = pattern;
  FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) close(descriptor);
#endif
  if (file == nullptr) return Status(ArchiveError::SourceFailed, ErrnoError(errno));
  bool written = size == 0 || std::fwrite(data, 1, static_cast<size_t>(size), file) == size;
  int error = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) return Status(ArchiveError::SourceFailed, ErrnoError(error));
  return Status();
}
