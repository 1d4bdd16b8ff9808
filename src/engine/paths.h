// Where extraction puts a member on disk: the rule that keeps every output inside its destination
// directory, and the walk that makes and enters the directories below a destination. (The
// separators, a file's own name and the composition of disk paths: pellmor/disk_path.h.)
#ifndef PELLMOR_ENGINE_PATHS_H
#define PELLMOR_ENGINE_PATHS_H

#include <cstddef>

#include "engine/file.h"
#include "engine/format.h"
#include "pellmor/disk_path.h"

// None when `relative`, archive levels with "/" between them, stays inside any directory that it
// is composed below and names a file there; otherwise why not. UnsafeName: a leading "/", an
// empty level anywhere (also the last: a name that ends in "/", or the empty name), a level "."
// or "..", or a level holding "\\", ":" (a drive letter, or a stream name on Windows) or a
// control byte (below 0x20, or 0x7F), as characters of the names' code page (names.h: the
// second byte of a double-byte character is none of these). Windows builds also refuse a level that
// Windows would take for a device (DeviceName: "NUL", "com1.txt", "CONOUT$") or change
// (NameAltered: a level that ends in a dot or a space, which Windows drops).
ArchiveError MemberPathProblem(const char* relative);
// The same rule as a yes or no.
inline bool IsSafeMemberPath(const char* relative) {
  return MemberPathProblem(relative) == ArchiveError::None;
}

// Makes the directory at `path`, a disk path, with every level above it that is missing, made in
// order from the top, as `mkdir -p` does. Levels are found by characters (names.h: the second
// byte of a double-byte character is no separator); the deepest level that exists (a root, a
// drive, a share among them) is where making starts, so nothing above it is touched. False with
// FileLastError at the first level that cannot be made; FileError::Exists when what lies at a
// level is no directory.
bool MakeDirectoryLevels(const char* path);

// The directories below one extraction's destination, walked by handles (file.h). The
// destination is opened by its path, which is followed as it reads (a link there is the user's
// own choice); every level below it is made where missing and entered through the handle of the
// level above, never through a symbolic link (or junction) that lies there, dangling or not. So
// what a level was found to be is what the files below it are created in, whatever is renamed or
// put in its place meanwhile. The levels of the last directory entered stay open, so the next
// output in that directory, or below one of its levels, opens only what it does not share.
class DestinationWalk {
 public:
  DestinationWalk() = default;
  ~DestinationWalk() { Close(); }
  DestinationWalk(const DestinationWalk&) = delete;
  DestinationWalk& operator=(const DestinationWalk&) = delete;

  // Opens the destination directory (a disk path). False with FileLastError.
  bool Open(const char* destination);
  // Walks below the destination that `other` opened, which must stay open meanwhile: one walk for
  // each thread that writes below one destination.
  void Share(const DestinationWalk& other);
  // The directory that holds the file of `relative` (archive levels with "/" between them, as
  // MemberPathProblem accepts them): its levels before the last "/", made where missing when
  // `create`, else only entered. kNoDirectory with FileLastError (FileError::IsLink for a level
  // that is a link) at the first level that cannot be entered; nothing below it is touched.
  // The handle stays valid until the next Enter or Close.
  DirectoryHandle Enter(const char* relative, bool create);
  // Closes every level and the destination.
  void Close();

 private:
  // Closes the levels below the first `keep`.
  void CloseBelow(size_t keep);

  static constexpr size_t kMaxLevels = kArchiveNameCapacity / 2 + 1;
  DirectoryHandle levels_[kMaxLevels] = {};  // [0] the destination, then one per level entered
  size_t ends_[kMaxLevels] = {};             // where level i ends in entered_, its "/" included
  size_t depth_ = 0;                         // levels open below the destination
  bool open_ = false;
  bool ownsDestination_ = false;
  char entered_[kArchiveNameCapacity] = "";  // the levels entered, each with its "/"
};

#endif
