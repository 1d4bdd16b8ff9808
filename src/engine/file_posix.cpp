// File primitives on POSIX. The Windows share mode "others may read, nobody else may write" is
// emulated with open-file-description locks: a read lock for read-only opens, a write lock for
// opens with write access, none for a read-only open that lets others write. OFD locks conflict
// between two descriptors of one process too, so the rule holds inside the program as it does on
// Windows.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "engine/file_system.h"

namespace {

FileError ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return FileError::NotFound;
    case EACCES:
    case EPERM: return FileError::AccessDenied;
    case EROFS: return FileError::ReadOnly;
    case EISDIR: return FileError::IsDirectory;
    case EAGAIN:
    case ETXTBSY: return FileError::InUse;
    case ENOSPC:
    case EDQUOT: return FileError::DiskFull;
    case EFBIG: return FileError::TooLarge;
    case ELOOP: return FileError::LinkLoop;
    case ENXIO:
    case ENODEV: return FileError::NotRegular;
    case EEXIST: return FileError::Exists;
    default: return FileError::Other;
  }
}

void RecordErrno() { FileSetLastError(ErrorFromErrno(errno)); }

int Descriptor(FileHandle file) { return static_cast<int>(file); }

int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The table of this back end: every entry, defined below.
class PosixFileSystem final : public FileSystem {
 public:
  PELLMOR_FILE_SYSTEM_OVERRIDES
};

// The byte whose lock announces a writer that waits for the file: past every position that is
// read or written (they stay below 2^31). The sharing locks cover the bytes below it.
constexpr off_t kWriterTurnByte = off_t{1} << 31;

// Takes (or with F_UNLCK lets go of) a lock of `length` bytes from `start`, without waiting;
// EAGAIN when another open holds a lock in the way.
bool SetLock(int fd, short type, off_t start, off_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    if (errno == EACCES) errno = EAGAIN;
    return false;
  }
  return true;
}

bool LockForSharing(int fd, unsigned access) {
  // A reader that lets others write stops nobody: no lock to take.
  if (SharesWrites(access)) return true;
  if (access & kFileWrite) return SetLock(fd, F_WRLCK, 0, kWriterTurnByte);
  if ((access & kFileYieldToWriter) == 0) return SetLock(fd, F_RDLCK, 0, kWriterTurnByte);
  // The writer's byte is taken with the reader's own, which fails while a writer waits there,
  // and let go at once, so that a writer can announce itself while this reader is in.
  return SetLock(fd, F_RDLCK, 0, kWriterTurnByte + 1) && SetLock(fd, F_UNLCK, kWriterTurnByte, 1);
}

// Opens `path` relative to the directory `at` (AT_FDCWD for a path of its own). With
// `inDirectory`, `path` is one level and a link there is refused whatever the creation, and a file
// made by CreateNew takes no sharing lock (file.h, FileOpenIn).
FileHandle OpenAt(int at, const char* path, unsigned access, FileCreation creation,
                  bool inDirectory) {
  bool noLinks = inDirectory;
  int flags = O_CLOEXEC;
  if ((access & kFileReadWrite) == kFileReadWrite) {
    flags |= O_RDWR;
  } else if (access & kFileWrite) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  // O_TRUNC is never passed: emptying waits until the sharing lock is held, so that creating a
  // file over one that is open elsewhere fails without touching it. O_NOFOLLOW makes a link at
  // the path fail with ELOOP instead of creating or emptying whatever it points to.
  if (creation == FileCreation::CreateAlways || noLinks) flags |= O_NOFOLLOW;
  if (creation == FileCreation::CreateAlways) flags |= O_CREAT;
  if (creation == FileCreation::CreateNew) flags |= O_CREAT | O_EXCL;
  // Opening a FIFO waits for its other end, and a device may wait for its line; O_NONBLOCK makes
  // the open return at once (a FIFO without a reader fails with ENXIO), and the check below
  // turns away everything that is not a regular file. CreateNew opens nothing that was there: it
  // makes a regular file or fails, so it needs neither.
  bool created = creation == FileCreation::CreateNew;
  if (!created) flags |= O_NONBLOCK;
  int fd;
  do {
    fd = openat(at, path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // With O_NOFOLLOW, ELOOP may be the link at the path itself, or a loop on the way there;
    // one level has no way there.
    struct stat found;
    bool linkAtPath = errno == ELOOP && (flags & O_NOFOLLOW) != 0 &&
                      (noLinks || (fstatat(at, path, &found, AT_SYMLINK_NOFOLLOW) == 0 &&
                                   S_ISLNK(found.st_mode)));
    if (linkAtPath) {
      FileSetLastError(FileError::IsLink);
    } else {
      RecordErrno();
    }
    return kNoFile;
  }
  // Read once and checked by the caller (file.h): it neither needs to know the kind here nor to
  // keep writers away.
  if (access == kFileReadOnce && creation == FileCreation::OpenExisting) return fd;
  // A file made just now in a directory held open is this program's alone: nothing else has
  // opened it yet, and no other program's open of it needs to fail while it is written.
  if (created && inDirectory) return fd;
  if (created) {
    if (!LockForSharing(fd, access)) {
      RecordErrno();
      close(fd);
      return kNoFile;
    }
    return fd;
  }
  struct stat info;
  bool known = fstat(fd, &info) == 0;
  if (!known || !S_ISREG(info.st_mode)) {
    if (!known) {
      RecordErrno();
    } else {
      FileSetLastError(S_ISDIR(info.st_mode) ? FileError::IsDirectory : FileError::NotRegular);
    }
    close(fd);
    return kNoFile;
  }
  // O_NONBLOCK stays: reads and writes of a regular file do not wait either way, and clearing it
  // would cost two calls per file opened.
  if (!LockForSharing(fd, access)) {
    RecordErrno();
    close(fd);
    return kNoFile;
  }
  // A file that is empty already is not cut: on some file systems truncation makes the next
  // close start writing the file out at once, which costs a folder extraction dearly.
  if (creation == FileCreation::CreateAlways && (fstat(fd, &info) != 0 || info.st_size != 0) &&
      ftruncate(fd, 0) != 0) {
    RecordErrno();
    close(fd);
    return kNoFile;
  }
  return fd;
}

FileHandle PosixFileSystem::open(const char* path, unsigned access, FileCreation creation) {
  return OpenAt(AT_FDCWD, path, access, creation, false);
}

// Opened for writing, as a write lock needs, but locking only the writer's byte: the readers in
// the file keep it, and the writer's own open takes the bytes below.
FileHandle PosixFileSystem::announceWriter(const char* path) {
  int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    RecordErrno();
    return kNoFile;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    RecordErrno();
  } else if (!S_ISREG(info.st_mode)) {
    FileSetLastError(FileError::NotRegular);
  } else if (!SetLock(fd, F_WRLCK, kWriterTurnByte, 1)) {
    RecordErrno();
  } else {
    return fd;
  }
  ::close(fd);
  return kNoFile;
}

bool PosixFileSystem::close(FileHandle file) {
  if (::close(Descriptor(file)) != 0) {
    RecordErrno();
    return false;
  }
  return true;
}

// Moves n bytes by repeated calls of `step`(done), which moves what it can of the bytes from
// `done` on and returns that count, 0 at the end of the file, or -1 with errno. Returns the bytes
// moved; fewer than n after a failure (recorded) or at the end of the file.
template <typename Step>
uint32_t Transfer(uint32_t n, Step step) {
  uint32_t done = 0;
  while (done < n) {
    ssize_t moved = step(done);
    if (moved < 0) {
      if (errno == EINTR) continue;
      RecordErrno();
      return done;
    }
    if (moved == 0) break;
    done += static_cast<uint32_t>(moved);
  }
  return done;
}

uint32_t PosixFileSystem::read(FileHandle file, void* buffer, uint32_t n) {
  char* out = static_cast<char*>(buffer);
  return Transfer(n, [&](uint32_t done) { return ::read(Descriptor(file), out + done, n - done); });
}

uint32_t PosixFileSystem::write(FileHandle file, const void* buffer, uint32_t n) {
  const char* in = static_cast<const char*>(buffer);
  return Transfer(n, [&](uint32_t done) { return ::write(Descriptor(file), in + done, n - done); });
}

uint32_t PosixFileSystem::readAt(FileHandle file, uint32_t position, void* buffer, uint32_t n) {
  char* out = static_cast<char*>(buffer);
  return Transfer(n, [&](uint32_t done) {
    return pread(Descriptor(file), out + done, n - done, static_cast<off_t>(position) + done);
  });
}

uint32_t PosixFileSystem::writeAt(FileHandle file, uint32_t position, const void* buffer,
                                  uint32_t n) {
  const char* in = static_cast<const char*>(buffer);
  return Transfer(n, [&](uint32_t done) {
    return pwrite(Descriptor(file), in + done, n - done, static_cast<off_t>(position) + done);
  });
}

// pread serves several threads on one descriptor at once.
FileHandle PosixFileSystem::reader(FileHandle) { return kNoFile; }

bool PosixFileSystem::position(FileHandle file, uint32_t& position) {
  off_t at = lseek(Descriptor(file), 0, SEEK_CUR);
  if (at < 0) {
    RecordErrno();
    return false;
  }
  position = static_cast<uint32_t>(at);
  return true;
}

uint32_t PosixFileSystem::size(FileHandle file) {
  off_t end = lseek(Descriptor(file), 0, SEEK_END);
  off_t start = lseek(Descriptor(file), 0, SEEK_SET);
  if (end < 0 || start != 0 || end > static_cast<off_t>(0xFFFFFFFEu)) {
    if (end < 0 || start != 0)
      RecordErrno();
    else
      FileSetLastError(FileError::TooLarge);
    return kFileSizeError;
  }
  return static_cast<uint32_t>(end);
}

bool PosixFileSystem::seek(FileHandle file, uint32_t position) {
  off_t at = lseek(Descriptor(file), static_cast<off_t>(position), SEEK_SET);
  if (at < 0) {
    RecordErrno();
    return false;
  }
  return at == static_cast<off_t>(position);
}

bool PosixFileSystem::truncateHere(FileHandle file) {
  off_t at = lseek(Descriptor(file), 0, SEEK_CUR);
  if (at < 0) {
    RecordErrno();
    return false;
  }
  if (ftruncate(Descriptor(file), at) != 0) {
    RecordErrno();
    return false;
  }
  return true;
}

bool PosixFileSystem::flush(FileHandle file) {
  if (fdatasync(Descriptor(file)) != 0) {
    RecordErrno();
    return false;
  }
  return true;
}

bool PosixFileSystem::freeSpace(FileHandle file, uint64_t& bytes) {
  struct statvfs volume;
  int result;
  do {
    result = fstatvfs(Descriptor(file), &volume);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    RecordErrno();
    return false;
  }
  bytes = static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
  return true;
}

bool PosixFileSystem::makeDirectory(const char* path) {
  if (mkdir(path, 0777) != 0) {
    RecordErrno();
    return false;
  }
  return true;
}

bool InfoAt(int at, const char* path, bool followLinks, PathInfo& info) {
  struct stat found;
  if (fstatat(at, path, &found, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    RecordErrno();
    return false;
  }
  if (S_ISREG(found.st_mode)) {
    info.kind = PathKind::File;
  } else if (S_ISDIR(found.st_mode)) {
    info.kind = PathKind::Directory;
  } else if (S_ISLNK(found.st_mode)) {
    info.kind = PathKind::Link;
  } else {
    info.kind = PathKind::Other;
  }
  info.size = info.kind == PathKind::File ? static_cast<uint64_t>(found.st_size) : 0;
  info.volume = static_cast<uint64_t>(found.st_dev);
  info.file = static_cast<uint64_t>(found.st_ino);
  info.modified = Nanoseconds(found.st_mtim);
  info.changed = Nanoseconds(found.st_ctim);
  return true;
}

bool PosixFileSystem::pathInfo(const char* path, bool followLinks, PathInfo& info) {
  return InfoAt(AT_FDCWD, path, followLinks, info);
}

// Visits every name of an open listing but "." and "..", and closes it.
bool VisitAll(DIR* directory, DirectoryVisit visit, void* context) {
  bool ok = true;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(directory);
    if (entry == nullptr) {
      if (errno != 0) {
        RecordErrno();
        ok = false;
      }
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!visit(context, name)) break;
  }
  closedir(directory);
  return ok;
}

bool PosixFileSystem::listDirectory(const char* path, DirectoryVisit visit, void* context) {
  DIR* directory = opendir(path);
  if (directory == nullptr) {
    RecordErrno();
    return false;
  }
  return VisitAll(directory, visit, context);
}

// The new name is durable only once the directory that holds it is on the disk.
void FlushDirectory(int directory) {
  int result;
  do {
    result = fsync(directory);
  } while (result != 0 && errno == EINTR);
}

// The directory that holds `path`, flushed so that a name just given there lasts.
void FlushParentOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  char directory[PATH_MAX] = ".";
  if (slash != nullptr) {
    size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= sizeof directory) return;
    std::memcpy(directory, path, length);
    directory[length] = '\0';
  }
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    FlushDirectory(fd);
    close(fd);
  }
}

bool PosixFileSystem::replace(const char* from, const char* to) {
  if (rename(from, to) != 0) {
    RecordErrno();
    return false;
  }
  FlushParentOf(to);
  return true;
}

bool PosixFileSystem::placeNew(const char* from, const char* to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
    FlushParentOf(to);
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    RecordErrno();
    return false;
  }
#endif
  // A file system without the flag: link makes the second name only where none exists, and the
  // first goes once the second stands. A first name that will not go leaves two names of one
  // file, both whole; the caller hears nothing of it but success.
  if (link(from, to) != 0) {
    RecordErrno();
    return false;
  }
  unlink(from);
  FlushParentOf(to);
  return true;
}

bool PosixFileSystem::remove(const char* path) {
  if (unlink(path) != 0) {
    RecordErrno();
    return false;
  }
  return true;
}

void PosixFileSystem::startFlush(FileHandle file, uint32_t position, uint32_t length) {
#if defined(__linux__)
  sync_file_range(Descriptor(file), position, length, SYNC_FILE_RANGE_WRITE);
#else
  (void)file, (void)position, (void)length;
#endif
}

bool PosixFileSystem::isReadable(const char* path) {
  if (access(path, R_OK) != 0) {
    RecordErrno();
    return false;
  }
  return true;
}

bool PosixFileSystem::stamp(FileHandle file, FileStamp& stamp) {
  struct stat found;
  if (fstat(Descriptor(file), &found) != 0) {
    RecordErrno();
    return false;
  }
  stamp.volume = static_cast<uint64_t>(found.st_dev);
  stamp.file = static_cast<uint64_t>(found.st_ino);
  stamp.size = static_cast<uint64_t>(found.st_size);
  stamp.modified = Nanoseconds(found.st_mtim);
  stamp.changed = Nanoseconds(found.st_ctim);
  return true;
}

// Names are bytes: "README" and "readme" are two files.
void PosixFileSystem::foldName(char*, size_t) {}

// --- directories held open ---

DirectoryHandle PosixFileSystem::directoryOpen(DirectoryHandle parent, const char* name,
                                               bool create) {
  int at = parent == kNoDirectory ? AT_FDCWD : Descriptor(parent);
  // A level that exists already is the usual case; making it fails then, and the open below
  // tells what lies there. A failure to make it counts only when nothing could be opened.
  int made = 0;
  if (create && mkdirat(at, name, 0777) != 0) made = errno;
  // O_NOFOLLOW: a link at the level fails with ELOOP (O_DIRECTORY alone would follow it); a
  // path of the user's own is followed as it reads.
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (parent != kNoDirectory ? O_NOFOLLOW : 0);
  int fd;
  do {
    fd = openat(at, name, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
  int error = errno;
  struct stat found;
  if (parent != kNoDirectory && (error == ELOOP || error == ENOTDIR) &&
      fstatat(at, name, &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(found.st_mode)) {
    FileSetLastError(FileError::IsLink);
  } else {
    FileSetLastError(ErrorFromErrno(error == ENOENT && made != 0 && made != EEXIST ? made : error));
  }
  return kNoDirectory;
}

bool PosixFileSystem::directoryClose(DirectoryHandle directory) { return close(directory); }

// The listing takes a descriptor of its own, the handle stays the caller's; it starts from the
// first name however far an earlier listing of the handle went.
bool PosixFileSystem::listIn(DirectoryHandle directory, DirectoryVisit visit, void* context) {
  int fd = fcntl(Descriptor(directory), F_DUPFD_CLOEXEC, 0);
  DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
  if (listing == nullptr) {
    RecordErrno();
    if (fd >= 0) ::close(fd);
    return false;
  }
  rewinddir(listing);
  return VisitAll(listing, visit, context);
}

FileHandle PosixFileSystem::openIn(DirectoryHandle directory, const char* name, unsigned access,
                                   FileCreation creation) {
  return OpenAt(Descriptor(directory), name, access, creation, true);
}

bool PosixFileSystem::infoIn(DirectoryHandle directory, const char* name, PathInfo& info) {
  return InfoAt(Descriptor(directory), name, false, info);
}

bool PosixFileSystem::replaceIn(DirectoryHandle directory, const char* from, const char* to) {
  if (renameat(Descriptor(directory), from, Descriptor(directory), to) != 0) {
    RecordErrno();
    return false;
  }
  FlushDirectory(Descriptor(directory));
  return true;
}

bool PosixFileSystem::removeIn(DirectoryHandle directory, const char* name) {
  if (unlinkat(Descriptor(directory), name, 0) != 0) {
    RecordErrno();
    return false;
  }
  return true;
}

PosixFileSystem platform;

}  // namespace

FileSystem& PlatformFileSystem() { return platform; }
