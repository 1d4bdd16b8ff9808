// rfa's text at the edges of Windows: the arguments as the user typed them (GetCommandLineW) and
// names written to a console as characters (WriteConsoleW). Elsewhere both are plain bytes.
#ifndef PELLMOR_CLI_CONSOLE_TEXT_H
#define PELLMOR_CLI_CONSOLE_TEXT_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The program's arguments, the program's own name first, in the disk paths' code page
// (DiskCodePage). False, with `problem` set, for an argument that it cannot hold: passed on with
// "?" or a best-fit letter in it, it would name another file. On other systems: `argv` as it is.
bool ProgramArguments(int argc, char** argv, std::vector<std::string>& arguments,
                      std::string& problem);

// Writes `length` bytes of text in the disk paths' code page to `stream`: to a Windows console as
// the characters they are, elsewhere byte for byte. False when they did not all go out.
bool WriteText(FILE* stream, const char* text, size_t length);

#endif
