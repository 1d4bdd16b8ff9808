// The file primitives themselves: the checks that every back end shares, the last error, and the
// stack of tables they call (the back end in use and the wrappers that tests place above it).
#include "engine/file.h"

#include "engine/file_system.h"
#include "engine/names.h"

namespace {
thread_local FileError lastError = FileError::None;
}  // namespace

// The tables in use: the back end and the wrappers above it, from the outermost inwards. Changed
// only while no other thread calls the primitives.
class FileSystemStack {
 public:
  // What the primitives call: the outermost wrapper, or the back end when there is none.
  static FileSystem& Top() { return top_ != nullptr ? *top_ : PlatformFileSystem(); }

  static void UseBackEnd(FileSystem* system) {
    backEnd_ = system;
    Relink();
  }

  static void Add(FileSystemWrapper& wrapper, FileSystemWrapper::Place place) {
    FileSystemWrapper** link = &outermost_;
    if (place == FileSystemWrapper::Place::NextToBackEnd) {
      while (*link != nullptr) link = &(*link)->inner_;
    }
    wrapper.inner_ = *link;
    *link = &wrapper;
    Relink();
  }

  static void Remove(FileSystemWrapper& wrapper) {
    for (FileSystemWrapper** link = &outermost_; *link != nullptr; link = &(*link)->inner_) {
      if (*link == &wrapper) {
        *link = wrapper.inner_;
        break;
      }
    }
    wrapper.inner_ = nullptr;
    wrapper.below_ = nullptr;
    Relink();
  }

 private:
  static void Relink() {
    FileSystem& backEnd = backEnd_ != nullptr ? *backEnd_ : PlatformFileSystem();
    for (FileSystemWrapper* w = outermost_; w != nullptr; w = w->inner_) {
      w->below_ = w->inner_ != nullptr ? static_cast<FileSystem*>(w->inner_) : &backEnd;
    }
    top_ = outermost_ != nullptr ? static_cast<FileSystem*>(outermost_) : backEnd_;
  }

  static FileSystem* backEnd_;  // nullptr: the platform's
  static FileSystemWrapper* outermost_;
  static FileSystem* top_;  // nullptr: the platform's, with no wrapper
};

FileSystem* FileSystemStack::backEnd_ = nullptr;
FileSystemWrapper* FileSystemStack::outermost_ = nullptr;
FileSystem* FileSystemStack::top_ = nullptr;

void UseFileSystem(FileSystem* system) { FileSystemStack::UseBackEnd(system); }

FileSystemWrapper::FileSystemWrapper(Place place) { FileSystemStack::Add(*this, place); }

FileSystemWrapper::~FileSystemWrapper() { FileSystemStack::Remove(*this); }

FileHandle FileSystemWrapper::open(const char* path, unsigned access, FileCreation creation) {
  return Below().open(path, access, creation);
}
bool FileSystemWrapper::close(FileHandle file) { return Below().close(file); }
FileHandle FileSystemWrapper::announceWriter(const char* path) {
  return Below().announceWriter(path);
}
uint32_t FileSystemWrapper::read(FileHandle file, void* buffer, uint32_t n) {
  return Below().read(file, buffer, n);
}
uint32_t FileSystemWrapper::write(FileHandle file, const void* buffer, uint32_t n) {
  return Below().write(file, buffer, n);
}
bool FileSystemWrapper::position(FileHandle file, uint32_t& position) {
  return Below().position(file, position);
}
uint32_t FileSystemWrapper::size(FileHandle file) { return Below().size(file); }
bool FileSystemWrapper::seek(FileHandle file, uint32_t position) {
  return Below().seek(file, position);
}
bool FileSystemWrapper::truncateHere(FileHandle file) { return Below().truncateHere(file); }
bool FileSystemWrapper::flush(FileHandle file) { return Below().flush(file); }
bool FileSystemWrapper::freeSpace(FileHandle file, uint64_t& bytes) {
  return Below().freeSpace(file, bytes);
}
bool FileSystemWrapper::makeDirectory(const char* path) { return Below().makeDirectory(path); }
bool FileSystemWrapper::pathInfo(const char* path, bool followLinks, PathInfo& info) {
  return Below().pathInfo(path, followLinks, info);
}
bool FileSystemWrapper::listDirectory(const char* path, DirectoryVisit visit, void* context) {
  return Below().listDirectory(path, visit, context);
}
bool FileSystemWrapper::replace(const char* from, const char* to) {
  return Below().replace(from, to);
}
bool FileSystemWrapper::placeNew(const char* from, const char* to) {
  return Below().placeNew(from, to);
}
bool FileSystemWrapper::remove(const char* path) { return Below().remove(path); }
bool FileSystemWrapper::isReadable(const char* path) { return Below().isReadable(path); }
void FileSystemWrapper::startFlush(FileHandle file, uint32_t position, uint32_t length) {
  Below().startFlush(file, position, length);
}
bool FileSystemWrapper::stamp(FileHandle file, FileStamp& stamp) {
  return Below().stamp(file, stamp);
}
void FileSystemWrapper::foldName(char* name, size_t length) { Below().foldName(name, length); }
uint32_t FileSystemWrapper::readAt(FileHandle file, uint32_t position, void* buffer, uint32_t n) {
  return Below().readAt(file, position, buffer, n);
}
FileHandle FileSystemWrapper::reader(FileHandle file) { return Below().reader(file); }
uint32_t FileSystemWrapper::writeAt(FileHandle file, uint32_t position, const void* buffer,
                                    uint32_t n) {
  return Below().writeAt(file, position, buffer, n);
}
DirectoryHandle FileSystemWrapper::directoryOpen(DirectoryHandle parent, const char* name,
                                                 bool create) {
  return Below().directoryOpen(parent, name, create);
}
bool FileSystemWrapper::directoryClose(DirectoryHandle directory) {
  return Below().directoryClose(directory);
}
FileHandle FileSystemWrapper::openIn(DirectoryHandle directory, const char* name, unsigned access,
                                     FileCreation creation) {
  return Below().openIn(directory, name, access, creation);
}
bool FileSystemWrapper::infoIn(DirectoryHandle directory, const char* name, PathInfo& info) {
  return Below().infoIn(directory, name, info);
}
bool FileSystemWrapper::listIn(DirectoryHandle directory, DirectoryVisit visit, void* context) {
  return Below().listIn(directory, visit, context);
}
bool FileSystemWrapper::replaceIn(DirectoryHandle directory, const char* from, const char* to) {
  return Below().replaceIn(directory, from, to);
}
bool FileSystemWrapper::removeIn(DirectoryHandle directory, const char* name) {
  return Below().removeIn(directory, name);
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
    case FileError::NotInCodePage: return NotInCodePageText();
    case FileError::OtherName: return "names another file by its short (8.3) name";
    case FileError::Other: break;
  }
  return "input/output error";
}

uint32_t WriteLimiter::write(FileHandle file, const void* buffer, uint32_t n) {
  uint32_t position = 0;
  if (!Below().position(file, position)) position = 0;
  uint32_t allowed = Allowed(file, position, buffer, n);
  if (allowed > n) allowed = n;
  return allowed > 0 ? Below().write(file, buffer, allowed) : 0;
}

uint32_t WriteLimiter::writeAt(FileHandle file, uint32_t position, const void* buffer, uint32_t n) {
  uint32_t allowed = Allowed(file, position, buffer, n);
  if (allowed > n) allowed = n;
  return allowed > 0 ? Below().writeAt(file, position, buffer, allowed) : 0;
}

// --- the primitives ---
// Each one clears the last error, calls the table in use and, where that failed without saying
// why, gives the reason here: a caller reads FileLastError() right after the call it asks about.

namespace {

FileSystem& Table() {
  lastError = FileError::None;
  return FileSystemStack::Top();
}

// A success reports no error, even where the back end noted one on its way (a first attempt
// that it made good); a failure that the table gave no reason for is reported as Other.
bool Checked(bool succeeded) {
  if (succeeded) {
    lastError = FileError::None;
  } else if (lastError == FileError::None) {
    lastError = FileError::Other;
  }
  return succeeded;
}

// A write that moved fewer bytes than asked without a reason of its own ran out of room: a
// wrapper that cuts a write short stands for a disk that filled up.
uint32_t Written(uint32_t done, uint32_t n) {
  if (done == n) {
    lastError = FileError::None;
  } else if (lastError == FileError::None) {
    lastError = FileError::DiskFull;
  }
  return done;
}

// One level of a path inside a directory that is open: a name without separators, not "." or
// "..". Anything else would reach past the directory that was checked.
bool IsOneLevel(DirectoryHandle directory, const char* name) {
  bool one = directory != kNoDirectory && name != nullptr && name[0] != '\0' &&
             !(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')));
  for (const char* p = name; one && *p != '\0';) {
    const char* next = NextCharacter(p);
    if (next == p + 1 && (*p == '/' || *p == kPathSeparator)) one = false;
    p = next;
  }
  if (!one) FileSetLastError(FileError::NotFound);
  return one;
}

bool TooLarge(uint32_t position) {
  if (position <= kMaxFilePosition) return false;
  FileSetLastError(FileError::TooLarge);
  return true;
}

}  // namespace

FileHandle FileOpen(const char* path, unsigned access, FileCreation creation) {
  FileHandle file = Table().open(path, access, creation);
  Checked(file != kNoFile);
  return file;
}

FileHandle FileAnnounceWriter(const char* path) {
  FileHandle file = Table().announceWriter(path);
  Checked(file != kNoFile);
  return file;
}

// Closing no handle does nothing, and keeps the last error: cleanup after a failure may close
// what was never opened without hiding why it failed.
bool FileClose(FileHandle file) { return file != kNoFile && Checked(Table().close(file)); }

uint32_t FileRead(FileHandle file, void* buffer, uint32_t n) {
  return Table().read(file, buffer, n);
}

uint32_t FileWrite(FileHandle file, const void* buffer, uint32_t n) {
  return Written(Table().write(file, buffer, n), n);
}

uint32_t FileReadAt(FileHandle file, uint32_t position, void* buffer, uint32_t n) {
  FileSystem& table = Table();
  if (TooLarge(position)) return 0;
  return table.readAt(file, position, buffer, n);
}

FileHandle FileReaderOf(FileHandle file) {
  FileHandle reader = Table().reader(file);
  // No handle of its own is no failure: the caller reads `file` itself.
  FileSetLastError(FileError::None);
  return reader;
}

uint32_t FileWriteAt(FileHandle file, uint32_t position, const void* buffer, uint32_t n) {
  FileSystem& table = Table();
  if (TooLarge(position)) return 0;
  return Written(table.writeAt(file, position, buffer, n), n);
}

uint32_t FileSize(FileHandle file) {
  uint32_t size = Table().size(file);
  Checked(size != kFileSizeError);
  return size;
}

bool FileSeek(FileHandle file, uint32_t position) {
  FileSystem& table = Table();
  return !TooLarge(position) && Checked(table.seek(file, position));
}

bool FileTruncateHere(FileHandle file) { return Checked(Table().truncateHere(file)); }

void FileStartFlush(FileHandle file, uint32_t position, uint32_t length) {
  Table().startFlush(file, position, length);
}

bool FileFlush(FileHandle file) { return Checked(Table().flush(file)); }

bool FileFreeSpace(FileHandle file, uint64_t& bytes) {
  return Checked(Table().freeSpace(file, bytes));
}

bool MakeDirectory(const char* path) { return Checked(Table().makeDirectory(path)); }

bool FileStampOf(FileHandle file, FileStamp& stamp) { return Checked(Table().stamp(file, stamp)); }

void FileNameFold(char* name, size_t length) { Table().foldName(name, length); }

bool PathInfoOf(const char* path, bool followLinks, PathInfo& info) {
  return Checked(Table().pathInfo(path, followLinks, info));
}

bool ListDirectory(const char* path, DirectoryVisit visit, void* context) {
  return Checked(Table().listDirectory(path, visit, context));
}

bool FileReplace(const char* from, const char* to) { return Checked(Table().replace(from, to)); }

bool FilePlaceNew(const char* from, const char* to) { return Checked(Table().placeNew(from, to)); }

bool FileRemove(const char* path) { return Checked(Table().remove(path)); }

bool PathIsReadable(const char* path) { return Checked(Table().isReadable(path)); }

DirectoryHandle DirectoryOpen(DirectoryHandle parent, const char* name, bool create) {
  FileSystem& table = Table();
  if (parent == kNoDirectory) {
    if (name == nullptr || name[0] == '\0') {
      FileSetLastError(FileError::NotFound);
      return kNoDirectory;
    }
  } else if (!IsOneLevel(parent, name)) {
    return kNoDirectory;
  }
  DirectoryHandle directory = table.directoryOpen(parent, name, create);
  Checked(directory != kNoDirectory);
  return directory;
}

// As FileClose: closing no directory keeps the last error.
bool DirectoryClose(DirectoryHandle directory) {
  return directory != kNoDirectory && Checked(Table().directoryClose(directory));
}

FileHandle FileOpenIn(DirectoryHandle directory, const char* name, unsigned access,
                      FileCreation creation) {
  FileSystem& table = Table();
  if (!IsOneLevel(directory, name)) return kNoFile;
  FileHandle file = table.openIn(directory, name, access, creation);
  Checked(file != kNoFile);
  return file;
}

bool PathInfoIn(DirectoryHandle directory, const char* name, PathInfo& info) {
  FileSystem& table = Table();
  return IsOneLevel(directory, name) && Checked(table.infoIn(directory, name, info));
}

bool ListDirectoryIn(DirectoryHandle directory, DirectoryVisit visit, void* context) {
  FileSystem& table = Table();
  if (directory == kNoDirectory) {
    FileSetLastError(FileError::NotFound);
    return false;
  }
  return Checked(table.listIn(directory, visit, context));
}

bool FileReplaceIn(DirectoryHandle directory, const char* from, const char* to) {
  FileSystem& table = Table();
  return IsOneLevel(directory, from) && IsOneLevel(directory, to) &&
         Checked(table.replaceIn(directory, from, to));
}

bool FileRemoveIn(DirectoryHandle directory, const char* name) {
  FileSystem& table = Table();
  return IsOneLevel(directory, name) && Checked(table.removeIn(directory, name));
}
