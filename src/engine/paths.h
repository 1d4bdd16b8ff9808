// Disk paths and where extraction puts a member on disk: the separators and a file's own name,
// the rule that keeps every output inside its destination directory, and the bounded
// composition of disk paths from archive paths. The engine's folder extraction, rfa and the
// desktop program all go through these.
#ifndef PELLMOR_ENGINE_PATHS_H
#define PELLMOR_ENGINE_PATHS_H

#include <cstddef>

#include "engine/archive.h"
#include "engine/format.h"

// Disk paths: at most 255 bytes of text and the terminator.
constexpr size_t kDiskPathCapacity = 256;
// Archive names composed from a prefix and a rest: room for the longest name an entry can hold,
// so that every readable member can be reached through its folder.
constexpr size_t kArchiveNameCapacity = kMaxReadNameLength + 1;

// Whether `c` ends a level of a disk path: "/", and on Windows "\" as well (kPathSeparator is
// the one that composed paths use).
bool IsPathSeparator(char c);
// Whether the disk path's last byte is a separator.
bool EndsWithPathSeparator(const char* path);
// The file's own name in a disk path: what follows its last separator. The whole path when it
// has no separator; empty when it ends in one.
const char* FileNameOf(const char* path);

// None when `relative`, archive levels with "/" between them, stays inside any directory that it
// is composed below and names a file there; otherwise why not. UnsafeName: a leading "/", an
// empty level anywhere (also the last: a name that ends in "/", or the empty name), a level "."
// or "..", or a level holding "\\", ":" (a drive letter, or a stream name on Windows) or a
// control byte (below 0x20, or 0x7F). Windows builds also refuse a level that Windows would
// take for a device (DeviceName: "NUL", "com1.txt", "CONOUT$") or change (NameAltered: a level
// that ends in a dot or a space, which Windows drops).
ArchiveError MemberPathProblem(const char* relative);
// The same rule as a yes or no.
inline bool IsSafeMemberPath(const char* relative) {
  return MemberPathProblem(relative) == ArchiveError::None;
}

// Appends `relative` to the disk path in `path`, a buffer of `capacity` bytes, with every "/"
// turned into kPathSeparator. False, with the path unchanged, when the result does not fit.
bool AppendDiskPath(char* path, size_t capacity, const char* relative);

// Makes one directory level (given with its trailing separator) for extraction to write into.
// A level that exists already is entered as it is, unless it is a symbolic link: then false,
// with FileError::IsLink, since whatever lies below it would land outside the destination.
// Other failures to make a level are not examined here, since a level usually exists already;
// one that cannot be made shows up when the output file below it cannot be created.
bool MakeDirectoryLevel(const char* level);

// Makes, top down, every directory level of `path` that ends after its first `from` bytes:
// for each separator at index `from` or later, the path up to and including that separator,
// with MakeDirectoryLevel. False at the first level that is a link; the levels below it are not
// touched.
bool MakeDirectoryLevels(const char* path, size_t from);

// MakeDirectoryLevels for a walk that makes the levels of one output after another: a level
// that this walk has made or entered already, as a level of the path it was given just before
// (in a call that started no lower), is not made again. A walk writes only files, and a file cannot
// take the place of a directory, so making such a level again could only repeat what happened the
// first time; it would cost one or two system calls per level and member. Levels that failed are
// not remembered, so the next output below them fails the same way.
class DirectoryLevels {
 public:
  // As MakeDirectoryLevels(path, from).
  bool Make(const char* path, size_t from);

 private:
  char made_[kDiskPathCapacity] = "";  // the last path, up to the end of its deepest level made
  size_t madeLength_ = 0;
  size_t madeFrom_ = 0;  // its levels from this index on were made or entered
};

#endif
