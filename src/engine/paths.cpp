// Disk path separators and file names, the safe-name rule of extraction and the composition of
// disk paths.
#include "engine/paths.h"

#include <initializer_list>

#include "engine/file.h"
#include "support/support.h"

namespace {

#if defined(_WIN32)
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameLetters(const char* level, size_t length, const char* upper) {
  size_t i = 0;
  for (; i < length && upper[i] != '\0'; ++i) {
    if (UpperAscii(level[i]) != upper[i]) return false;
  }
  return i == length && upper[i] == '\0';
}

// Windows opens a device, not a file, for these names in any folder, letter case ignored, also
// with an extension and with spaces before it: "nul.txt", "Com1 .log". The digits of COM and LPT
// include the superscripts 1, 2 and 3 of the ANSI code page.
bool IsDeviceName(const char* level, size_t length) {
  size_t base = 0;
  while (base < length && level[base] != '.') ++base;
  while (base > 0 && level[base - 1] == ' ') --base;
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (SameLetters(level, base, device)) return true;
  }
  if (base != 4 || !(SameLetters(level, 3, "COM") || SameLetters(level, 3, "LPT"))) return false;
  unsigned char digit = static_cast<unsigned char>(level[3]);
  return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}
#endif

ArchiveError LevelProblem(const char* level, size_t length) {
  if (length == 0) return ArchiveError::UnsafeName;
  if (level[0] == '.' && (length == 1 || (length == 2 && level[1] == '.'))) {
    return ArchiveError::UnsafeName;
  }
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(level[i]);
    if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return ArchiveError::UnsafeName;
  }
#if defined(_WIN32)
  if (IsDeviceName(level, length)) return ArchiveError::DeviceName;
  // Windows drops them when it makes the name: "a." and "a " would both become "a".
  if (level[length - 1] == '.' || level[length - 1] == ' ') return ArchiveError::NameAltered;
#endif
  return ArchiveError::None;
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

ArchiveError MemberPathProblem(const char* relative) {
  const char* level = relative;
  for (;;) {
    const char* slash = FindChar(level, '/');
    size_t length = slash != nullptr ? static_cast<size_t>(slash - level) : TextLength(level);
    ArchiveError problem = LevelProblem(level, length);
    if (problem != ArchiveError::None || slash == nullptr) return problem;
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
