// The front end's two kinds of text. Paths come from the system's dialogs, drops and command line
// in UTF-16 and are handed to the engine in UTF-8, which spells a folder in any script. Member
// names are text in the ANSI code page, as the tree and the list (ANSI controls) show them.
#ifndef PELLMOR_UI_WIDE_PATHS_H
#define PELLMOR_UI_WIDE_PATHS_H

#include <cstddef>

// Makes the engine take paths in UTF-8 and member names in the ANSI code page. Called at start,
// before any file is opened.
void UseFrontEndCodePages();

// A UTF-16 path as the engine takes it, into a buffer of `size` bytes. False (buffer empty) when
// it does not fit or is no text (a lone surrogate): it could name no file, or another one.
bool PathFromWide(const wchar_t* wide, char* buffer, size_t size);

// A path as an ANSI control can show it: a character that the ANSI code page lacks shows as "?",
// never as a look-alike ("Ō" is not "O"). False (buffer empty) when it does not fit.
bool ShownPath(const char* path, char* buffer, size_t size);

#endif
