// The safe-name rule of extraction and the composition of disk paths.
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
