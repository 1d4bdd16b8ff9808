// File primitives on Windows: CreateFileW with read-only sharing, synchronous ReadFile and
// WriteFile, SetFilePointer with a signed 32-bit distance, SetEndOfFile. Names inside a directory
// held open go to NtCreateFile relative to that directory's handle (ntdll, which every Windows
// has): the kernel looks the one level up in the directory itself, so no path is resolved again.
// Every path reaches the file system in UTF-16, converted from the disk paths' code page
// (PathCodePage) and every name within a directory from the names' (DiskCodePage), so no
// character is lost to a code page on the way and no byte of a character (a DBCS trail byte that
// reads as "\\") is taken for a separator.
#include <cstring>

#include <windows.h>
#include <winternl.h>

#include "engine/file_system.h"
#include "support/support.h"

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

// The table of this back end: every entry, defined below.
class Win32FileSystem final : public FileSystem {
 public:
  PELLMOR_FILE_SYSTEM_OVERRIDES
};

// kAnsiCodePage is CP_ACP, kUtf8CodePage CP_UTF8. Whole paths are in PathCodePage(), names
// within a directory (member names on their way to the disk) in DiskCodePage(); mostly the two
// are one.

// A level of a path is at most 255 bytes, and a code page's byte is at most one UTF-16 unit.
constexpr int kMaxLevelName = 256;
// A disk path in UTF-16, with room for the long form's prefix and for the full path that a
// relative one grows into below the current directory.
constexpr int kWidePathCapacity = 2 * kDiskPathCapacity;
// The longest path the plain form takes everywhere: CreateDirectoryW keeps room for an 8.3 name.
constexpr int kMaxPlainPath = MAX_PATH - 12;

// Bytes of a code page as UTF-16, whole characters only: bytes that are no text there name
// nothing on the disk. Returns the units written before the terminator, or -1 (with the reason
// recorded).
int ToWide(UINT codePage, const char* bytes, WCHAR* wide, int capacity) {
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, -1, wide, capacity);
  if (n == 0) {
    FileSetLastError(GetLastError() == ERROR_INSUFFICIENT_BUFFER ? FileError::TooLarge
                                                                 : FileError::NotInCodePage);
    return -1;
  }
  return n - 1;
}

// A name from the file system in the names' code page, never by a best-fit mapping ("Ō" is not
// "O"): false, with NotInCodePage, for a name that the code page cannot hold.
bool FromWide(const WCHAR* wide, char* bytes, int capacity) {
  UINT codePage = DiskCodePage();
  BOOL usedDefault = FALSE;
  int n = codePage == CP_UTF8 ? WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, bytes,
                                                    capacity, nullptr, nullptr)
                              : WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, -1, bytes,
                                                    capacity, nullptr, &usedDefault);
  if (n == 0 || usedDefault) {
    FileSetLastError(FileError::NotInCodePage);
    return false;
  }
  return true;
}

bool IsSeparator(WCHAR c) { return c == L'\\' || c == L'/'; }

// A disk path as the W calls take it. One that is too long for the plain form is made full
// (GetFullPathNameW resolves "." and ".." and the current directory, as the plain form would)
// and given the long form, "\\?\C:\..." or "\\?\UNC\server\share\...", which takes up to
// 32767 units; a path in that form already is left as it is.
class WidePath {
 public:
  // False, with the reason recorded, when the path is no text in the code page or too long.
  bool From(const char* path) {
    WCHAR plain[kWidePathCapacity];
    int length = ToWide(PathCodePage(), path, plain, kWidePathCapacity);
    if (length < 0) return false;
    bool prefixed = length >= 4 && IsSeparator(plain[0]) && IsSeparator(plain[1]) &&
                    (plain[2] == L'?' || plain[2] == L'.') && IsSeparator(plain[3]);
    if (length < kMaxPlainPath || prefixed) {
      CopyBytes(text_, plain, (static_cast<size_t>(length) + 1) * sizeof(WCHAR));
      length_ = length;
      return true;
    }
    const WCHAR prefix[] = L"\\\\?\\";
    const WCHAR uncPrefix[] = L"\\\\?\\UNC";
    WCHAR full[kWidePathCapacity];
    DWORD fullLength = GetFullPathNameW(plain, kWidePathCapacity, full, nullptr);
    if (fullLength == 0 || fullLength >= kWidePathCapacity - 8) {
      FileSetLastError(fullLength == 0 ? ErrorFromLastError(GetLastError()) : FileError::TooLarge);
      return false;
    }
    // "\\server\share\..." keeps one of its two separators after "UNC".
    bool unc = IsSeparator(full[0]) && IsSeparator(full[1]);
    const WCHAR* head = unc ? uncPrefix : prefix;
    int headLength = unc ? 7 : 4;
    CopyBytes(text_, head, headLength * sizeof(WCHAR));
    CopyBytes(text_ + headLength, full + (unc ? 1 : 0),
              (fullLength - (unc ? 1 : 0) + 1) * sizeof(WCHAR));
    length_ = headLength + static_cast<int>(fullLength) - (unc ? 1 : 0);
    return true;
  }
  const WCHAR* text() const { return text_; }
  int length() const { return length_; }
  // Appends `tail`; false when it does not fit.
  bool Append(const WCHAR* tail) {
    int n = 0;
    while (tail[n] != 0) ++n;
    if (length_ + n >= kWidePathCapacity) return false;
    CopyBytes(text_ + length_, tail, (static_cast<size_t>(n) + 1) * sizeof(WCHAR));
    length_ += n;
    return true;
  }
  // Drops separators at the end, except the one after a drive's colon or the root.
  void TrimSeparators() {
    while (length_ > 1 && IsSeparator(text_[length_ - 1]) && text_[length_ - 2] != L':') {
      text_[--length_] = 0;
    }
  }

 private:
  WCHAR text_[kWidePathCapacity];
  int length_ = 0;
};

// Symbolic links and junctions are the reparse points that lead elsewhere; others (cloud-file
// placeholders, deduplicated files) are ordinary files and folders to the user.
bool IsRedirectingReparsePoint(const WIN32_FIND_DATAW& found) {
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

bool IsLink(const WidePath& path);

// The byte whose lock announces a writer that waits for the file: past every position that is
// read or written (they stay below 2^31), so that the lock, which Windows enforces on reads and
// writes, is in nobody's way.
bool LockWriterTurn(HANDLE handle, DWORD flags) {
  OVERLAPPED at = {};
  at.Offset = 0x80000000u;
  return LockFileEx(handle, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

void UnlockWriterTurn(HANDLE handle) {
  OVERLAPPED at = {};
  at.Offset = 0x80000000u;
  UnlockFileEx(handle, 0, 1, 0, &at);
}

FileHandle Win32FileSystem::open(const char* path, unsigned access, FileCreation creation) {
  WidePath wide;
  if (!wide.From(path)) return kNoFile;
  DWORD desired = 0;
  if (access & kFileRead) desired |= GENERIC_READ;
  if (access & kFileWrite) desired |= GENERIC_WRITE;
  DWORD disposition = creation == FileCreation::CreateAlways ? CREATE_ALWAYS
                      : creation == FileCreation::CreateNew  ? CREATE_NEW
                                                             : OPEN_EXISTING;
  // CreateFileW follows links. The test before it leaves a moment in which a link could be put
  // in place; it keeps out the links that lie in a destination already, which is what matters.
  if (creation == FileCreation::CreateAlways && IsLink(wide)) {
    FileSetLastError(FileError::IsLink);
    return kNoFile;
  }
  DWORD share = FILE_SHARE_READ;
  if (SharesWrites(access)) share |= FILE_SHARE_WRITE;
  HANDLE handle = CreateFileW(wide.text(), desired, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Opening a directory as a file is refused as access denied; say what is really there.
    DWORD attributes = GetFileAttributesW(wide.text());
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
  // A reader that yields finds the writer's byte free, or fails while a writer waits there.
  if ((access & kFileYieldToWriter) != 0 && (access & kFileWrite) == 0) {
    if (!LockWriterTurn(handle, 0)) {
      CloseHandle(handle);
      FileSetLastError(FileError::InUse);
      return kNoFile;
    }
    UnlockWriterTurn(handle);
  }
  return reinterpret_cast<FileHandle>(handle);
}

// Read access, for the lock, shared with readers and with the writer's own open for writing.
FileHandle Win32FileSystem::announceWriter(const char* path) {
  WidePath wide;
  if (!wide.From(path)) return kNoFile;
  HANDLE handle = CreateFileW(wide.text(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    RecordLastError();
    return kNoFile;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    FileSetLastError(FileError::NotRegular);
    return kNoFile;
  }
  if (!LockWriterTurn(handle, LOCKFILE_EXCLUSIVE_LOCK)) {
    CloseHandle(handle);
    FileSetLastError(FileError::InUse);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(handle);
}

bool Win32FileSystem::close(FileHandle file) {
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

uint32_t Win32FileSystem::read(FileHandle file, void* buffer, uint32_t n) {
  char* out = static_cast<char*>(buffer);
  return Transfer(n, [&](uint32_t done, DWORD& moved) {
    return ReadFile(Native(file), out + done, n - done, &moved, nullptr);
  });
}

uint32_t Win32FileSystem::write(FileHandle file, const void* buffer, uint32_t n) {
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

uint32_t Win32FileSystem::readAt(FileHandle file, uint32_t position, void* buffer, uint32_t n) {
  char* out = static_cast<char*>(buffer);
  return Transfer(n, [&](uint32_t done, DWORD& moved) {
    OVERLAPPED at = At(position + done);
    return ReadFile(Native(file), out + done, n - done, &moved, &at);
  });
}

// The same file again, not looked up by its path: a synchronous handle serves one positioned read
// at a time, and threads that read at once each take their own. Read access shared with readers
// and writers lets in the archive's own handle, which may hold write access; the handles held
// already keep out every opener that they kept out before.
FileHandle Win32FileSystem::reader(FileHandle file) {
  HANDLE handle = ReOpenFile(Native(file), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    RecordLastError();
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(handle);
}

uint32_t Win32FileSystem::writeAt(FileHandle file, uint32_t position, const void* buffer,
                                  uint32_t n) {
  const char* in = static_cast<const char*>(buffer);
  return Transfer(n, [&](uint32_t done, DWORD& moved) {
    OVERLAPPED at = At(position + done);
    return WriteFile(Native(file), in + done, n - done, &moved, &at);
  });
}

bool Win32FileSystem::position(FileHandle file, uint32_t& position) {
  DWORD at = SetFilePointer(Native(file), 0, nullptr, FILE_CURRENT);
  if (at == INVALID_SET_FILE_POINTER) {
    RecordLastError();
    return false;
  }
  position = at;
  return true;
}

uint32_t Win32FileSystem::size(FileHandle file) {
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

bool Win32FileSystem::seek(FileHandle file, uint32_t position) {
  DWORD at = SetFilePointer(Native(file), static_cast<LONG>(position), nullptr, FILE_BEGIN);
  if (at == INVALID_SET_FILE_POINTER) {
    RecordLastError();
    return false;
  }
  return at == position;
}

bool Win32FileSystem::truncateHere(FileHandle file) {
  if (!SetEndOfFile(Native(file))) {
    RecordLastError();
    return false;
  }
  return true;
}

bool Win32FileSystem::flush(FileHandle file) {
  if (!FlushFileBuffers(Native(file))) {
    RecordLastError();
    return false;
  }
  return true;
}

// The call that names a handle's path as the file system has it exists from Vista on and is
// looked up at run time, so that the program still starts where it is missing; there the free
// space is unknown (the writes report a full disk instead) and so is the name on the disk.
using FinalPathNameCall = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
FinalPathNameCall FinalPathName() {
  static const FinalPathNameCall call = reinterpret_cast<FinalPathNameCall>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleW")));
  return call;
}
// FILE_NAME_NORMALIZED: every level under its long name, in the letter case on the disk.
constexpr DWORD kNormalizedName = 0;
// VOLUME_NAME_NONE: the path from the volume's root, for a name of its last level alone.
constexpr DWORD kNoVolumeName = 0x4;

bool Win32FileSystem::freeSpace(FileHandle file, uint64_t& bytes) {
  // GetDiskFreeSpaceExW wants a directory on the volume; the handle's own path gives it.
  if (FinalPathName() == nullptr) return false;
  WCHAR path[kWidePathCapacity];
  DWORD length = FinalPathName()(Native(file), path, kWidePathCapacity, kNormalizedName);
  if (length == 0 || length >= kWidePathCapacity) {
    RecordLastError();
    return false;
  }
  // "\\?\C:\dir\a.rfa" or "\\?\UNC\server\share\a.rfa": the directory, without the prefix
  // where the plain form holds it (older systems take the prefix here only on some volumes).
  WCHAR* directory = path;
  if (length > 8 && length < kMaxPlainPath && path[0] == L'\\' && path[1] == L'\\' &&
      path[2] == L'?' && path[3] == L'\\') {
    if (path[4] == L'U' && path[5] == L'N' && path[6] == L'C' && path[7] == L'\\') {
      path[6] = L'\\';
      directory = path + 6;
    } else {
      directory = path + 4;
    }
  }
  WCHAR* lastSeparator = nullptr;
  for (WCHAR* p = path; *p != 0; ++p) {
    if (*p == L'\\') lastSeparator = p;
  }
  if (lastSeparator == nullptr) return false;
  lastSeparator[1] = 0;
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(directory, &available, nullptr, nullptr)) {
    RecordLastError();
    return false;
  }
  bytes = available.QuadPart;
  return true;
}

bool Win32FileSystem::makeDirectory(const char* path) {
  WidePath wide;
  if (!wide.From(path)) return false;
  if (!CreateDirectoryW(wide.text(), nullptr)) {
    RecordLastError();
    return false;
  }
  return true;
}

bool IsLink(const WidePath& path) {
  // FindFirstFileW reports the entry itself, not what it points to, and with it the reparse tag;
  // it takes no trailing separator and treats "*" and "?" as patterns, which no real file name
  // holds, so such a path is left to the call that will fail on it (the long form's own "?"
  // aside).
  WidePath level = path;
  for (int i = level.text()[2] == L'?' ? 4 : 0; i < level.length(); ++i) {
    if (level.text()[i] == L'*' || level.text()[i] == L'?') return false;
  }
  level.TrimSeparators();
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(level.text(), &found);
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
  info.modified = static_cast<int64_t>((uint64_t{found.ftLastWriteTime.dwHighDateTime} << 32) |
                                       found.ftLastWriteTime.dwLowDateTime);
  info.changed = 0;
}

bool Win32FileSystem::pathInfo(const char* path, bool followLinks, PathInfo& info) {
  WidePath wide;
  if (!wide.From(path)) return false;
  // Without access rights the handle only reads attributes, so a file that others hold open,
  // even for writing, can still be asked about.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle =
      CreateFileW(wide.text(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, flags, nullptr);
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
              type == FILE_TYPE_DISK && IsLink(wide);
  Describe(found, type, link, info);
  return true;
}

bool Win32FileSystem::listDirectory(const char* path, DirectoryVisit visit, void* context) {
  WidePath pattern;
  if (!pattern.From(path)) return false;
  if (pattern.length() > 0 && !IsSeparator(pattern.text()[pattern.length() - 1]) &&
      !pattern.Append(L"\\")) {
    FileSetLastError(FileError::TooLarge);
    return false;
  }
  if (!pattern.Append(L"*")) {
    FileSetLastError(FileError::TooLarge);
    return false;
  }
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.text(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // A directory holds "." and ".." at least; only a drive's root may hold nothing at all.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    RecordLastError();
    return false;
  }
  bool ok = true;
  bool stopped = false;
  do {
    const WCHAR* wide = found.cFileName;
    if (wide[0] == L'.' && (wide[1] == 0 || (wide[1] == L'.' && wide[2] == 0))) continue;
    // A name the code page cannot hold ends the listing with that reason: passed on with "?" in
    // it, it would name another file or none.
    char name[3 * MAX_PATH + 1];
    if (!FromWide(wide, name, sizeof name)) {
      ok = false;
      break;
    }
    stopped = !visit(context, name);
  } while (!stopped && FindNextFileW(search, &found));
  if (ok && !stopped && GetLastError() != ERROR_NO_MORE_FILES) {
    RecordLastError();
    ok = false;
  }
  FindClose(search);
  return ok;
}

bool Move(const char* from, const char* to, DWORD flags) {
  WidePath wideFrom;
  WidePath wideTo;
  if (!wideFrom.From(from) || !wideTo.From(to)) return false;
  if (!MoveFileExW(wideFrom.text(), wideTo.text(), flags | MOVEFILE_WRITE_THROUGH)) {
    RecordLastError();
    return false;
  }
  return true;
}

bool Win32FileSystem::replace(const char* from, const char* to) {
  return Move(from, to, MOVEFILE_REPLACE_EXISTING);
}

// Without MOVEFILE_REPLACE_EXISTING the move fails with ERROR_ALREADY_EXISTS when anything lies
// at `to`.
bool Win32FileSystem::placeNew(const char* from, const char* to) { return Move(from, to, 0); }

bool Win32FileSystem::remove(const char* path) {
  WidePath wide;
  if (!wide.From(path)) return false;
  if (!DeleteFileW(wide.text())) {
    RecordLastError();
    return false;
  }
  return true;
}

// FlushFileBuffers is the only way to the disk; nothing starts it early.
void Win32FileSystem::startFlush(FileHandle, uint32_t, uint32_t) {}

bool Win32FileSystem::isReadable(const char* path) {
  // Windows keeps no permission bits to look at: an open for reading is the test.
  WidePath wide;
  if (!wide.From(path)) return false;
  HANDLE handle = CreateFileW(wide.text(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    RecordLastError();
    return false;
  }
  CloseHandle(handle);
  return true;
}

bool Win32FileSystem::stamp(FileHandle file, FileStamp& stamp) {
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
  stamp.changed = 0;
  return true;
}

// The file systems of Windows keep letter case but ignore it in comparisons, upper-casing each
// UTF-16 unit by their own table; the system's simple upper case of each unit stands for it
// (which only real NTFS can show exactly). Folded in place: a character whose upper case takes
// another number of bytes in the code page stays as it is.
void Win32FileSystem::foldName(char* name, size_t length) {
  UINT codePage = DiskCodePage();
  for (size_t at = 0; at < length;) {
    unsigned char lead = static_cast<unsigned char>(name[at]);
    size_t bytes = 1;
    if (codePage == CP_UTF8) {
      bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    } else if (IsDBCSLeadByteEx(codePage, lead)) {
      bytes = 2;
    }
    if (bytes > length - at) bytes = length - at;
    if (lead < 0x80) {
      if (lead >= 'a' && lead <= 'z') name[at] = static_cast<char>(lead - 'a' + 'A');
      at += bytes;
      continue;
    }
    WCHAR wide[2];
    int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name + at,
                                    static_cast<int>(bytes), wide, 2);
    if (units > 0) {
      CharUpperBuffW(wide, static_cast<DWORD>(units));
      char upper[4];
      BOOL usedDefault = FALSE;
      int n = codePage == CP_UTF8 ? WideCharToMultiByte(CP_UTF8, 0, wide, units, upper,
                                                        sizeof upper, nullptr, nullptr)
                                  : WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, units,
                                                        upper, sizeof upper, nullptr, &usedDefault);
      if (n == static_cast<int>(bytes) && !usedDefault) CopyBytes(name + at, upper, bytes);
    }
    at += bytes;
  }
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

// One level's name in UTF-16, from the names' code page.
struct WideName {
  WCHAR text[kMaxLevelName];
  UNICODE_STRING string;
  bool From(const char* name) {
    int n = ToWide(DiskCodePage(), name, text, kMaxLevelName) + 1;
    if (n <= 1) {
      if (n == 1) FileSetLastError(FileError::NotFound);
      return false;
    }
    string.Length = static_cast<USHORT>((n - 1) * sizeof(WCHAR));
    string.MaximumLength = static_cast<USHORT>(n * sizeof(WCHAR));
    string.Buffer = text;
    return true;
  }
};

// Whether the name has the shape of a short name: up to eight units, then at most one "." and
// up to three. Only such a name can open something of another name.
bool CouldBeShortName(const WideName& name) {
  size_t units = name.string.Length / sizeof(WCHAR);
  if (units > 12) return false;
  size_t dot = units;
  for (size_t i = 0; i < units; ++i) {
    if (name.text[i] != L'.') continue;
    if (dot != units) return false;
    dot = i;
  }
  return dot >= 1 && dot <= 8 && (dot == units || units - dot - 1 <= 3);
}

// Whether what the handle holds bears the name it was opened by, letter case ignored as the file
// system ignores it. A file system with short (8.3) names also opens "LONGFO~1" as the
// directory "longfoldername": a member of the short name would then be written over, or into,
// one of the long name. The handle's normalized path ends in the long name on the disk (the name
// the handle was opened by is what the plain name query gives back, short or not). A file system
// that tells no normalized name leaves it unknown, taken as the name asked for. False with the
// reason recorded.
bool BearsTheName(HANDLE handle, const WideName& asked) {
  if (FinalPathName() == nullptr) return true;
  WCHAR small[512];
  MemoryBlock large;
  WCHAR* path = small;
  DWORD length = FinalPathName()(handle, small, 512, kNormalizedName | kNoVolumeName);
  if (length >= 512) {  // too small: the length asked for, its terminator counted
    if (!large.Take(static_cast<size_t>(length) * sizeof(WCHAR))) {
      FileSetLastError(FileError::Other);
      return false;
    }
    path = static_cast<WCHAR*>(large.data());
    DWORD needed = length;
    length = FinalPathName()(handle, path, needed, kNormalizedName | kNoVolumeName);
    if (length >= needed) length = 0;
  }
  if (length == 0) return true;
  size_t last = length;
  while (last > 0 && path[last - 1] != L'\\') --last;
  int askedUnits = static_cast<int>(asked.string.Length / sizeof(WCHAR));
  if (CompareStringOrdinal(path + last, static_cast<int>(length - last), asked.text, askedUnits,
                           TRUE) == CSTR_EQUAL) {
    return true;
  }
  FileSetLastError(FileError::OtherName);
  return false;
}

// Opens `name` in `directory` itself, never through a reparse point that lies there
// (FILE_OPEN_REPARSE_POINT opens the link, not what it leads to), nor as a second name of
// something of another name (BearsTheName). Records the reason on failure.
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
  // What was made here bears the name it was made with; what was there may not.
  constexpr ULONG_PTR kCreated = 2;  // FILE_CREATED
  if (io.Information != kCreated && CouldBeShortName(wide) && !BearsTheName(handle, wide)) {
    CloseHandle(handle);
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

bool Win32FileSystem::infoIn(DirectoryHandle directory, const char* name, PathInfo& info) {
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

DirectoryHandle Win32FileSystem::directoryOpen(DirectoryHandle parent, const char* name,
                                               bool create) {
  HANDLE handle;
  if (parent == kNoDirectory) {
    // The user's own path, followed as it reads; a link there is the user's choice.
    WidePath wide;
    if (!wide.From(name)) return kNoDirectory;
    if (create) CreateDirectoryW(wide.text(), nullptr);
    handle = CreateFileW(wide.text(), kDirectoryAccess | SYNCHRONIZE, kDirectoryShare, nullptr,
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

// The names of the directory the handle holds, read from the handle itself.
bool Win32FileSystem::listIn(DirectoryHandle directory, DirectoryVisit visit, void* context) {
  alignas(8) unsigned char buffer[64 * 1024];
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(Native(directory), kind, buffer, sizeof buffer)) {
    kind = FileIdBothDirectoryInfo;
    for (size_t at = 0;;) {
      const auto* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      WCHAR wide[MAX_PATH + 1];
      size_t units = found->FileNameLength / sizeof(WCHAR);
      if (units > MAX_PATH) units = MAX_PATH;
      std::memcpy(wide, found->FileName, units * sizeof(WCHAR));
      wide[units] = 0;
      bool dots = wide[0] == L'.' && (wide[1] == 0 || (wide[1] == L'.' && wide[2] == 0));
      if (!dots) {
        // As in listDirectory: a name the code page cannot hold ends the listing with that reason.
        char name[3 * MAX_PATH + 1];
        if (!FromWide(wide, name, sizeof name)) return false;
        if (!visit(context, name)) return true;
      }
      if (found->NextEntryOffset == 0) break;
      at += found->NextEntryOffset;
    }
  }
  if (GetLastError() == ERROR_NO_MORE_FILES) return true;
  RecordLastError();
  return false;
}

bool Win32FileSystem::directoryClose(DirectoryHandle directory) {
  if (!CloseHandle(reinterpret_cast<HANDLE>(directory))) {
    RecordLastError();
    return false;
  }
  return true;
}

FileHandle Win32FileSystem::openIn(DirectoryHandle directory, const char* name, unsigned access,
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
bool Win32FileSystem::replaceIn(DirectoryHandle directory, const char* from, const char* to) {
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

bool Win32FileSystem::removeIn(DirectoryHandle directory, const char* name) {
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

Win32FileSystem platform;

}  // namespace

FileSystem& PlatformFileSystem() { return platform; }
