// Disk paths as callers compose them: the separator, a file's own name, the bounded composition
// of a disk path from archive levels, and what lies at a path.
#ifndef PELLMOR_DISK_PATH_H
#define PELLMOR_DISK_PATH_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "pellmor/entry.h"
#include "pellmor/status.h"

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Disk paths: at most 4095 bytes of text and the terminator, as Linux takes them; on Windows that
// reaches well past MAX_PATH, which the back end passes in the long ("\\?\") form.
constexpr size_t kDiskPathCapacity = 4096;
// Archive names composed from a prefix and a rest: room for the longest name an entry can hold,
// so that every readable member can be reached through its folder.
constexpr size_t kArchiveNameCapacity = kMaxReadNameLength + 1;

// Whether `c` ends a level of a disk path: "/", and on Windows "\" as well (kPathSeparator is
// the one that composed paths use).
bool IsPathSeparator(char c);
// Whether the disk path's last character is a separator.
bool EndsWithPathSeparator(const char* path);
// The file's own name in a disk path: what follows its last separator. The whole path when it
// has no separator; empty when it ends in one. Both read the path as characters of the paths'
// code page (PathCodePage), in which the second byte of a double-byte character is no separator.
const char* FileNameOf(const char* path);

// Appends `relative` to the disk path in `path`, a buffer of `capacity` bytes, with every "/"
// turned into kPathSeparator. False, with the path unchanged, when the result does not fit.
bool AppendDiskPath(char* path, size_t capacity, const char* relative);

// --- the bytes of disk paths ---
// On Windows the file system's names are UTF-16 and the engine's text is converted at the back
// end's edge from a code page: kAnsiCodePage (the default: the system's ANSI code page, as the
// ...A calls of Windows take paths), kUtf8CodePage or a Windows code page number. Characters are
// converted whole, never split as bytes, and never by a best-fit mapping: a name that the code
// page cannot hold fails with FileError::NotInCodePage. Two kinds of text reach the file system:
// whole disk paths (what is opened, made, looked at, listed, moved or removed by its path, and an
// extraction's destination) and names within a directory (a level or a file opened below a
// directory held open, the names a listing gives): member names become the latter. Both are in
// DiskCodePage() unless UsePathCodePage gave paths one of their own. Chosen once at start, before
// any file is opened. Elsewhere paths are the file system's own bytes and the choice is only kept.
constexpr unsigned kAnsiCodePage = 0;
constexpr unsigned kUtf8CodePage = 65001;
// The code page of names within a directory, and of disk paths as well. On Windows it reads back
// by its number: kAnsiCodePage as the system's ANSI code page, which may be UTF-8.
void UseDiskCodePage(unsigned codePage);
unsigned DiskCodePage();
// Whole disk paths in `codePage` while names within a directory stay in DiskCodePage(): the
// front end holds the paths of the system's UTF-16 dialogs as UTF-8, which spells every folder,
// and keeps member names in the ANSI code page. Called after UseDiskCodePage or UseNameCodePage,
// which give paths the names' code page again. A path composed of a disk path and member names
// and then opened by that path is taken to be in one code page: only rfa composes such paths,
// and it keeps one code page for both.
void UsePathCodePage(unsigned codePage);
unsigned PathCodePage();

// --- the code page of member names (rfa --names) ---
// A code page as it is named: "utf-8" (also "UTF-8" and "utf8"), "ansi", or its number, 1 to
// 65535 in decimal digits alone. False for any other text; whether the system has that code page
// is not asked here.
bool CodePageOfName(const char* text, unsigned& codePage);
// Makes member names and paths text in `codePage` (kUtf8CodePage, kAnsiCodePage or a Windows
// code page number): on Windows it becomes the disk paths' code page; on Linux paths are converted
// from it to UTF-8 at the file system's edge, and the names a directory lists back into it
// (iconv), while kAnsiCodePage keeps the bytes as they are. False when the system has no such
// code page. Chosen once at start, before any file is opened.
bool UseNameCodePage(unsigned codePage);
// Whether a code page was chosen with UseNameCodePage (then names are shown in UTF-8).
bool NamesCodePageGiven();
// `length` bytes of text in the names' code page as UTF-8, and the other way; false when the
// text is none in the code page it is taken from, or the other cannot hold it. Without a chosen
// code page both copy the bytes.
bool NameToUtf8(const char* text, size_t length, std::string& utf8);
bool Utf8ToName(const char* text, size_t length, std::string& name);
// The bytes of the character that starts at `name`, of at most `left` bytes (at least 1): 2 for
// the lead byte of a double-byte character of the names' code page (932, 936, 949, 950), else 1.
// The second byte of such a character may read as "\\" and is still none.
size_t NameCharacterLength(const char* name, size_t left);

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
  // When the bytes of a File last changed, and (POSIX; 0 elsewhere) when the file itself last
  // did, in its bytes, names or mode: in the platform's units, to be compared only.
  int64_t modified;
  int64_t changed;
};
// Whether two descriptions are of one file.
inline bool SameFile(const PathInfo& a, const PathInfo& b) {
  return a.volume == b.volume && a.file == b.file;
}
// What lies at path: with followLinks what a link leads to, else the link itself (on Windows a
// symbolic link or a junction). False with FileError (the file layer's last error) when nothing can
// be learned (NotFound when nothing is there, or a link leads nowhere).
bool PathInfoOf(const char* path, bool followLinks, PathInfo& info);

// Whether the file at path can be opened for reading now, as far as its permissions tell; cheaper
// than opening it, for checking many files before any is read.
bool PathIsReadable(const char* path);
// Why the last call of the file layer on this thread failed, PathInfoOf and PathIsReadable
// among them: FileError::None after a success (engine/file.h says more).
FileError FileLastError();

#endif
