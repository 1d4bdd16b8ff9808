/*
 * Brings the command line into the names' code page and carries names back out to streams.
 * ProgramArguments settles --names before it converts anything, because the code page chosen there
 * decides how each argument is converted; WriteText consults the same shared setting later, so
 * arguments have to be taken before names are written. ShowLine and Complain first pass names
 * through Shown and then hand one finished line to WriteText. On Windows the conversions go
 * through UTF-16, elsewhere between UTF-8 and the names' code page.
 */
#include "cli/console_text.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#include <shellapi.h>
#endif

#include "cli/option_table.h"
#include "pellmor/disk_path.h"

namespace {

// The value of --names among the arguments, nullptr when it is not given.
const char* NamesValue(const std::vector<std::string>& arguments) {
  // Skips the program's own name and stops at "--", after which everything is an operand. The
  // first --names wins. The result points into the vector's strings, so it holds only while
  // `arguments` stays unchanged.
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") break;
    if (argument == "--names") return i + 1 < arguments.size() ? arguments[i + 1].c_str() : "";
    // "--names=" is 8 characters long, so "--names=1252" yields "1252".
    if (argument.rfind("--names=", 0) == 0) return argument.c_str() + 8;
  }
  return nullptr;
}

// The number to print in a message: the ANSI setting is resolved to the code page that Windows has
// in force.
unsigned CodePageNumber() {
#if defined(_WIN32)
  if (DiskCodePage() == kAnsiCodePage) return GetACP();
#endif
  return DiskCodePage();
}

// Takes the code page that --names names, if any; false with `problem` for one that is none.
bool TakeNamesCodePage(const std::vector<std::string>& utf8, std::string& problem) {
  const char* value = NamesValue(utf8);
  if (value == nullptr) return true;
  unsigned codePage = 0;
  // The name is parsed first and the code page put in force second; a failure of either is
  // reported as the same unknown code page.
  if (!CodePageOfName(value, codePage) || !UseNameCodePage(codePage)) {
    problem = std::string("--names: unknown code page '") + value + "'";
    return false;
  }
  return true;
}

std::string CannotBeStored(const std::string& utf8) {
  return utf8 + ": cannot be stored in code page " + std::to_string(CodePageNumber()) +
         " (--names)";
}

#if defined(_WIN32)

// Converts zero-terminated UTF-16 strictly: `ok` turns false, and the result is empty, when a
// character has no exact counterpart.
std::string Narrow(const wchar_t* wide, UINT codePage, bool& ok) {
  BOOL usedDefault = FALSE;
  // For UTF-8 Windows demands a null pointer here and reports bad surrogates through the flag
  // below; other code pages tell of a replaced character through usedDefault.
  BOOL* checkDefault = codePage == CP_UTF8 ? nullptr : &usedDefault;
  DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  // The length -1 makes the count include the terminating zero, so even an empty argument gives 1,
  // and 0 can only mean failure. That zero is cut off again by n - 1 below.
  int n = WideCharToMultiByte(codePage, flags, wide, -1, nullptr, 0, nullptr, checkDefault);
  ok = n > 0 && !usedDefault;
  if (!ok) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  n = WideCharToMultiByte(codePage, flags, wide, -1, &text[0], n, nullptr, checkDefault);
  ok = n > 0 && !usedDefault;
  text.resize(ok ? static_cast<size_t>(n - 1) : 0);
  return text;
}

// GetConsoleMode succeeds only on a console, so a stream redirected to a file or pipe gives
// nullptr.
HANDLE ConsoleOf(FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 ? handle : nullptr;
}

#endif

}  // namespace

// The letters of the escapes \a (7) to \r (13); the other control bytes are written in octal.
const char kEscapeLetters[] = "abtnvfr";

std::string Shown(const char* text, size_t length) {
  std::string shown;
  shown.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7F) {
      shown += static_cast<char>(c);
      continue;
    }
    shown += '\\';
    if (c >= 7 && c <= 13) {
      shown += kEscapeLetters[c - 7];
    } else {
      // Three octal digits, padded with zeros: escape, 27, gives 0, 3 and 3, thus \033; delete,
      // 127, gives \177.
      shown += static_cast<char>('0' + (c >> 6));
      shown += static_cast<char>('0' + ((c >> 3) & 7));
      shown += static_cast<char>('0' + (c & 7));
    }
  }
  return shown;
}

void ShowName(FILE* stream, const char* name, size_t length) { ShowLine(stream, "", name, length); }

// The inverse of one step of Shown. On false, `at` and `byte` are left as they were.
bool ShownEscape(const std::string& text, size_t& at, char& byte) {
  if (at >= text.size()) return false;
  // strchr also finds the terminating zero of its string, so without the test a zero byte in
  // `text` would pass for an eighth letter and give 14.
  const char* letter = text[at] != '\0' ? std::strchr(kEscapeLetters, text[at]) : nullptr;
  if (letter != nullptr) {
    byte = static_cast<char>(7 + (letter - kEscapeLetters));
    ++at;
    return true;
  }
  // Exactly three octal digits are needed, as Shown writes them: "033" gives 27, while "33" at the
  // end of the text is refused.
  unsigned value = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (at + i >= text.size() || text[at + i] < '0' || text[at + i] > '7') return false;
    value = value * 8 + static_cast<unsigned>(text[at + i] - '0');
  }
  if (value >= 0x20 && value != 0x7F) return false;  // Shown writes those bytes as they are
  byte = static_cast<char>(value);
  at += 3;
  return true;
}

void ShowLine(FILE* stream, const std::string& before, const char* name, size_t length,
              const std::string& after) {
  if (stream == stderr) std::fflush(stdout);
  // Only the name is escaped; `before` and `after` go out as the caller wrote them.
  std::string line = before + Shown(name, length) + after + "\n";
  WriteText(stream, line.data(), line.size());
}

void Complain(const std::string& subject, const std::string& reason) {
  Complain(subject + ": " + reason);
}

void Complain(const std::string& problem) {
  // The line end is added after the escaping, so a newline within the problem cannot split the
  // report.
  std::string line = "rfa: " + Shown(problem) + "\n";
  WriteText(stderr, line.data(), line.size());
}

// Only parses the text; the code page in force is not changed, unlike in TakeNamesCodePage.
bool IsCodePage(const char* text) {
  unsigned codePage = 0;
  return CodePageOfName(text, codePage);
}

#if defined(_WIN32)

// argc and argv are ignored in favour of the UTF-16 command line, which has not been through the
// ANSI code page. On false, `arguments` may be partly filled.
bool ProgramArguments(int, char**, std::vector<std::string>& arguments, std::string& problem) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    problem = "cannot read the command line";
    return false;
  }
  // UTF-8 holds every argument: the one in which --names is looked for and refusals are told.
  std::vector<std::string> utf8;
  bool ok = true;
  // Stops at the first failure. The later loop runs only if this one finished, so utf8[i] is there
  // for its message.
  for (int i = 0; i < count && ok; ++i) utf8.push_back(Narrow(wide[i], CP_UTF8, ok));
  if (!ok) problem = "the command line holds text that is no UTF-16";
  ok = ok && TakeNamesCodePage(utf8, problem);
  UseDiskCodePage(DiskCodePage());  // names the code page in its refusals
  arguments.clear();
  for (int i = 0; i < count && ok; ++i) {
    arguments.push_back(Narrow(wide[i], DiskCodePage(), ok));
    if (!ok) problem = CannotBeStored(utf8[static_cast<size_t>(i)]);
  }
  LocalFree(wide);
  return ok;
}

bool WriteText(FILE* stream, const char* text, size_t length) {
  HANDLE console = ConsoleOf(stream);
  // An empty text takes this way too, since MultiByteToWideChar fails on a length of 0. Bytes that
  // do not convert to UTF-8 are written unchanged.
  if (console == nullptr || length == 0) {
    std::string utf8;
    if (NamesCodePageGiven() && NameToUtf8(text, length, utf8)) {
      return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
    }
    return std::fwrite(text, 1, length, stream) == length;
  }
  // What the stream holds goes first, so that the lines stay in order.
  std::fflush(stream);
  UINT codePage = DiskCodePage();
  int units = MultiByteToWideChar(codePage, 0, text, static_cast<int>(length), nullptr, 0);
  // Text that cannot be converted still goes out, as raw bytes.
  if (units <= 0) return std::fwrite(text, 1, length, stream) == length;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(codePage, 0, text, static_cast<int>(length), &wide[0], units);
  DWORD written = 0;
  return WriteConsoleW(console, wide.data(), static_cast<DWORD>(units), &written, nullptr) != 0 &&
         written == static_cast<DWORD>(units);
}

#else

bool ProgramArguments(int argc, char** argv, std::vector<std::string>& arguments,
                      std::string& problem) {
  // The arguments are taken as UTF-8 for the search and for messages, then each is converted to
  // the names' code page.
  std::vector<std::string> utf8(argv, argv + argc);
  if (!TakeNamesCodePage(utf8, problem)) return false;
  arguments.clear();
  for (const std::string& argument : utf8) {
    std::string text;
    if (!Utf8ToName(argument.data(), argument.size(), text)) {
      problem = CannotBeStored(argument);
      return false;
    }
    arguments.push_back(text);
  }
  return true;
}

bool WriteText(FILE* stream, const char* text, size_t length) {
  std::string utf8;
  if (NamesCodePageGiven() && NameToUtf8(text, length, utf8)) {
    return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
  }
  return std::fwrite(text, 1, length, stream) == length;
}

#endif
