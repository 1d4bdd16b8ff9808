// rfa's text at the edges of Windows: the arguments as the user typed them (GetCommandLineW) and
// names written to a console as characters (WriteConsoleW). Elsewhere both are plain bytes.
#ifndef PELLMOR_CLI_CONSOLE_TEXT_H
#define PELLMOR_CLI_CONSOLE_TEXT_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The program's arguments, the program's own name first, in the names' code page: the one that
// --names gives (which is made the names' code page here), else on Windows the ANSI code page and
// elsewhere the bytes as they are. False, with `problem` set, for an unknown code page or an
// argument that the code page cannot hold: passed on with "?" or a best-fit letter in it, it
// would name another file.
bool ProgramArguments(int argc, char** argv, std::vector<std::string>& arguments,
                      std::string& problem);

// The code page that --names names: "utf-8", "ansi" or a number from 1 to 65535; false for
// anything else.
bool IsCodePage(const char* text);

// Writes `length` bytes of text in the names' code page to `stream`: to a Windows console as the
// characters they are, elsewhere in UTF-8 when --names is given and byte for byte otherwise.
// False when they did not all go out.
bool WriteText(FILE* stream, const char* text, size_t length);

// A name as text output shows it: control bytes escaped as GNU tar escapes them ("\\n", "\\t",
// "\\033", "\\177"), so that no name moves the cursor or rewrites a terminal's screen.
std::string Shown(const char* text, size_t length);
inline std::string Shown(const std::string& text) { return Shown(text.data(), text.size()); }
// The byte that one of Shown's escapes stands for, read at text[at], just after its backslash;
// `at` then points past it. False when none of Shown's escapes begins there.
bool ShownEscape(const std::string& text, size_t& at, char& byte);

// Writes `before`, the name as Shown gives it, `after` and a line end to `stream`, converted as
// WriteText converts names: the one way in which rfa's commands print a name. On stderr, what
// stdout holds goes out first, so that both keep their order where they meet on one terminal.
void ShowLine(FILE* stream, const std::string& before, const char* name, size_t length,
              const std::string& after = "");
inline void ShowLine(FILE* stream, const std::string& before, const std::string& name,
                     const std::string& after = "") {
  ShowLine(stream, before, name.data(), name.size(), after);
}

// A name on a line of its own, as ShowLine writes it (-v).
void ShowName(FILE* stream, const char* name, size_t length);
inline void ShowName(FILE* stream, const std::string& name) {
  ShowName(stream, name.data(), name.size());
}

// Reports "rfa: SUBJECT: REASON" on stderr, the subject shown as Shown gives it and written as
// WriteText writes names.
void Complain(const std::string& subject, const std::string& reason);
// Reports "rfa: PROBLEM" on stderr, shown and written the same way: a problem that has its
// subject in it already ("PATH: reason").
void Complain(const std::string& problem);

#endif
