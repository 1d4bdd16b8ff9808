// Disk paths as callers compose them: the separator, a file's own name, the bounded composition
// of a disk path from archive levels, and what lies at a path.
#ifndef PELLMOR_DISK_PATH_H
#define PELLMOR_DISK_PATH_H

#include <cstddef>
#include <cstdint>

#include "pellmor/entry.h"

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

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

// Appends `relative` to the disk path in `path`, a buffer of `capacity` bytes, with every "/"
// turned into kPathSeparator. False, with the path unchanged, when the result does not fit.
bool AppendDiskPath(char* path, size_t capacity, const char* relative);

// --- what lies at a path ---
// The size of a file that cannot be measured.
constexpr uint32_t kFileSizeError = 0xFFFFFFFFu;
enum class PathKind { File, Directory, Link, Other };  // Other: a device, pipe, socket
struct PathInfo {
  PathKind kind;
  uint64_t size;  // of a File
  // The same pair means the same file, whatever path reached it.
  uint64_t volume;
  uint64_t file;
};
// Whether two descriptions are of one file.
inline bool SameFile(const PathInfo& a, const PathInfo& b) {
  return a.volume == b.volume && a.file == b.file;
}
// What lies at path: with followLinks what a link leads to, else the link itself (on Windows a
// symbolic link or a junction). False with FileError (the file layer's last error) when nothing can
// be learned (NotFound when nothing is there, or a link leads nowhere).
bool PathInfoOf(const char* path, bool followLinks, PathInfo& info);

#endif
