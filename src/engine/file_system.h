// What a file back end provides: one table of the calls that move bytes and report errors, as a
// class whose entries a back end overrides by name (the compiler then holds every entry to its
// own signature, so two entries of one type cannot change places). The primitives of file.h check
// their arguments and keep the last error, then call the table in use, so a back end does
// neither. The table in use is the back end (the platform's, unless a test puts another, an
// in-memory store for instance, in its place) under the wrappers that tests stack on it.
#ifndef PELLMOR_ENGINE_FILE_SYSTEM_H
#define PELLMOR_ENGINE_FILE_SYSTEM_H

#include <cstdint>

#include "engine/file.h"

// Each entry keeps the contract of the primitive of the same name in file.h, with these
// differences: seek, readAt and writeAt are only asked for positions up to kMaxFilePosition;
// position tells where the next read or write would start, for the wrappers; the entries that
// take a directory are only asked for names that are one level, in a directory that was opened.
// An entry records why it failed (FileSetLastError); the primitive has cleared the last error
// before, and where an entry fails without a reason, the primitive reports a write that moved
// fewer bytes than asked as a full disk and any other failure as FileError::Other.
class FileSystem {
 public:
  virtual FileHandle open(const char* path, unsigned access, FileCreation creation) = 0;
  virtual bool close(FileHandle file) = 0;
  virtual FileHandle announceWriter(const char* path) = 0;
  virtual uint32_t read(FileHandle file, void* buffer, uint32_t n) = 0;
  virtual uint32_t write(FileHandle file, const void* buffer, uint32_t n) = 0;
  virtual bool position(FileHandle file, uint32_t& position) = 0;
  virtual uint32_t size(FileHandle file) = 0;
  virtual bool seek(FileHandle file, uint32_t position) = 0;
  virtual bool truncateHere(FileHandle file) = 0;
  virtual bool flush(FileHandle file) = 0;
  virtual bool freeSpace(FileHandle file, uint64_t& bytes) = 0;
  virtual bool makeDirectory(const char* path) = 0;
  virtual bool pathInfo(const char* path, bool followLinks, PathInfo& info) = 0;
  virtual bool listDirectory(const char* path, DirectoryVisit visit, void* context) = 0;
  virtual bool replace(const char* from, const char* to) = 0;
  virtual bool placeNew(const char* from, const char* to) = 0;
  virtual bool remove(const char* path) = 0;
  virtual bool isReadable(const char* path) = 0;
  virtual void startFlush(FileHandle file, uint32_t position, uint32_t length) = 0;
  virtual bool stamp(FileHandle file, FileStamp& stamp) = 0;
  virtual void foldName(char* name, size_t length) = 0;
  virtual uint32_t readAt(FileHandle file, uint32_t position, void* buffer, uint32_t n) = 0;
  virtual FileHandle reader(FileHandle file) = 0;
  virtual uint32_t writeAt(FileHandle file, uint32_t position, const void* buffer, uint32_t n) = 0;
  virtual DirectoryHandle directoryOpen(DirectoryHandle parent, const char* name, bool create) = 0;
  virtual bool directoryClose(DirectoryHandle directory) = 0;
  virtual FileHandle openIn(DirectoryHandle directory, const char* name, unsigned access,
                            FileCreation creation) = 0;
  virtual bool infoIn(DirectoryHandle directory, const char* name, PathInfo& info) = 0;
  virtual bool listIn(DirectoryHandle directory, DirectoryVisit visit, void* context) = 0;
  virtual bool replaceIn(DirectoryHandle directory, const char* from, const char* to) = 0;
  virtual bool removeIn(DirectoryHandle directory, const char* name) = 0;

 protected:
  // Tables live as long as the program or the scope that placed them; none is deleted through
  // this type, and the platform's needs no destruction at exit.
  ~FileSystem() = default;
};

// Every entry above, declared as an override: the body of a class that takes them all (the
// platform's back end, FileSystemWrapper).
#define PELLMOR_FILE_SYSTEM_OVERRIDES                                                            \
  FileHandle open(const char* path, unsigned access, FileCreation creation) override;            \
  bool close(FileHandle file) override;                                                          \
  FileHandle announceWriter(const char* path) override;                                          \
  uint32_t read(FileHandle file, void* buffer, uint32_t n) override;                             \
  uint32_t write(FileHandle file, const void* buffer, uint32_t n) override;                      \
  bool position(FileHandle file, uint32_t& position) override;                                   \
  uint32_t size(FileHandle file) override;                                                       \
  bool seek(FileHandle file, uint32_t position) override;                                        \
  bool truncateHere(FileHandle file) override;                                                   \
  bool flush(FileHandle file) override;                                                          \
  bool freeSpace(FileHandle file, uint64_t& bytes) override;                                     \
  bool makeDirectory(const char* path) override;                                                 \
  bool pathInfo(const char* path, bool followLinks, PathInfo& info) override;                    \
  bool listDirectory(const char* path, DirectoryVisit visit, void* context) override;            \
  bool replace(const char* from, const char* to) override;                                       \
  bool placeNew(const char* from, const char* to) override;                                      \
  bool remove(const char* path) override;                                                        \
  bool isReadable(const char* path) override;                                                    \
  void startFlush(FileHandle file, uint32_t position, uint32_t length) override;                 \
  bool stamp(FileHandle file, FileStamp& stamp) override;                                        \
  void foldName(char* name, size_t length) override;                                             \
  uint32_t readAt(FileHandle file, uint32_t position, void* buffer, uint32_t n) override;        \
  FileHandle reader(FileHandle file) override;                                                   \
  uint32_t writeAt(FileHandle file, uint32_t position, const void* buffer, uint32_t n) override; \
  DirectoryHandle directoryOpen(DirectoryHandle parent, const char* name, bool create) override; \
  bool directoryClose(DirectoryHandle directory) override;                                       \
  FileHandle openIn(DirectoryHandle directory, const char* name, unsigned access,                \
                    FileCreation creation) override;                                             \
  bool infoIn(DirectoryHandle directory, const char* name, PathInfo& info) override;             \
  bool listIn(DirectoryHandle directory, DirectoryVisit visit, void* context) override;          \
  bool replaceIn(DirectoryHandle directory, const char* from, const char* to) override;          \
  bool removeIn(DirectoryHandle directory, const char* name) override;

// The platform's back end: file_posix.cpp or file_win32.cpp, whichever the build compiles.
FileSystem& PlatformFileSystem();

// Makes `system` the back end under the wrappers from now on; nullptr puts the platform's back
// in place. Handles that one back end gave out mean nothing to another: switch with no file open.
void UseFileSystem(FileSystem* system);

// A table that passes every call to the one below it, for a test to fail, shorten or record the
// calls it overrides. It is in use for as long as it lives: made Outermost, it goes above the
// wrappers in place; made NextToBackEnd, right above the back end, below them (a recorder of
// what reaches the file belongs there, so that a fault injector above it, made before or after,
// decides what that is). Wrappers may leave in any order. Place and remove them with no other
// thread calling the primitives.
class FileSystemWrapper : public FileSystem {
 public:
  enum class Place { Outermost, NextToBackEnd };
  explicit FileSystemWrapper(Place place = Place::Outermost);
  ~FileSystemWrapper();
  FileSystemWrapper(const FileSystemWrapper&) = delete;
  FileSystemWrapper& operator=(const FileSystemWrapper&) = delete;

  PELLMOR_FILE_SYSTEM_OVERRIDES

 protected:
  // The table below this one: the next wrapper towards the back end, or the back end.
  FileSystem& Below() { return *below_; }

 private:
  friend class FileSystemStack;
  FileSystem* below_ = nullptr;
  FileSystemWrapper* inner_ = nullptr;  // the next wrapper towards the back end
};

// A wrapper that decides of every write, sequential or positioned, how many of its bytes go on,
// told where the write starts: fewer than asked stands for a disk that filled up, 0 for a write
// that fails (the primitive reports both as a full disk unless a reason was set).
class WriteLimiter : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  uint32_t write(FileHandle file, const void* buffer, uint32_t n) override;
  uint32_t writeAt(FileHandle file, uint32_t position, const void* buffer, uint32_t n) override;

 protected:
  // At most n; a larger answer counts as n.
  virtual uint32_t Allowed(FileHandle file, uint32_t position, const void* data, uint32_t n) = 0;
};

#endif
