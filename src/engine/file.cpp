// The file primitives themselves: the checks that every back end shares, the last error and the
// one place where the test hooks are applied, around the functions of the back end in use.
#include "engine/file.h"

#include "engine/file_system.h"

namespace {
thread_local FileError lastError = FileError::None;
const FileSystem* inUse = &kPlatformFileSystem;
}  // namespace

// The stack of hook sets, from the outermost to the one next to the file.
class FileHookChain {
 public:
  static ScopedFileHooks*& Outermost() {
    static ScopedFileHooks* outermost = nullptr;
    return outermost;
  }
  static ScopedFileHooks*& NextToFile() {
    static ScopedFileHooks* nextToFile = nullptr;
    return nextToFile;
  }
  static bool Empty() { return Outermost() == nullptr; }

  static void Add(ScopedFileHooks& set, FileHooksPlace place) {
    if (Empty()) {
      Outermost() = NextToFile() = &set;
    } else if (place == FileHooksPlace::Outermost) {
      set.inner_ = Outermost();
      Outermost()->outer_ = &set;
      Outermost() = &set;
    } else {
      set.outer_ = NextToFile();
      NextToFile()->inner_ = &set;
      NextToFile() = &set;
    }
  }

  static void Remove(ScopedFileHooks& set) {
    (set.outer_ != nullptr ? set.outer_->inner_ : Outermost()) = set.inner_;
    (set.inner_ != nullptr ? set.inner_->outer_ : NextToFile()) = set.outer_;
    set.inner_ = set.outer_ = nullptr;
  }

  // Each call: 0 or false from any set ends the walk inwards, and the primitive fails.
  static uint32_t BeforeRead(FileHandle file, uint32_t n) {
    for (const ScopedFileHooks* set = Outermost(); set != nullptr && n > 0; set = set->inner_) {
      if (set->hooks_.beforeRead) n = Smaller(set->hooks_.beforeRead(file, n), n);
    }
    return n;
  }
  static uint32_t BeforeWrite(FileHandle file, uint32_t position, const void* data, uint32_t n) {
    for (const ScopedFileHooks* set = Outermost(); set != nullptr && n > 0; set = set->inner_) {
      if (set->hooks_.beforeWrite) n = Smaller(set->hooks_.beforeWrite(file, position, data, n), n);
    }
    return n;
  }
  static bool BeforeTruncate(FileHandle file, uint32_t position) {
    for (const ScopedFileHooks* set = Outermost(); set != nullptr; set = set->inner_) {
      if (set->hooks_.beforeTruncate && !set->hooks_.beforeTruncate(file, position)) return false;
    }
    return true;
  }
  static bool BeforeFlush(FileHandle file) {
    for (const ScopedFileHooks* set = Outermost(); set != nullptr; set = set->inner_) {
      if (set->hooks_.beforeFlush && !set->hooks_.beforeFlush(file)) return false;
    }
    return true;
  }
  // The handle is closed for every set, so every set hears of it.
  static bool AfterClose(FileHandle file) {
    bool kept = true;
    for (const ScopedFileHooks* set = NextToFile(); set != nullptr; set = set->outer_) {
      if (set->hooks_.afterClose && !set->hooks_.afterClose(file)) kept = false;
    }
    return kept;
  }
  static uint64_t AfterFreeSpace(FileHandle file, uint64_t bytes) {
    for (const ScopedFileHooks* set = NextToFile(); set != nullptr; set = set->outer_) {
      if (set->hooks_.afterFreeSpace) bytes = set->hooks_.afterFreeSpace(file, bytes);
    }
    return bytes;
  }

 private:
  // A hook may shorten a call, never lengthen it.
  static uint32_t Smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }
};

ScopedFileHooks::ScopedFileHooks(const FileHooks& hooks, FileHooksPlace place) : hooks_(hooks) {
  FileHookChain::Add(*this, place);
}

ScopedFileHooks::~ScopedFileHooks() { FileHookChain::Remove(*this); }

void UseFileSystem(const FileSystem* newSystem) {
  inUse = newSystem != nullptr ? newSystem : &kPlatformFileSystem;
}

FileError FileLastError() { return lastError; }
void FileSetLastError(FileError error) { lastError = error; }

const char* FileErrorText(FileError error) {
  switch (error) {
    case FileError::None: return "no error";
    case FileError::NotFound: return "no such file or directory";
    case FileError::AccessDenied: return "permission denied";
    case FileError::ReadOnly: return "read-only file system";
    case FileError::IsDirectory: return "is a directory";
    case FileError::InUse: return "file is in use";
    case FileError::DiskFull: return "disk full";
    case FileError::TooLarge: return "file too large";
    case FileError::IsLink: return "refusing to write through a symbolic link";
    case FileError::Exists: return "file exists";
    case FileError::LinkLoop: return "too many levels of symbolic links";
    case FileError::NotRegular: return "not a regular file";
    case FileError::Other: break;
  }
  return "input/output error";
}

FileHandle FileOpen(const char* path, unsigned access, FileCreation creation) {
  return inUse->open(path, access, creation);
}

bool FileClose(FileHandle file) {
  if (file == kNoFile) return false;
  if (!inUse->close(file)) return false;
  if (!FileHookChain::AfterClose(file)) {
    FileSetLastError(FileError::Other);
    return false;
  }
  return true;
}

uint32_t FileRead(FileHandle file, void* buffer, uint32_t n) {
  if (!FileHookChain::Empty()) {
    n = FileHookChain::BeforeRead(file, n);
    if (n == 0) {
      FileSetLastError(FileError::Other);
      return 0;
    }
  }
  return inUse->read(file, buffer, n);
}

uint32_t FileWrite(FileHandle file, const void* buffer, uint32_t n) {
  uint32_t allowed = n;
  if (!FileHookChain::Empty()) {
    uint32_t position = 0;
    if (!inUse->position(file, position)) position = 0;
    allowed = FileHookChain::BeforeWrite(file, position, buffer, n);
  }
  uint32_t done = allowed > 0 ? inUse->write(file, buffer, allowed) : 0;
  if (done < n && done == allowed) FileSetLastError(FileError::DiskFull);
  return done;
}

uint32_t FileReadAt(FileHandle file, uint32_t position, void* buffer, uint32_t n) {
  if (position > kMaxFilePosition) {
    FileSetLastError(FileError::TooLarge);
    return 0;
  }
  if (!FileHookChain::Empty()) {
    n = FileHookChain::BeforeRead(file, n);
    if (n == 0) {
      FileSetLastError(FileError::Other);
      return 0;
    }
  }
  return inUse->readAt(file, position, buffer, n);
}

uint32_t FileWriteAt(FileHandle file, uint32_t position, const void* buffer, uint32_t n) {
  if (position > kMaxFilePosition) {
    FileSetLastError(FileError::TooLarge);
    return 0;
  }
  uint32_t allowed = n;
  if (!FileHookChain::Empty()) allowed = FileHookChain::BeforeWrite(file, position, buffer, n);
  uint32_t done = allowed > 0 ? inUse->writeAt(file, position, buffer, allowed) : 0;
  if (done < n && done == allowed) FileSetLastError(FileError::DiskFull);
  return done;
}

uint32_t FileSize(FileHandle file) { return inUse->size(file); }

bool FileSeek(FileHandle file, uint32_t position) {
  if (position > kMaxFilePosition) {
    FileSetLastError(FileError::TooLarge);
    return false;
  }
  return inUse->seek(file, position);
}

bool FileTruncateHere(FileHandle file) {
  if (!FileHookChain::Empty()) {
    uint32_t position = 0;
    if (!inUse->position(file, position)) return false;
    if (!FileHookChain::BeforeTruncate(file, position)) {
      FileSetLastError(FileError::Other);
      return false;
    }
  }
  return inUse->truncateHere(file);
}

void FileStartFlush(FileHandle file, uint32_t position, uint32_t length) {
  inUse->startFlush(file, position, length);
}

bool FileFlush(FileHandle file) {
  if (!FileHookChain::BeforeFlush(file)) {
    FileSetLastError(FileError::Other);
    return false;
  }
  return inUse->flush(file);
}

bool FileFreeSpace(FileHandle file, uint64_t& bytes) {
  if (!inUse->freeSpace(file, bytes)) return false;
  bytes = FileHookChain::AfterFreeSpace(file, bytes);
  return true;
}

bool MakeDirectory(const char* path) { return inUse->makeDirectory(path); }

bool FileStampOf(FileHandle file, FileStamp& stamp) { return inUse->stamp(file, stamp); }

void FileNameFold(char* name, size_t length) { inUse->foldName(name, length); }

bool PathInfoOf(const char* path, bool followLinks, PathInfo& info) {
  return inUse->pathInfo(path, followLinks, info);
}

bool ListDirectory(const char* path, DirectoryVisit visit, void* context) {
  return inUse->listDirectory(path, visit, context);
}

bool FileReplace(const char* from, const char* to) { return inUse->replace(from, to); }

bool FileRemove(const char* path) { return inUse->remove(path); }

bool PathIsReadable(const char* path) { return inUse->isReadable(path); }

namespace {
// One level of a path inside a directory that is open: a name without separators, not "." or
// "..". Anything else would reach past the directory that was checked.
bool IsOneLevel(DirectoryHandle directory, const char* name) {
  bool one = directory != kNoDirectory && name != nullptr && name[0] != '\0' &&
             !(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')));
  for (const char* p = name; one && *p != '\0'; ++p) {
    if (*p == '/' || *p == kPathSeparator) one = false;
  }
  if (!one) FileSetLastError(FileError::NotFound);
  return one;
}
}  // namespace

DirectoryHandle DirectoryOpen(DirectoryHandle parent, const char* name, bool create) {
  if (parent == kNoDirectory) {
    if (name == nullptr || name[0] == '\0') {
      FileSetLastError(FileError::NotFound);
      return kNoDirectory;
    }
  } else if (!IsOneLevel(parent, name)) {
    return kNoDirectory;
  }
  return inUse->directoryOpen(parent, name, create);
}

bool DirectoryClose(DirectoryHandle directory) {
  if (directory == kNoDirectory) return false;
  return inUse->directoryClose(directory);
}

FileHandle FileOpenIn(DirectoryHandle directory, const char* name, unsigned access,
                      FileCreation creation) {
  if (!IsOneLevel(directory, name)) return kNoFile;
  return inUse->openIn(directory, name, access, creation);
}

bool PathInfoIn(DirectoryHandle directory, const char* name, PathInfo& info) {
  return IsOneLevel(directory, name) && inUse->infoIn(directory, name, info);
}

bool FileReplaceIn(DirectoryHandle directory, const char* from, const char* to) {
  return IsOneLevel(directory, from) && IsOneLevel(directory, to) &&
         inUse->replaceIn(directory, from, to);
}

bool FileRemoveIn(DirectoryHandle directory, const char* name) {
  return IsOneLevel(directory, name) && inUse->removeIn(directory, name);
}
