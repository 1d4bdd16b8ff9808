// Disk path separators and file names, the safe-name rule of extraction and the composition of
// disk paths.
#include "engine/paths.h"

#include <initializer_list>

#include "engine/file.h"
#include "engine/names.h"
#include "support/support.h"

namespace {

#if defined(_WIN32)
// Changes only a to z, so bytes above 0x7F compare as they are, whatever the locale.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `upper` must already be in upper case. Both texts must end together: "CONX" stops at i = 3 with
// a letter left over, and "CO" stops with the "N" of "CON" unmatched.
bool SameLetters(const char* level, size_t length, const char* upper) {
  size_t i = 0;
  for (; i < length && upper[i] != '\0'; ++i) {
    if (UpperAscii(level[i]) != upper[i]) return false;
  }
  return i == length && upper[i] == '\0';
}

// Windows opens a device, not a file, for these names in any folder, letter case ignored, also
// with an extension and with spaces before it: "nul.txt", "Com1 .log". The digits of COM and LPT
// include the superscripts 1, 2 and 3, where the code page has them.
bool IsDeviceName(const char* level, size_t length) {
  size_t base = 0;
  while (base < length && level[base] != '.') ++base;
  while (base > 0 && level[base - 1] == ' ') --base;
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (SameLetters(level, base, device)) return true;
  }
  if (base != 4 || !(SameLetters(level, 3, "COM") || SameLetters(level, 3, "LPT"))) return false;
  unsigned char digit = static_cast<unsigned char>(level[3]);
  return (digit >= '0' && digit <= '9') || IsSuperscriptDigit(digit);
}
#endif

ArchiveError LevelProblem(const char* level, size_t length) {
  if (length == 0) return ArchiveError::UnsafeName;
  if (level[0] == '.' && (length == 1 || (length == 2 && level[1] == '.'))) {
    return ArchiveError::UnsafeName;
  }
  // Characters, not bytes: the second byte of a double-byte character is never one of these.
  for (size_t i = 0; i < length;) {
    size_t bytes = NameCharacterLength(level + i, length - i);
    unsigned char c = static_cast<unsigned char>(level[i]);
    if (bytes == 1 && (c < 0x20 || c == 0x7F || c == '\\' || c == ':')) {
      return ArchiveError::UnsafeName;
    }
    i += bytes;
  }
#if defined(_WIN32)
  // The file system would refuse them as "no such file", which says nothing of the name.
  for (size_t i = 0; i < length;) {
    size_t bytes = NameCharacterLength(level + i, length - i);
    char c = level[i];
    if (bytes == 1 && (c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"')) {
      return ArchiveError::ReservedCharacter;
    }
    i += bytes;
  }
  if (IsDeviceName(level, length)) return ArchiveError::DeviceName;
  // Windows drops them when it makes the name: "a." and "a " would both become "a".
  if (level[length - 1] == '.' || level[length - 1] == ' ') return ArchiveError::NameAltered;
#endif
  return ArchiveError::None;
}

}  // namespace

bool IsPathSeparator(char c) { return c == '/' || c == kPathSeparator; }

bool EndsWithPathSeparator(const char* path) {
  const char* last = nullptr;
  for (const char* p = path; *p != '\0'; p = NextPathCharacter(p)) last = p;
  return last != nullptr && IsPathSeparator(*last) && NextPathCharacter(last) == last + 1;
}

const char* FileNameOf(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0';) {
    const char* next = NextPathCharacter(p);
    if (next == p + 1 && IsPathSeparator(*p)) name = next;
    p = next;
  }
  return name;
}

// Reports the leftmost problem. In "a//b" the second level is empty; in "a/" the text after the
// slash is an empty last level.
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

// No separator is put between the two parts; `path` must already end in one where it is needed.
// Only the appended part is converted.
bool AppendDiskPath(char* path, size_t capacity, const char* relative) {
  size_t used = TextLength(path);
  if (!TextAppendBounded(path, capacity, relative)) return false;
  for (char* p = path + used; *p != '\0'; ++p) {
    if (*p == '/') *p = kPathSeparator;
  }
  return true;
}

bool MakeDirectoryLevels(const char* path) {
  size_t length = TextLength(path);
  if (length >= kDiskPathCapacity) {
    FileSetLastError(FileError::TooLarge);
    return false;
  }
  // Where each level ends: before a separator that follows a level, or at the end.
  static constexpr size_t kMaxDiskLevels = kDiskPathCapacity / 2 + 1;
  size_t ends[kMaxDiskLevels];
  size_t count = 0;
  bool inLevel = false;
  for (size_t at = 0; at < length;) {
    size_t step = PathCharacterLength(path + at, length - at);
    bool separator = step == 1 && IsPathSeparator(path[at]);
    if (separator && inLevel) ends[count++] = at;
    inLevel = !separator;
    at += step;
  }
  if (inLevel) ends[count++] = length;
  char level[kDiskPathCapacity];
  auto levelOf = [&](size_t i) {
    CopyBytes(level, path, ends[i]);
    level[ends[i]] = '\0';
    return level;
  };
  // The deepest level that is there; what cannot be looked at is taken as missing, and making
  // the level below it then says why.
  size_t first = count;
  PathInfo info;
  for (; first > 0; --first) {
    if (!PathInfoOf(levelOf(first - 1), true, info)) continue;
    if (info.kind == PathKind::Directory) break;
    FileSetLastError(FileError::Exists);
    return false;
  }
  for (size_t i = first; i < count; ++i) {
    if (MakeDirectory(levelOf(i))) continue;
    FileError reason = FileLastError();
    // Another program may have made it meanwhile.
    if (reason == FileError::Exists && PathInfoOf(level, true, info) &&
        info.kind == PathKind::Directory)
      continue;
    FileSetLastError(reason);
    return false;
  }
  FileSetLastError(FileError::None);
  return true;
}

bool DestinationWalk::Open(const char* destination) {
  Close();
  levels_[0] = DirectoryOpen(kNoDirectory, destination, false);
  open_ = ownsDestination_ = levels_[0] != kNoDirectory;
  return open_;
}

// The destination's handle is borrowed, so Close here leaves it to its owner.
void DestinationWalk::Share(const DestinationWalk& other) {
  Close();
  levels_[0] = other.levels_[0];
  open_ = other.open_;
  ownsDestination_ = false;
}

// Closes the deepest level first. ends_[0] stays 0, so keeping no level empties entered_.
void DestinationWalk::CloseBelow(size_t keep) {
  while (depth_ > keep) DirectoryClose(levels_[depth_--]);
  entered_[ends_[depth_]] = '\0';
}

void DestinationWalk::Close() {
  if (!open_) return;
  CloseBelow(0);
  if (ownsDestination_) DirectoryClose(levels_[0]);
  open_ = ownsDestination_ = false;
}

DirectoryHandle DestinationWalk::Enter(const char* relative, bool create) {
  if (!open_) {
    FileSetLastError(FileError::NotFound);
    return kNoDirectory;
  }
  const char* last = FindLastChar(relative, '/');
  size_t length = last != nullptr ? static_cast<size_t>(last - relative) + 1 : 0;
  if (length >= sizeof entered_) {
    FileSetLastError(FileError::TooLarge);
    return kNoDirectory;
  }
  // The levels that this directory shares with the one entered before stay open.
  size_t same = 0;
  while (same < length && same < ends_[depth_] && entered_[same] == relative[same]) ++same;
  size_t keep = 0;
  while (keep < depth_ && ends_[keep + 1] <= same) ++keep;
  CloseBelow(keep);
  for (size_t start = ends_[depth_]; start < length;) {
    size_t end = start;
    while (relative[end] != '/') ++end;
    char level[kArchiveNameCapacity];
    CopyBytes(level, relative + start, end - start);
    level[end - start] = '\0';
    DirectoryHandle next = DirectoryOpen(levels_[depth_], level, create);
    if (next == kNoDirectory) return kNoDirectory;
    CopyBytes(entered_ + start, relative + start, end + 1 - start);
    entered_[end + 1] = '\0';
    levels_[++depth_] = next;
    ends_[depth_] = end + 1;
    start = end + 1;
  }
  return levels_[depth_];
}
