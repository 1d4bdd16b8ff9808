// Disk path separators and file names, the safe-name rule of extraction and the composition of
// disk paths.
#include "engine/paths.h"

#include "engine/file.h"
#include "support/support.h"

namespace {

bool IsSafeLevel(const char* level, size_t length) {
  if (length == 0) return false;
  if (level[0] == '.' && (length == 1 || (length == 2 && level[1] == '.'))) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(level[i]);
    if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
  }
  return true;
}

}  // namespace

bool IsPathSeparator(char c) { return c == '/' || c == kPathSeparator; }

bool EndsWithPathSeparator(const char* path) {
  size_t length = TextLength(path);
  return length != 0 && IsPathSeparator(path[length - 1]);
}

const char* FileNameOf(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (IsPathSeparator(*p)) name = p + 1;
  }
  return name;
}

bool IsSafeMemberPath(const char* relative) {
  const char* level = relative;
  for (;;) {
    const char* slash = FindChar(level, '/');
    if (slash == nullptr) {
      size_t length = TextLength(level);
      return length == 0 || IsSafeLevel(level, length);
    }
    if (!IsSafeLevel(level, static_cast<size_t>(slash - level))) return false;
    level = slash + 1;
  }
}

bool AppendDiskPath(char* path, size_t capacity, const char* relative) {
  size_t used = TextLength(path);
  if (!TextAppendBounded(path, capacity, relative)) return false;
  for (char* p = path + used; *p != '\0'; ++p) {
    if (*p == '/') *p = kPathSeparator;
  }
  return true;
}

bool MakeDirectoryLevel(const char* level) {
  if (MakeDirectory(level)) return true;
  // Made by nobody here, so it may be anything a destination held before: a directory is
  // entered, a link is refused. Checking the link itself, not what it points to, also catches
  // one that dangles, which the next level's creation would otherwise pass through.
  if (PathIsLink(level)) {
    FileSetLastError(FileError::IsLink);
    return false;
  }
  return true;
}

bool MakeDirectoryLevels(const char* path, size_t from) {
  char level[kDiskPathCapacity];
  size_t length = TextLength(path);
  for (size_t i = from; i < length; ++i) {
    if (path[i] != kPathSeparator) continue;
    // The level with its trailing separator, as the directories of a destination are given.
    // One that does not fit its buffer cannot be part of an output path that does.
    if (i + 1 >= sizeof level) return true;
    CopyBytes(level, path, i + 1);
    level[i + 1] = '\0';
    if (!MakeDirectoryLevel(level)) return false;
  }
  return true;
}

bool DirectoryLevels::Make(const char* path, size_t from) {
  size_t length = TextLength(path);
  // A call that starts higher may make a missing parent of a level that failed before, and so
  // change what making that level again would do: it reuses nothing.
  size_t shared = 0;
  while (from >= madeFrom_ && shared < madeLength_ && shared < length &&
         path[shared] == made_[shared]) {
    ++shared;
  }
  char level[kDiskPathCapacity];
  size_t reached = 0;  // the end of the deepest level of path that is made or entered
  bool made = true;
  for (size_t i = from; i < length; ++i) {
    if (path[i] != kPathSeparator) continue;
    if (i + 1 >= sizeof level) break;
    // path up to i is a level of the path before, made or entered then.
    if (i >= madeFrom_ && i < shared) {
      reached = i + 1;
      continue;
    }
    CopyBytes(level, path, i + 1);
    level[i + 1] = '\0';
    if (!MakeDirectoryLevel(level)) {
      made = false;
      break;
    }
    reached = i + 1;
  }
  if (reached != 0) {
    CopyBytes(made_, path, reached);
    made_[reached] = '\0';
    madeLength_ = reached;
    madeFrom_ = from;
  }
  return made;
}
