// Member names as characters of their code page. On Windows a name's bytes are in the ANSI code
// page, which may be a double-byte one (932, 936, 949, 950): there the second byte of a
// character can read as "\\" ("ソ" is 83 5C in code page 932) and is still no separator. The
// safe-name rule (paths.h) steps through a name character by character with these.
#ifndef PELLMOR_ENGINE_NAMES_H
#define PELLMOR_ENGINE_NAMES_H

#include <cstddef>
#include <string>

#include "pellmor/disk_path.h"

// The reason for a name that is no text in the disk paths' code page, or that it cannot hold:
// "not a name in code page 932", with the code page's number.
const char* NotInCodePageText();

// `length` bytes of text in code page `from` as text in code page `to` (kUtf8CodePage, a Windows
// code page number, on Windows also kAnsiCodePage), whatever code page the names use: whole
// characters, never a look-alike. False when the text is none in `from` or `to` cannot hold it,
// or the system lacks either code page (IsKnownCodePage tells which).
bool ConvertText(unsigned from, unsigned to, const char* text, size_t length, std::string& out);
bool IsKnownCodePage(unsigned codePage);

// The character after the one at `text`, in zero-terminated text.
inline const char* NextCharacter(const char* text) {
  return text + NameCharacterLength(text, text[1] == '\0' ? 1 : 2);
}

// The same for a whole disk path, whose code page may be another (UsePathCodePage).
size_t PathCharacterLength(const char* path, size_t left);
inline const char* NextPathCharacter(const char* text) {
  return text + PathCharacterLength(text, text[1] == '\0' ? 1 : 2);
}

// A file's own name from a disk path (in the paths' code page) as a name within its directory
// (in the names'), which is how a file is opened below a directory held open. The bytes as they
// are while both code pages are one; false, with FileError::NotInCodePage, for a name that the
// names' code page cannot hold.
bool PathLevelAsName(const char* level, std::string& name);

// Whether the byte is a superscript 1, 2 or 3 in the names' code page: Windows takes "COM¹" for
// a device as it takes "COM1". Only on Windows; elsewhere no byte is.
bool IsSuperscriptDigit(unsigned char c);

#endif
