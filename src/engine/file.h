// The file primitives: every byte the engine reads or writes passes through these functions.
// One interface; file.cpp applies the checks that every back end shares, then calls the table in
// use (file_system.h): the platform's back end (file_posix.cpp, file_win32.cpp, chosen by the
// build) unless a test puts another in its place, under the wrappers a test may stack on it.
//
// Sharing rule, the same on both back ends: while a file is open, other openers may read it but
// not write it. A second open with write access, or any open of a file that is held open for
// writing, fails with FileError::InUse. A read-only open with kFileShareWrite is the exception: it
// stops nobody, writers included, and no writer stops it (a browser that leaves the file to
// others between its edits).
#ifndef PELLMOR_ENGINE_FILE_H
#define PELLMOR_ENGINE_FILE_H

#include <cstddef>
#include <cstdint>

#include "pellmor/disk_path.h"
#include "pellmor/status.h"

using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;

// Positions and sizes stay below 2^31: the file is positioned with a signed 32-bit distance.
constexpr uint32_t kMaxFilePosition = 0x7FFFFFFFu;

// kFileReadOnce is read access for a file read once from its start, such as a source to pack,
// whose caller checks afterwards with FileStampOf that it read the file it meant (the same file,
// of the size it expected). On POSIX such an open makes no checks of its own and takes no sharing
// lock, so that the whole read costs the open, the reads, that check and the close; others may
// write the file meanwhile, which the check sees by its size. Windows opens it as kFileRead.
enum FileAccess : unsigned {
  kFileRead = 1u,
  kFileWrite = 2u,
  kFileReadWrite = 3u,
  kFileShareWrite = 4u,  // with kFileRead alone: others may write the file while it is held
  kFileReadOnce = 9u,    // read, once (above)
  // With kFileRead alone: the open fails with InUse while a writer waits for the file
  // (FileAnnounceWriter), even where the readers in it would let it in.
  kFileYieldToWriter = 16u,
};
// A read-only open with kFileShareWrite: it holds no write access and lets others write.
inline bool SharesWrites(unsigned access) {
  return (access & kFileShareWrite) != 0 && (access & kFileWrite) == 0;
}

enum class FileCreation {
  OpenExisting,  // fails when the file does not exist
  CreateAlways,  // creates the file, emptying an existing one
  CreateNew,     // creates the file; fails with FileError::Exists when anything is at the path
};

// Why the last primitive on this thread failed (FileError: pellmor/status.h): every primitive
// sets it, to None when it succeeds, so it is read right after the call it is asked about.
// Closing no handle (kNoFile, kNoDirectory) is the one call that leaves it as it was.
FileError FileLastError();
void FileSetLastError(FileError error);

// Opens or creates the file at a zero-terminated path. Returns kNoFile on failure.
// CreateAlways never writes through a symbolic link (on Windows also a junction) that lies at the
// path, dangling or not: it fails with FileError::IsLink and leaves the link and its target alone.
// OpenExisting follows links: the archive or a source file may well be reached through one.
FileHandle FileOpen(const char* path, unsigned access, FileCreation creation);
bool FileClose(FileHandle file);
// Announces a writer that waits for the file at `path` until the readers in it have finished:
// while the handle is held, every open with kFileYieldToWriter fails with InUse, and readers that
// come and go can no longer keep the writer out. The opens that hold the file already keep it,
// and the writer's own open for writing is not stopped by the announcement. One writer at a
// time: a second announcement fails with InUse. FileClose ends it; kNoFile on failure.
FileHandle FileAnnounceWriter(const char* path);
// Reads up to n bytes at the current position; fewer (or 0) at the end of the file, 0 on failure.
uint32_t FileRead(FileHandle file, void* buffer, uint32_t n);
// Writes n bytes at the current position; returns the bytes written, 0 on failure. A short
// count means the disk is full or the write failed.
uint32_t FileWrite(FileHandle file, const void* buffer, uint32_t n);
// Reads up to n bytes at `position`, as FileRead does there; fewer (or 0) at the end of the file,
// 0 on failure. Several threads may read one handle at once this way. Afterwards the current
// position is unspecified: a FileRead or FileWrite that follows seeks first.
uint32_t FileReadAt(FileHandle file, uint32_t position, void* buffer, uint32_t n);
// A handle of its own for reading the open `file` at positions beside it, for a thread that
// reads at once with others: Windows serves one positioned read at a time on a synchronous
// handle. It reads the same file (no path is looked up again), with read access only, and stops
// no opener that the handles held already let in nor lets in one that they stop. kNoFile where
// one handle serves positioned reads of several threads at once (POSIX) or no other handle can
// be had: the caller then reads `file` itself. The last error is None either way; FileClose
// releases it.
FileHandle FileReaderOf(FileHandle file);
// Writes n bytes at `position`, as FileWrite does there, with the same result. Afterwards the
// current position is unspecified.
uint32_t FileWriteAt(FileHandle file, uint32_t position, const void* buffer, uint32_t n);
// Size of the file; afterwards the position is 0. kFileSizeError when it cannot be measured.
uint32_t FileSize(FileHandle file);
// Moves to an absolute position; a position of 2^31 or more fails and does not move.
bool FileSeek(FileHandle file, uint32_t position);
// Makes the current position the end of the file.
bool FileTruncateHere(FileHandle file);
// Starts writing `length` bytes from `position` to the disk and returns at once (Linux:
// sync_file_range), so that a later FileFlush, which still has to be made, finds less to wait
// for. A hint without a result: where the platform has no such call it does nothing.
void FileStartFlush(FileHandle file, uint32_t position, uint32_t length);
// What a writer writes in order, handed to the disk with FileStartFlush in windows of kWindow
// bytes, so that the flush which ends its step finds it written or under way instead of starting
// on all of it. Only a hint: the order of a write sequence rests on its flushes alone.
class FlushAhead {
 public:
  // Windows of 4 and 8 MiB measured alike for creating and cleaning up archives; the smaller one
  // sets the disk going sooner.
  static constexpr uint32_t kWindow = 4u << 20;
  // The writes go on from `position`.
  void From(uint32_t position) { from_ = position; }
  // The bytes up to `to` are written: handed on once a window of them waits, or with `all`
  // whatever waits.
  void Wrote(FileHandle file, uint32_t to, bool all = false) {
    if (to - from_ < (all ? 1 : kWindow)) return;
    FileStartFlush(file, from_, to - from_);
    from_ = to;
  }

 private:
  uint32_t from_ = 0;
};
// Forces written data to the disk (fdatasync / FlushFileBuffers).
bool FileFlush(FileHandle file);
// How many more bytes the volume that holds the open file can take from this program (POSIX:
// fstatvfs, the blocks available to unprivileged users; Windows: GetDiskFreeSpaceExA, which
// counts the user's quota). False when that cannot be learned; a caller then relies on the
// writes themselves to report a full disk.
bool FileFreeSpace(FileHandle file, uint64_t& bytes);
// Creates one directory. False when it cannot be created, also when it exists already.
bool MakeDirectory(const char* path);

// --- whole files and directories, for packing a tree into a new archive ---
// Calls visit with each name in the directory at path, "." and ".." left out, in no particular
// order, until visit returns false. False with FileLastError when the directory cannot be read.
using DirectoryVisit = bool (*)(void* context, const char* name);
bool ListDirectory(const char* path, DirectoryVisit visit, void* context);
// Puts the file at `from` in the place of `to`, whatever was there, in one step: a reader of `to`
// finds the old file or the new one, whole. Made durable before it returns where the platform
// allows (POSIX: the directory is flushed).
bool FileReplace(const char* from, const char* to);
// FileReplace where nothing lies at `to` yet: when anything does, a dangling link or a file that
// appeared a moment ago included, fails with FileError::Exists and leaves both as they were. The
// check and the move are one step, so that of two writers racing for one new path one loses.
bool FilePlaceNew(const char* from, const char* to);
// What tells an open file and its state apart: the same volume and file as PathInfo gives, its
// size, and when it last changed (in the platform's own units, to be compared only). A file
// whose stamp differs from an earlier one of the same handle was written meanwhile.
struct FileStamp {
  uint64_t volume;
  uint64_t file;
  uint64_t size;
  int64_t modified;
  int64_t changed;  // as in PathInfo: POSIX only, 0 elsewhere
};
bool FileStampOf(FileHandle file, FileStamp& stamp);
// The stamp of a file as PathInfoOf or PathInfoIn found it, for comparison with FileStampOf's.
inline FileStamp StampOf(const PathInfo& info) {
  return FileStamp{info.volume, info.file, info.size, info.modified, info.changed};
}
// Whether a file read between the stamps `before` and `after` was left alone meanwhile: the same
// file, of the same size, and by both its times neither rewritten (a write in place at the same
// size moves its modification time) nor given an older time to hide that (which moves its
// change time). Times as fine as the file system keeps them: a source is told apart from its
// rewrite only when the clock ticked between them.
inline bool SameFileState(const FileStamp& before, const FileStamp& after) {
  return before.volume == after.volume && before.file == after.file && before.size == after.size &&
         before.modified == after.modified && before.changed == after.changed;
}
// Turns the `length` bytes of a file name (or a path) into the form in which the file system
// compares names: on Windows letter case is ignored (each UTF-16 unit upper-cased, the bytes in
// the disk paths' code page), elsewhere the bytes are the name.
void FileNameFold(char* name, size_t length);
bool FileRemove(const char* path);

// --- directories held open, for writing below a destination ---
// Names are looked up in a directory that is held open rather than along a path, so that what a
// level was found to be when it was opened is what everything below it is created in, whatever
// is renamed or put in its place meanwhile. A `name` given with a directory is one level: not
// empty, no separator, not "." or "..". It opens only what bears that name (letter case aside):
// on Windows a short (8.3) name that the file system gives to something of another name fails
// with FileError::OtherName.
using DirectoryHandle = intptr_t;
constexpr DirectoryHandle kNoDirectory = -1;

// Opens the directory `name` inside `parent`, made first when `create` and nothing lies there.
// A symbolic link at that level (on Windows also a junction), dangling or not, is never entered
// or made into a directory: FileError::IsLink. Anything else that is not a directory fails with
// FileError::NotFound. With parent kNoDirectory, `name` is a whole path, which is followed as it
// reads (the directory a user names may well be reached through a link); `create` then makes its
// last level only. While the handle is held, the level cannot be removed or renamed on Windows.
// Returns kNoDirectory with FileLastError on failure.
DirectoryHandle DirectoryOpen(DirectoryHandle parent, const char* name, bool create);
bool DirectoryClose(DirectoryHandle directory);
// FileOpen of the file `name` in `directory`, with the same access, creation and sharing, except
// that a link at `name` is never followed, whatever the creation: FileError::IsLink; and that on
// POSIX a file that CreateNew makes takes no sharing lock, since no other opener can hold it yet
// (on Windows the share mode comes with the open and holds as for every file). Extraction writes
// its new outputs so; an existing file it would replace is opened with the lock and compared
// with the open archive (FileStampOf), so that it never writes onto the archive itself.
FileHandle FileOpenIn(DirectoryHandle directory, const char* name, unsigned access,
                      FileCreation creation);
// ListDirectory of a directory held open: what it holds, whatever lies at its path meanwhile.
bool ListDirectoryIn(DirectoryHandle directory, DirectoryVisit visit, void* context);
// PathInfoOf for `name` in `directory`, never following a link that lies there.
bool PathInfoIn(DirectoryHandle directory, const char* name, PathInfo& info);
// FileReplace within one directory, made durable as that is: the file `from` takes the place of
// `to`. A link at `to` is replaced itself, not what it leads to.
bool FileReplaceIn(DirectoryHandle directory, const char* from, const char* to);
// Removes the file (or link) `name` from `directory`.
bool FileRemoveIn(DirectoryHandle directory, const char* name);

#endif
