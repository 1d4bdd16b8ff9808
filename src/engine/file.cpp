// The parts of the file primitives that both back ends share: the last error and the test hooks.
#include "engine/file.h"

namespace {
thread_local FileError lastError = FileError::None;
const FileHooks* hooks = nullptr;
}  // namespace

FileError FileLastError() { return lastError; }
void FileSetLastError(FileError error) { lastError = error; }

const char* FileErrorText(FileError error) {
  switch (error) {
    case FileError::None: return "no error";
    case FileError::NotFound: return "no such file or directory";
    case FileError::AccessDenied: return "permission denied";
    case FileError::InUse: return "file is in use";
    case FileError::DiskFull: return "disk full";
    case FileError::TooLarge: return "file too large";
    case FileError::IsLink: return "refusing to write through a symbolic link";
    case FileError::Other: break;
  }
  return "input/output error";
}

void SetFileHooks(const FileHooks* newHooks) { hooks = newHooks; }
const FileHooks* ActiveFileHooks() { return hooks; }
