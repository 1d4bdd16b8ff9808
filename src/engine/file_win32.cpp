// File primitives on Windows: CreateFileA with read-only sharing, synchronous ReadFile and
// WriteFile, SetFilePointer with a signed 32-bit distance, SetEndOfFile. Names inside a directory
// held open go to NtCreateFile relative to that directory's handle (ntdll, which every Windows
// has): the kernel looks the one level up in the directory itself, so no path is resolved again.
#include <windows.h>
#include <winternl.h>

#include "engine/file_system.h"

namespace {

FileError ErrorFromLastError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return FileError::NotFound;
    case ERROR_ACCESS_DENIED: return FileError::AccessDenied;
    case ERROR_WRITE_PROTECT: return FileError::ReadOnly;
    case ERROR_CANT_RESOLVE_FILENAME: return FileError::LinkLoop;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FileError::InUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FileError::DiskFull;
    case ERROR_FILE_TOO_LARGE: return FileError::TooLarge;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return FileError::Exists;
    default: return FileError::Other;
  }
}

void RecordLastError() { FileSetLastError(ErrorFromLastError(GetLastError())); }

HANDLE Native(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// A level of a path is at most 255 bytes, and a code page's byte is at most one UTF-16 unit.
constexpr int kMaxLevelName = 256;

// Symbolic links and junctions are the reparse points that lead elsewhere; others (cloud-file
// placeholders, deduplicated files) are ordinary files and folders to the user.
bool IsRedirectingReparsePoint(const WIN32_FIND_DATAA& found) {
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

bool IsLink(const char* path);

FileHandle Open(const char* path, unsigned access, FileCreation creation) {
  DWORD desired = 0;
  if (access & kFileRead) desired |= GENERIC_READ;
  if (access & kFileWrite) desired |= GENERIC_WRITE;
  DWORD disposition = creation == FileCreation::CreateAlways ? CREATE_ALWAYS
                      : creation == FileCreation::CreateNew  ? CREATE_NEW
                                                             : OPEN_EXISTING;
  // CreateFileA follows links. The test before it leaves a moment in which a link could be put
  // in place; it keeps out the links that lie in a destination already, which is what matters.
  if (creation == FileCreation::CreateAlways && IsLink(path)) {
    FileSetLastError(FileError::IsLink);
    return kNoFile;
  }
  DWORD share = FILE_SHARE_READ;
  if (SharesWrites(access)) share |= FILE_SHARE_WRITE;
  HANDLE handle =
      CreateFileA(path, desired, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Opening a directory as a file is refused as access denied; say what is really there.
    DWORD attributes = GetFileAttributesA(path);
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      FileSetLastError(FileError::IsDirectory);
    } else {
      FileSetLastError(ErrorFromLastError(error));
    }
    return kNoFile;
  }
  // Device names ("NUL", "COM1", "CONIN$") and pipes open as well as files do; only a file on a
  // disk is an archive, a source or an output.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    FileSetLastError(FileError::NotRegular);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(handle);
}

bool Close(FileHandle file) {
  if (!CloseHandle(Native(file))) {
    RecordLastError();
    return false;
  }
  return true;
}

// Moves n bytes by repeated calls of `step`(done, moved), a ReadFile or WriteFile of what it can
// of the bytes from `done` on. Returns the bytes moved; fewer than n after a failure (recorded)
// or at the end of the file.
template <typename Step>
uint32_t Transfer(uint32_t n, Step step) {
  uint32_t done = 0;
  while (done < n) {
    DWORD moved = 0;
    if (!step(done, moved)) {
      // A read at an offset from the end of the file on: nothing more to read, no failure.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      RecordLastError();
      return done;
    }
    if (moved == 0) break;
    done += moved;
  }
  return done;
}

uint32_t Read(FileHandle file, void* buffer, uint32_t n) {
  char* out = static_cast<char*>(buffer);
  return Transfer(n, [&](uint32_t done, DWORD& moved) {
    return ReadFile(Native(file), out + done, n - done, &moved, nullptr);
  });
}

uint32_t Write(FileHandle file, const void* buffer, uint32_t n) {
  const char* in = static_cast<const char*>(buffer);
  return Transfer(n, [&](uint32_t done, DWORD& moved) {
    return WriteFile(Native(file), in + done, n - done, &moved, nullptr);
  });
}

// A synchronous handle reads and writes at the offset that an OVERLAPPED structure names, and
// waits for the transfer; the file pointer then stands after the bytes moved.
OVERLAPPED At(uint32_t position) {
  OVERLAPPED at = {};
  at.Offset = position;
  return at;
}

uint32_t ReadAt(FileHandle file, uint32_t position, void* buffer, uint32_t n) {
  char* out = static_cast<char*>(buffer);
  return Transfer(n, [&](uint32_t done, DWORD& moved) {
    OVERLAPPED at = At(position + done);
    return ReadFile(Native(file), out + done, n - done, &moved, &at);
  });
}

uint32_t WriteAt(FileHandle file, uint32_t position, const void* buffer, uint32_t n) {
  const char* in = static_cast<const char*>(buffer);
  return Transfer(n, [&](uint32_t done, DWORD& moved) {
    OVERLAPPED at = At(position + done);
    return WriteFile(Native(file), in + done, n - done, &moved, &at);
  });
}

bool Position(FileHandle file, uint32_t& position) {
  DWORD at = SetFilePointer(Native(file), 0, nullptr, FILE_CURRENT);
  if (at == INVALID_SET_FILE_POINTER) {
    RecordLastError();
    return false;
  }
  position = at;
  return true;
}

uint32_t Size(FileHandle file) {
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

bool Seek(FileHandle file, uint32_t position) {
  DWORD at = SetFilePointer(Native(file), static_cast<LONG>(position), nullptr, FILE_BEGIN);
  if (at == INVALID_SET_FILE_POINTER) {
    RecordLastError();
    return false;
  }
  return at == position;
}

bool TruncateHere(FileHandle file) {
  if (!SetEndOfFile(Native(file))) {
    RecordLastError();
    return false;
  }
  return true;
}

bool Flush(FileHandle file) {
  if (!FlushFileBuffers(Native(file))) {
    RecordLastError();
    return false;
  }
  return true;
}

bool FreeSpace(FileHandle file, uint64_t& bytes) {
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
  return true;
}

bool MakeOneDirectory(const char* path) {
  if (!CreateDirectoryA(path, nullptr)) {
    RecordLastError();
    return false;
  }
  return true;
}

bool IsLink(const char* path) {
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

// PathInfo from what an open handle told: its information, its type and whether it is a link.
void Describe(const BY_HANDLE_FILE_INFORMATION& found, DWORD type, bool link, PathInfo& info) {
  if (type != FILE_TYPE_DISK) {
    info.kind = PathKind::Other;
  } else if (link) {
    info.kind = PathKind::Link;
  } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = PathKind::Directory;
  } else {
    info.kind = PathKind::File;
  }
  info.size = info.kind == PathKind::File
                  ? (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow
                  : 0;
  info.volume = found.dwVolumeSerialNumber;
  info.file = (static_cast<uint64_t>(found.nFileIndexHigh) << 32) | found.nFileIndexLow;
}

bool Info(const char* path, bool followLinks, PathInfo& info) {
  // Without access rights the handle only reads attributes, so a file that others hold open,
  // even for writing, can still be asked about.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    RecordLastError();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION found;
  bool ok = GetFileInformationByHandle(handle, &found) != 0;
  if (!ok) RecordLastError();
  DWORD type = GetFileType(handle);
  CloseHandle(handle);
  if (!ok) return false;
  bool link = !followLinks && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
              type == FILE_TYPE_DISK && IsLink(path);
  Describe(found, type, link, info);
  return true;
}

bool List(const char* path, DirectoryVisit visit, void* context) {
  char pattern[MAX_PATH + 3];
  size_t length = 0;
  while (path[length] != '\0') {
    if (length >= MAX_PATH) {
      FileSetLastError(FileError::NotFound);
      return false;
    }
    pattern[length] = path[length];
    ++length;
  }
  if (length > 0 && pattern[length - 1] != '\\' && pattern[length - 1] != '/') {
    pattern[length++] = '\\';
  }
  pattern[length++] = '*';
  pattern[length] = '\0';
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) {
    // A directory holds "." and ".." at least; only a drive's root may hold nothing at all.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    RecordLastError();
    return false;
  }
  bool ok = true;
  bool stopped = false;
  do {
    const char* name = found.cFileName;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    stopped = !visit(context, name);
  } while (!stopped && FindNextFileA(search, &found));
  if (!stopped && GetLastError() != ERROR_NO_MORE_FILES) {
    RecordLastError();
    ok = false;
  }
  FindClose(search);
  return ok;
}

bool Replace(const char* from, const char* to) {
  if (!MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    RecordLastError();
    return false;
  }
  return true;
}

bool Remove(const char* path) {
  if (!DeleteFileA(path)) {
    RecordLastError();
    return false;
  }
  return true;
}

// FlushFileBuffers is the only way to the disk; nothing starts it early.
void StartFlush(FileHandle, uint32_t, uint32_t) {}

bool IsReadable(const char* path) {
  // Windows keeps no permission bits to look at: an open for reading is the test.
  HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    RecordLastError();
    return false;
  }
  CloseHandle(handle);
  return true;
}

bool Stamp(FileHandle file, FileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION found;
  if (!GetFileInformationByHandle(Native(file), &found)) {
    RecordLastError();
    return false;
  }
  stamp.volume = found.dwVolumeSerialNumber;
  stamp.file = (uint64_t{found.nFileIndexHigh} << 32) | found.nFileIndexLow;
  stamp.size = (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
  stamp.modified = static_cast<int64_t>((uint64_t{found.ftLastWriteTime.dwHighDateTime} << 32) |
                                        found.ftLastWriteTime.dwLowDateTime);
  return true;
}

// The file systems of Windows keep letter case but ignore it in comparisons; the ANSI code
// page's upper case stands for their own table (which only real NTFS can show exactly).
void FoldName(char* name, size_t length) {
  if (length != 0) CharUpperBuffA(name, static_cast<DWORD>(length));
}

// --- directories held open ---

constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103L);

void RecordStatus(NTSTATUS status) {
  if (status == kStatusFileIsADirectory) {
    FileSetLastError(FileError::IsDirectory);
  } else if (status == kStatusNotADirectory) {
    FileSetLastError(FileError::NotFound);
  } else {
    FileSetLastError(ErrorFromLastError(RtlNtStatusToDosError(status)));
  }
}

// One level's name in UTF-16, from the ANSI code page as the ...A calls take it.
struct WideName {
  WCHAR text[kMaxLevelName];
  UNICODE_STRING string;
  bool From(const char* name) {
    int n = MultiByteToWideChar(CP_ACP, 0, name, -1, text, kMaxLevelName);
    if (n <= 1) {
      FileSetLastError(FileError::NotFound);
      return false;
    }
    string.Length = static_cast<USHORT>((n - 1) * sizeof(WCHAR));
    string.MaximumLength = static_cast<USHORT>(n * sizeof(WCHAR));
    string.Buffer = text;
    return true;
  }
};

// Opens `name` in `directory` itself, never through a reparse point that lies there
// (FILE_OPEN_REPARSE_POINT opens the link, not what it leads to). Records the reason on failure.
HANDLE OpenRelative(DirectoryHandle directory, const char* name, ACCESS_MASK access, ULONG share,
                    ULONG disposition, ULONG options, NTSTATUS* failure = nullptr) {
  WideName wide;
  if (!wide.From(name)) return INVALID_HANDLE_VALUE;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &wide.string, OBJ_CASE_INSENSITIVE,
                             reinterpret_cast<HANDLE>(directory), nullptr);
  IO_STATUS_BLOCK io;
  HANDLE handle = INVALID_HANDLE_VALUE;
  NTSTATUS status = NtCreateFile(
      &handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
      disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (!NT_SUCCESS(status)) {
    if (failure != nullptr) *failure = status;
    RecordStatus(status);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// What an open handle is: its attributes and whether it is a link that leads elsewhere.
bool HandleIsLink(HANDLE handle, bool& link, DWORD* attributes = nullptr) {
  FILE_ATTRIBUTE_TAG_INFORMATION tag;
  IO_STATUS_BLOCK io;
  NTSTATUS status = NtQueryInformationFile(
      handle, &io, &tag, sizeof tag,
      static_cast<FILE_INFORMATION_CLASS>(35 /* FileAttributeTagInformation */));
  if (!NT_SUCCESS(status)) {
    RecordStatus(status);
    return false;
  }
  link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
  if (attributes != nullptr) *attributes = tag.FileAttributes;
  return true;
}

bool InfoIn(DirectoryHandle directory, const char* name, PathInfo& info) {
  // Attributes only, so that a file others hold open, even for writing, can be asked about.
  HANDLE handle =
      OpenRelative(directory, name, FILE_READ_ATTRIBUTES,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION found;
  bool link = false;
  bool ok = GetFileInformationByHandle(handle, &found) != 0;
  if (!ok) RecordLastError();
  ok = ok && HandleIsLink(handle, link);
  DWORD type = GetFileType(handle);
  CloseHandle(handle);
  if (!ok) return false;
  Describe(found, type, link, info);
  return true;
}

// After a file was wanted and a directory found, or the other way round: a link there is named
// as what it is.
void NameWhatIsThere(DirectoryHandle directory, const char* name) {
  FileError reason = FileLastError();
  PathInfo info;
  FileSetLastError(PathInfoIn(directory, name, info) && info.kind == PathKind::Link
                       ? FileError::IsLink
                       : reason);
}

// The level is held without FILE_SHARE_DELETE: while the handle is open, nobody can remove or
// rename it, so no other directory can take its name.
constexpr ULONG kDirectoryShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ACCESS_MASK kDirectoryAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

DirectoryHandle OpenDirectory(DirectoryHandle parent, const char* name, bool create) {
  HANDLE handle;
  if (parent == kNoDirectory) {
    // The user's own path, followed as it reads; a link there is the user's choice.
    if (create) CreateDirectoryA(name, nullptr);
    handle = CreateFileA(name, kDirectoryAccess | SYNCHRONIZE, kDirectoryShare, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      RecordLastError();
      return kNoDirectory;
    }
    BY_HANDLE_FILE_INFORMATION found;
    if (!GetFileInformationByHandle(handle, &found) ||
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      CloseHandle(handle);
      FileSetLastError(FileError::NotFound);
      return kNoDirectory;
    }
    return reinterpret_cast<DirectoryHandle>(handle);
  }
  // FILE_OPEN_IF makes the level only where nothing lies; a link that lies there, dangling or
  // not, is opened itself and refused below.
  handle = OpenRelative(parent, name, kDirectoryAccess, kDirectoryShare,
                        create ? FILE_OPEN_IF : FILE_OPEN, FILE_DIRECTORY_FILE);
  if (handle == INVALID_HANDLE_VALUE) {
    NameWhatIsThere(parent, name);
    return kNoDirectory;
  }
  bool link = false;
  if (!HandleIsLink(handle, link) || link) {
    CloseHandle(handle);
    if (link) FileSetLastError(FileError::IsLink);
    return kNoDirectory;
  }
  return reinterpret_cast<DirectoryHandle>(handle);
}

bool CloseDirectory(DirectoryHandle directory) {
  if (!CloseHandle(reinterpret_cast<HANDLE>(directory))) {
    RecordLastError();
    return false;
  }
  return true;
}

FileHandle OpenIn(DirectoryHandle directory, const char* name, unsigned access,
                  FileCreation creation) {
  ACCESS_MASK desired = FILE_READ_ATTRIBUTES;
  if (access & kFileRead) desired |= GENERIC_READ;
  if (access & kFileWrite) desired |= GENERIC_WRITE;
  // CreateAlways opens what is there, or makes it, and empties it only once it is known to be
  // no link.
  ULONG disposition = creation == FileCreation::CreateNew      ? FILE_CREATE
                      : creation == FileCreation::CreateAlways ? FILE_OPEN_IF
                                                               : FILE_OPEN;
  NTSTATUS failure = 0;
  HANDLE handle = OpenRelative(directory, name, desired, FILE_SHARE_READ, disposition,
                               FILE_NON_DIRECTORY_FILE, &failure);
  if (handle == INVALID_HANDLE_VALUE) {
    if (failure == kStatusFileIsADirectory) NameWhatIsThere(directory, name);
    return kNoFile;
  }
  // FILE_CREATE made a new file on the disk or failed: there is nothing else to check.
  if (creation == FileCreation::CreateNew) return reinterpret_cast<FileHandle>(handle);
  bool link = false;
  bool known = HandleIsLink(handle, link);
  if (!known || link || GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    if (known) FileSetLastError(link ? FileError::IsLink : FileError::NotRegular);
    return kNoFile;
  }
  if (creation == FileCreation::CreateAlways && !SetEndOfFile(handle)) {
    RecordLastError();
    CloseHandle(handle);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(handle);
}

// FILE_RENAME_INFORMATION names the new place relative to RootDirectory: the same directory.
bool ReplaceIn(DirectoryHandle directory, const char* from, const char* to) {
  HANDLE handle =
      OpenRelative(directory, from, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   FILE_OPEN, FILE_NON_DIRECTORY_FILE);
  if (handle == INVALID_HANDLE_VALUE) return false;
  WideName wide;
  bool ok = wide.From(to);
  if (ok) {
    union {
      FILE_RENAME_INFORMATION info;
      char bytes[sizeof(FILE_RENAME_INFORMATION) + sizeof wide.text];
    } rename;
    rename.info.ReplaceIfExists = TRUE;
    rename.info.RootDirectory = reinterpret_cast<HANDLE>(directory);
    rename.info.FileNameLength = wide.string.Length;
    CopyMemory(rename.info.FileName, wide.text, wide.string.Length);
    IO_STATUS_BLOCK io;
    NTSTATUS status = NtSetInformationFile(
        handle, &io, &rename.info,
        static_cast<ULONG>(sizeof(FILE_RENAME_INFORMATION) + wide.string.Length),
        FileRenameInformation);
    ok = NT_SUCCESS(status);
    if (!ok) RecordStatus(status);
  }
  CloseHandle(handle);
  return ok;
}

bool RemoveIn(DirectoryHandle directory, const char* name) {
  HANDLE handle =
      OpenRelative(directory, name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   FILE_OPEN, FILE_NON_DIRECTORY_FILE);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILE_DISPOSITION_INFORMATION disposition;
  disposition.DoDeleteFile = TRUE;
  IO_STATUS_BLOCK io;
  NTSTATUS status = NtSetInformationFile(handle, &io, &disposition, sizeof disposition,
                                         FileDispositionInformation);
  if (!NT_SUCCESS(status)) RecordStatus(status);
  CloseHandle(handle);
  return NT_SUCCESS(status);
}

// The table of this back end, entry by entry.
class Win32FileSystem final : public FileSystem {
 public:
  FileHandle open(const char* path, unsigned access, FileCreation creation) override {
    return Open(path, access, creation);
  }
  bool close(FileHandle file) override { return Close(file); }
  uint32_t read(FileHandle file, void* buffer, uint32_t n) override {
    return Read(file, buffer, n);
  }
  uint32_t write(FileHandle file, const void* buffer, uint32_t n) override {
    return Write(file, buffer, n);
  }
  bool position(FileHandle file, uint32_t& position) override { return Position(file, position); }
  uint32_t size(FileHandle file) override { return Size(file); }
  bool seek(FileHandle file, uint32_t position) override { return Seek(file, position); }
  bool truncateHere(FileHandle file) override { return TruncateHere(file); }
  bool flush(FileHandle file) override { return Flush(file); }
  bool freeSpace(FileHandle file, uint64_t& bytes) override { return FreeSpace(file, bytes); }
  bool makeDirectory(const char* path) override { return MakeOneDirectory(path); }
  bool pathInfo(const char* path, bool followLinks, PathInfo& info) override {
    return Info(path, followLinks, info);
  }
  bool listDirectory(const char* path, DirectoryVisit visit, void* context) override {
    return List(path, visit, context);
  }
  bool replace(const char* from, const char* to) override { return Replace(from, to); }
  bool remove(const char* path) override { return Remove(path); }
  bool isReadable(const char* path) override { return IsReadable(path); }
  void startFlush(FileHandle file, uint32_t position, uint32_t length) override {
    StartFlush(file, position, length);
  }
  bool stamp(FileHandle file, FileStamp& stamp) override { return Stamp(file, stamp); }
  void foldName(char* name, size_t length) override { FoldName(name, length); }
  uint32_t readAt(FileHandle file, uint32_t position, void* buffer, uint32_t n) override {
    return ReadAt(file, position, buffer, n);
  }
  uint32_t writeAt(FileHandle file, uint32_t position, const void* buffer, uint32_t n) override {
    return WriteAt(file, position, buffer, n);
  }
  DirectoryHandle directoryOpen(DirectoryHandle parent, const char* name, bool create) override {
    return OpenDirectory(parent, name, create);
  }
  bool directoryClose(DirectoryHandle directory) override { return CloseDirectory(directory); }
  FileHandle openIn(DirectoryHandle directory, const char* name, unsigned access,
                    FileCreation creation) override {
    return OpenIn(directory, name, access, creation);
  }
  bool infoIn(DirectoryHandle directory, const char* name, PathInfo& info) override {
    return InfoIn(directory, name, info);
  }
  bool replaceIn(DirectoryHandle directory, const char* from, const char* to) override {
    return ReplaceIn(directory, from, to);
  }
  bool removeIn(DirectoryHandle directory, const char* name) override {
    return RemoveIn(directory, name);
  }
};

Win32FileSystem platform;

}  // namespace

FileSystem& PlatformFileSystem() { return platform; }
