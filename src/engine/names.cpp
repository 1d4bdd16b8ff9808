/*
 * Turns names and paths between code pages and keeps two process-wide numbers, one for names
 * within a directory and one for whole disk paths. UseNameCodePage checks a code page, sets both
 * numbers and marks the names' code page as given; until then NameToUtf8 and Utf8ToName hand bytes
 * through as they are. Outside Windows it also builds a file system wrapper that turns incoming
 * paths into UTF-8 and listed names back. UseDiskCodePage overwrites the paths' number too, so
 * UsePathCodePage has to come after it for the two to differ.
 */
#include "engine/names.h"

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

#include "engine/file_system.h"

namespace {

#if defined(_WIN32)
// The ANSI code page held by its number. Windows may have UTF-8 as its ANSI code page, and a
// conversion into UTF-8 takes neither WC_NO_BEST_FIT_CHARS nor the default-character question, also
// when it is asked for as CP_ACP: every conversion tells UTF-8 by the number alone.
unsigned ByNumber(unsigned codePage) { return codePage == kAnsiCodePage ? GetACP() : codePage; }
#else
// Linux has no ANSI code page: kAnsiCodePage stands for the bytes as they are.
unsigned ByNumber(unsigned codePage) { return codePage; }
#endif

// Names within a directory (member names), and whole disk paths.
unsigned diskCodePage = ByNumber(kAnsiCodePage);
unsigned pathCodePage = ByNumber(kAnsiCodePage);
// Set only by UseNameCodePage, once the code page has passed its check. UseDiskCodePage alone
// leaves it false, and NameToUtf8 and Utf8ToName then still copy bytes.
bool namesGiven = false;
// Stands until UseDiskCodePage writes a number into it. The longest text is 24 characters, ten
// digits and the terminator, 35 bytes of the 48.
char notInCodePage[48] = "not a name in the code page";

#if defined(_WIN32)

// Whole characters from one code page through UTF-16 to another, never by a best-fit letter.
bool Convert(unsigned from, unsigned to, const char* text, size_t length, std::string& out) {
  // `text` must not point into `out`, which is emptied before the text is read. After a false
  // return the content of `out` means nothing.
  out.clear();
  // MultiByteToWideChar takes a length of 0 as an error, but an empty name is valid text.
  if (length == 0) return true;
  int units =
      MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), nullptr, 0);
  if (units <= 0) return false;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), &wide[0], units);
  BOOL usedDefault = FALSE;
  // The two kinds of target report a character they cannot take differently: UTF-8 makes the call
  // return 0, another code page sets usedDefault. Both are tested after the measuring call and
  // again after the writing one.
  DWORD flags = to == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL* checkDefault = to == CP_UTF8 ? nullptr : &usedDefault;
  int bytes = WideCharToMultiByte(to, flags, wide.data(), units, nullptr, 0, nullptr, checkDefault);
  if (bytes <= 0 || usedDefault) return false;
  out.assign(static_cast<size_t>(bytes), '\0');
  bytes = WideCharToMultiByte(to, flags, wide.data(), units, &out[0], bytes, nullptr, checkDefault);
  return bytes > 0 && !usedDefault;
}

#else

std::string IconvName(unsigned codePage) {
  return codePage == kUtf8CodePage ? "UTF-8" : "CP" + std::to_string(codePage);
}

// iconv has every Windows code page as CPnnn. A character that the target lacks fails the
// conversion (no //TRANSLIT: never a best-fit letter), and so does any irreversible step.
bool Convert(unsigned from, unsigned to, const char* text, size_t length, std::string& out) {
  out.clear();
  if (length == 0) return true;
  // iconv_open takes the target first and the source second, the reverse of this function's
  // parameters.
  iconv_t converter = iconv_open(IconvName(to).c_str(), IconvName(from).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  // Each character takes at least one byte of input and at most four of UTF-8, so this room is
  // enough. In code page 932 the two bytes 83 5C get 8 bytes, fill 3 (E3 82 BD), and the resize
  // below cuts the other 5.
  out.assign(length * 4, '\0');
  char* in = const_cast<char*>(text);
  size_t inLeft = length;
  char* at = &out[0];
  size_t outLeft = out.size();
  size_t irreversible = iconv(converter, &in, &inLeft, &at, &outLeft);
  iconv_close(converter);
  // iconv returns (size_t)-1 on an error, which is not 0 either, so one test catches invalid
  // bytes, a character cut off at the end and irreversible steps.
  if (irreversible != 0 || inLeft != 0) return false;
  out.resize(out.size() - outLeft);
  return true;
}

// The lead bytes of the double-byte code pages, which iconv does not tell.
bool IsLeadByte(unsigned codePage, unsigned char c) {
  // For 83 5C in code page 932, 83 lies in 81 to 9F, so the character is two bytes long and 5C is
  // not read as a separator. A0 to DF fall between the two ranges and stand alone. UTF-8 takes the
  // default: no byte of its longer characters is below 80, so stepping byte by byte cannot find a
  // false separator.
  switch (codePage) {
    case 932: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case 936:
    case 949:
    case 950: return c >= 0x81 && c <= 0xFE;
    default: return false;
  }
}

// The names' code page at the file system's edge: every path and name on its way in is turned
// from it into UTF-8, the names a directory lists on their way out back into it.
class NameCodePageFiles final : public FileSystemWrapper {
 public:
  NameCodePageFiles() : FileSystemWrapper(Place::NextToBackEnd) {}

  // As in the methods below, a path that does not convert never reaches the back end: In has set
  // the reason, and the call fails with its own failure value.
  FileHandle open(const char* path, unsigned access, FileCreation creation) override {
    std::string disk;
    return In(path, disk) ? Below().open(disk.c_str(), access, creation) : kNoFile;
  }
  bool makeDirectory(const char* path) override {
    std::string disk;
    return In(path, disk) && Below().makeDirectory(disk.c_str());
  }
  bool pathInfo(const char* path, bool followLinks, PathInfo& info) override {
    std::string disk;
    return In(path, disk) && Below().pathInfo(disk.c_str(), followLinks, info);
  }
  bool listDirectory(const char* path, DirectoryVisit visit, void* context) override {
    std::string disk;
    if (!In(path, disk)) return false;
    Listing listing{visit, context, false};
    bool ok = Below().listDirectory(disk.c_str(), Listing::Visit, &listing);
    // Set only after the back end has returned, so that nothing it does while ending the listing
    // replaces the reason.
    if (listing.failed) FileSetLastError(FileError::NotInCodePage);
    return ok && !listing.failed;
  }
  bool replace(const char* from, const char* to) override {
    std::string diskFrom;
    std::string diskTo;
    // Both names are converted before the back end is called, so a bad second name leaves the
    // first file untouched.
    return In(from, diskFrom) && In(to, diskTo) &&
           Below().replace(diskFrom.c_str(), diskTo.c_str());
  }
  bool placeNew(const char* from, const char* to) override {
    std::string diskFrom;
    std::string diskTo;
    return In(from, diskFrom) && In(to, diskTo) &&
           Below().placeNew(diskFrom.c_str(), diskTo.c_str());
  }
  FileHandle announceWriter(const char* path) override {
    std::string disk;
    return In(path, disk) ? Below().announceWriter(disk.c_str()) : kNoFile;
  }
  bool listIn(DirectoryHandle directory, DirectoryVisit visit, void* context) override {
    Listing listing{visit, context, false};
    bool ok = Below().listIn(directory, Listing::Visit, &listing);
    if (listing.failed) FileSetLastError(FileError::NotInCodePage);
    return ok && !listing.failed;
  }
  bool remove(const char* path) override {
    std::string disk;
    return In(path, disk) && Below().remove(disk.c_str());
  }
  bool isReadable(const char* path) override {
    std::string disk;
    return In(path, disk) && Below().isReadable(disk.c_str());
  }
  // Only the name is converted; the parent is an open handle and carries no text.
  DirectoryHandle directoryOpen(DirectoryHandle parent, const char* name, bool create) override {
    std::string disk;
    return In(name, disk) ? Below().directoryOpen(parent, disk.c_str(), create) : kNoDirectory;
  }
  FileHandle openIn(DirectoryHandle directory, const char* name, unsigned access,
                    FileCreation creation) override {
    std::string disk;
    return In(name, disk) ? Below().openIn(directory, disk.c_str(), access, creation) : kNoFile;
  }
  bool infoIn(DirectoryHandle directory, const char* name, PathInfo& info) override {
    std::string disk;
    return In(name, disk) && Below().infoIn(directory, disk.c_str(), info);
  }
  bool replaceIn(DirectoryHandle directory, const char* from, const char* to) override {
    std::string diskFrom;
    std::string diskTo;
    return In(from, diskFrom) && In(to, diskTo) &&
           Below().replaceIn(directory, diskFrom.c_str(), diskTo.c_str());
  }
  bool removeIn(DirectoryHandle directory, const char* name) override {
    std::string disk;
    return In(name, disk) && Below().removeIn(directory, disk.c_str());
  }

 private:
  struct Listing {
    DirectoryVisit visit;
    void* context;
    // Tells a listing ended by a name that does not convert from one that the caller's visitor
    // ended itself, since both return false to the back end.
    bool failed;
    static bool Visit(void* self, const char* name) {
      Listing& listing = *static_cast<Listing*>(self);
      std::string text;
      if (!Convert(kUtf8CodePage, diskCodePage, name, std::char_traits<char>::length(name), text)) {
        listing.failed = true;
        return false;
      }
      // The converted name lives only for this call; a visitor that wants it later must copy it.
      return listing.visit(listing.context, text.c_str());
    }
  };
  // Reads diskCodePage on each call, so a later UseDiskCodePage also changes how the wrapper
  // already built converts.
  static bool In(const char* path, std::string& disk) {
    if (Convert(diskCodePage, kUtf8CodePage, path, std::char_traits<char>::length(path), disk)) {
      return true;
    }
    FileSetLastError(FileError::NotInCodePage);
    return false;
  }
};

#endif

}  // namespace

void UseDiskCodePage(unsigned codePage) {
  unsigned number = ByNumber(codePage);
  diskCodePage = number;
  pathCodePage = number;
  if (number != kAnsiCodePage) {
    std::snprintf(notInCodePage, sizeof notInCodePage, "not a name in code page %u", number);
  }
}
unsigned DiskCodePage() { return diskCodePage; }
void UsePathCodePage(unsigned codePage) { pathCodePage = ByNumber(codePage); }
unsigned PathCodePage() { return pathCodePage; }
const char* NotInCodePageText() { return notInCodePage; }

// Judges the spelling alone; whether the system has the code page is for IsKnownCodePage.
// `codePage` is left as it was when the result is false.
bool CodePageOfName(const char* text, unsigned& codePage) {
  const std::string name = text;
  if (name == "utf-8" || name == "UTF-8" || name == "utf8") {
    codePage = kUtf8CodePage;
    return true;
  }
  if (name == "ansi") {
    codePage = kAnsiCodePage;
    return true;
  }
  // Five digits make at most 99999, so the sum below cannot overflow; the range check then turns
  // down 0 and, say, 70000. "932" grows as 9, 93, 932.
  if (name.empty() || name.size() > 5) return false;
  unsigned number = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number == 0 || number > 65535) return false;
  codePage = number;
  return true;
}

bool UseNameCodePage(unsigned codePage) {
#if defined(_WIN32)
  if (!IsKnownCodePage(codePage)) return false;
#else
  // "ansi": the bytes as they are, as without --names; Linux has no ANSI code page.
  if (codePage == kAnsiCodePage) return true;
  // Checked before anything is changed: a refused code page leaves the numbers, the flag and the
  // file system as they were.
  if (!IsKnownCodePage(codePage)) return false;
  // Built once, by the first call that gets here, and kept until the program ends; a later call
  // only changes the numbers it reads.
  static NameCodePageFiles files;
#endif
  UseDiskCodePage(codePage);
  namesGiven = true;
  return true;
}

bool NamesCodePageGiven() { return namesGiven; }

// Goes through ByNumber so that Convert sees UTF-8 by its number when it is the ANSI code page,
// and picks its flags by that.
bool ConvertText(unsigned from, unsigned to, const char* text, size_t length, std::string& out) {
  return Convert(ByNumber(from), ByNumber(to), text, length, out);
}

bool IsKnownCodePage(unsigned codePage) {
#if defined(_WIN32)
  return codePage == kAnsiCodePage || codePage == kUtf8CodePage || IsValidCodePage(codePage);
#else
  std::string probe;
  // The probe needs a letter, as Convert returns true for empty text without asking iconv for the
  // code page.
  return Convert(codePage, kUtf8CodePage, "a", 1, probe);
#endif
}

bool NameToUtf8(const char* text, size_t length, std::string& utf8) {
  if (!NamesCodePageGiven()) {
    utf8.assign(text, length);
    return true;
  }
  return Convert(diskCodePage, kUtf8CodePage, text, length, utf8);
}

bool Utf8ToName(const char* text, size_t length, std::string& name) {
  if (!NamesCodePageGiven()) {
    name.assign(text, length);
    return true;
  }
  return Convert(kUtf8CodePage, diskCodePage, text, length, name);
}

bool PathLevelAsName(const char* level, std::string& name) {
  size_t length = std::char_traits<char>::length(level);
  // With one code page for both, the bytes are copied without a check that they are text in it.
  if (pathCodePage == diskCodePage) {
    name.assign(level, length);
    return true;
  }
  if (Convert(pathCodePage, diskCodePage, level, length, name)) return true;
  FileSetLastError(FileError::NotInCodePage);
  return false;
}

#if defined(_WIN32)

size_t NameCharacterLength(const char* name, size_t left) {
  // A lead byte with nothing behind it counts as one byte, so a step never passes the end of the
  // name.
  return left >= 2 && IsDBCSLeadByteEx(diskCodePage, static_cast<BYTE>(name[0])) ? 2 : 1;
}

size_t PathCharacterLength(const char* path, size_t left) {
  return left >= 2 && IsDBCSLeadByteEx(pathCodePage, static_cast<BYTE>(path[0])) ? 2 : 1;
}

bool IsSuperscriptDigit(unsigned char c) {
  if (c < 0x80) return false;
  char byte = static_cast<char>(c);
  WCHAR wide = 0;
  // The byte is converted on its own, so a lead byte, or a byte of a longer UTF-8 character, fails
  // here and is no digit. In code page 1252, B9 becomes U+00B9 and counts.
  if (MultiByteToWideChar(diskCodePage, MB_ERR_INVALID_CHARS, &byte, 1, &wide, 1) != 1) {
    return false;
  }
  return wide == 0x00B9 || wide == 0x00B2 || wide == 0x00B3;
}

#else

size_t NameCharacterLength(const char* name, size_t left) {
  return left >= 2 && IsLeadByte(diskCodePage, static_cast<unsigned char>(name[0])) ? 2 : 1;
}

size_t PathCharacterLength(const char* path, size_t left) {
  return left >= 2 && IsLeadByte(pathCodePage, static_cast<unsigned char>(path[0])) ? 2 : 1;
}

bool IsSuperscriptDigit(unsigned char) { return false; }

#endif
