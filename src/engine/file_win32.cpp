// File primitives on Windows: CreateFileA with read-only sharing, synchronous ReadFile and
// WriteFile, SetFilePointer with a signed 32-bit distance, SetEndOfFile.
#include <windows.h>

#include "engine/file.h"

namespace {

FileError ErrorFromLastError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return FileError::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return FileError::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FileError::InUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FileError::DiskFull;
    case ERROR_FILE_TOO_LARGE: return FileError::TooLarge;
    default: return FileError::Other;
  }
}

void RecordLastError() { FileSetLastError(ErrorFromLastError(GetLastError())); }

HANDLE Native(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Symbolic links and junctions are the reparse points that lead elsewhere; others (cloud-file
// placeholders, deduplicated files) are ordinary files and folders to the user.
bool IsRedirectingReparsePoint(const WIN32_FIND_DATAA& found) {
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

uint32_t CurrentPosition(HANDLE handle) {
  DWORD at = SetFilePointer(handle, 0, nullptr, FILE_CURRENT);
  return at == INVALID_SET_FILE_POINTER ? 0 : at;
}

}  // namespace

FileHandle FileOpen(const char* path, unsigned access, FileCreation creation) {
  DWORD desired = 0;
  if (access & kFileRead) desired |= GENERIC_READ;
  if (access & kFileWrite) desired |= GENERIC_WRITE;
  DWORD disposition = creation == FileCreation::CreateAlways ? CREATE_ALWAYS : OPEN_EXISTING;
  // CreateFileA follows links. The test before it leaves a moment in which a link could be put
  // in place; it keeps out the links that lie in a destination already, which is what matters.
  if (creation == FileCreation::CreateAlways && PathIsLink(path)) {
    FileSetLastError(FileError::IsLink);
    return kNoFile;
  }
  HANDLE handle = CreateFileA(path, desired, FILE_SHARE_READ, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    RecordLastError();
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(handle);
}

bool FileClose(FileHandle file) {
  if (file == kNoFile) return false;
  if (!CloseHandle(Native(file))) {
    RecordLastError();
    return false;
  }
  if (const FileHooks* hooks = ActiveFileHooks(); hooks && hooks->afterClose) {
    if (!hooks->afterClose(file)) {
      FileSetLastError(FileError::Other);
      return false;
    }
  }
  return true;
}

uint32_t FileRead(FileHandle file, void* buffer, uint32_t n) {
  if (const FileHooks* hooks = ActiveFileHooks(); hooks && hooks->beforeRead) {
    n = hooks->beforeRead(file, n);
    if (n == 0) {
      FileSetLastError(FileError::Other);
      return 0;
    }
  }
  uint32_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < n) {
    DWORD got = 0;
    if (!ReadFile(Native(file), out + done, n - done, &got, nullptr)) {
      RecordLastError();
      return done;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

uint32_t FileWrite(FileHandle file, const void* buffer, uint32_t n) {
  uint32_t allowed = n;
  if (const FileHooks* hooks = ActiveFileHooks(); hooks && hooks->beforeWrite) {
    allowed = hooks->beforeWrite(file, CurrentPosition(Native(file)), buffer, n);
  }
  uint32_t done = 0;
  const char* in = static_cast<const char*>(buffer);
  while (done < allowed) {
    DWORD put = 0;
    if (!WriteFile(Native(file), in + done, allowed - done, &put, nullptr)) {
      RecordLastError();
      return done;
    }
    if (put == 0) break;
    done += put;
  }
  if (done < n && done == allowed) FileSetLastError(FileError::DiskFull);
  return done;
}

uint32_t FileSize(FileHandle file) {
  SetLastError(NO_ERROR);
  DWORD high = 0;
  DWORD end = SetFilePointer(Native(file), 0, reinterpret_cast<LONG*>(&high), FILE_END);
  bool failed = end == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR;
  if (failed) RecordLastError();
  DWORD start = SetFilePointer(Native(file), 0, nullptr, FILE_BEGIN);
  if (failed || start != 0) {
    if (!failed) RecordLastError();
    return kFileSizeError;
  }
  if (high != 0 || end == 0xFFFFFFFFu) {
    FileSetLastError(FileError::TooLarge);
    return kFileSizeError;
  }
  return end;
}

bool FileSeek(FileHandle file, uint32_t position) {
  if (position > kMaxFilePosition) {
    FileSetLastError(FileError::TooLarge);
    return false;
  }
  DWORD at = SetFilePointer(Native(file), static_cast<LONG>(position), nullptr, FILE_BEGIN);
  if (at == INVALID_SET_FILE_POINTER) {
    RecordLastError();
    return false;
  }
  return at == position;
}

bool FileTruncateHere(FileHandle file) {
  if (const FileHooks* hooks = ActiveFileHooks(); hooks && hooks->beforeTruncate) {
    if (!hooks->beforeTruncate(file, CurrentPosition(Native(file)))) {
      FileSetLastError(FileError::Other);
      return false;
    }
  }
  if (!SetEndOfFile(Native(file))) {
    RecordLastError();
    return false;
  }
  return true;
}

bool FileFlush(FileHandle file) {
  if (const FileHooks* hooks = ActiveFileHooks(); hooks && hooks->beforeFlush) {
    if (!hooks->beforeFlush(file)) {
      FileSetLastError(FileError::Other);
      return false;
    }
  }
  if (!FlushFileBuffers(Native(file))) {
    RecordLastError();
    return false;
  }
  return true;
}

bool FileFreeSpace(FileHandle file, uint64_t& bytes) {
  // GetDiskFreeSpaceExA wants a directory on the volume; the handle's own path gives it. The
  // call that names a handle's path exists from Vista on and is looked up at run time, so that
  // the program still starts where it is missing; there the writes report a full disk instead.
  using FinalPathName = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
  static const FinalPathName finalPathName =
      reinterpret_cast<FinalPathName>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
  if (finalPathName == nullptr) return false;
  char path[MAX_PATH + 1];
  DWORD length = finalPathName(Native(file), path, sizeof path, 0 /* FILE_NAME_NORMALIZED */);
  if (length == 0 || length >= sizeof path) {
    RecordLastError();
    return false;
  }
  // "\\?\C:\dir\a.rfa" or "\\?\UNC\server\share\a.rfa": the directory, without the prefix
  // that only the wide-character calls are sure to take.
  const char* directory = path;
  if (length > 8 && path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\') {
    if (path[4] == 'U' && path[5] == 'N' && path[6] == 'C' && path[7] == '\\') {
      path[6] = '\\';
      directory = path + 6;
    } else {
      directory = path + 4;
    }
  }
  char* lastSeparator = nullptr;
  for (char* p = path; *p != '\0'; ++p) {
    if (*p == '\\') lastSeparator = p;
  }
  if (lastSeparator == nullptr) return false;
  lastSeparator[1] = '\0';
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(directory, &available, nullptr, nullptr)) {
    RecordLastError();
    return false;
  }
  bytes = available.QuadPart;
  if (const FileHooks* hooks = ActiveFileHooks(); hooks && hooks->afterFreeSpace) {
    bytes = hooks->afterFreeSpace(file, bytes);
  }
  return true;
}

bool MakeDirectory(const char* path) {
  if (!CreateDirectoryA(path, nullptr)) {
    RecordLastError();
    return false;
  }
  return true;
}

bool PathIsLink(const char* path) {
  // FindFirstFileA reports the entry itself, not what it points to, and with it the reparse tag;
  // it takes no trailing separator and treats "*" and "?" as patterns, which no real file name
  // holds, so such a path is left to the call that will fail on it.
  char level[MAX_PATH + 1];
  size_t length = 0;
  while (path[length] != '\0') {
    if (path[length] == '*' || path[length] == '?' || length >= MAX_PATH) return false;
    level[length] = path[length];
    ++length;
  }
  level[length] = '\0';
  while (length > 1 && (level[length - 1] == '\\' || level[length - 1] == '/') &&
         level[length - 2] != ':') {
    level[--length] = '\0';
  }
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(level, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return IsRedirectingReparsePoint(found);
}
