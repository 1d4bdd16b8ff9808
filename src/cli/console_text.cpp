#include "cli/console_text.h"

#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#include <shellapi.h>
#endif

#include "pellmor/disk_path.h"

#if defined(_WIN32)
namespace {

UINT CodePage() { return DiskCodePage() == kUtf8CodePage ? CP_UTF8 : CP_ACP; }

// The argument in the code page, or false where a character has no place there.
bool Narrow(const wchar_t* wide, std::string& text) {
  UINT codePage = CodePage();
  BOOL usedDefault = FALSE;
  BOOL* checkDefault = codePage == CP_UTF8 ? nullptr : &usedDefault;
  DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(codePage, flags, wide, -1, nullptr, 0, nullptr, checkDefault);
  if (n <= 0 || usedDefault) return false;
  text.assign(static_cast<size_t>(n), '\0');
  n = WideCharToMultiByte(codePage, flags, wide, -1, &text[0], n, nullptr, checkDefault);
  if (n <= 0 || usedDefault) return false;
  text.resize(static_cast<size_t>(n - 1));
  return true;
}

HANDLE ConsoleOf(FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 ? handle : nullptr;
}

}  // namespace

bool ProgramArguments(int, char**, std::vector<std::string>& arguments, std::string& problem) {
  UseDiskCodePage(DiskCodePage());  // names the code page in its refusals
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    problem = "cannot read the command line";
    return false;
  }
  arguments.clear();
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    std::string text;
    ok = Narrow(wide[i], text);
    if (ok) {
      arguments.push_back(text);
    } else {
      problem = "argument " + std::to_string(i) + " holds characters that code page " +
                std::to_string(CodePage() == CP_UTF8 ? 65001u : GetACP()) + " cannot hold";
    }
  }
  LocalFree(wide);
  return ok;
}

bool WriteText(FILE* stream, const char* text, size_t length) {
  HANDLE console = ConsoleOf(stream);
  if (console == nullptr || length == 0) return std::fwrite(text, 1, length, stream) == length;
  // What the stream holds goes first, so that the lines stay in order.
  std::fflush(stream);
  int units = MultiByteToWideChar(CodePage(), 0, text, static_cast<int>(length), nullptr, 0);
  if (units <= 0) return std::fwrite(text, 1, length, stream) == length;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CodePage(), 0, text, static_cast<int>(length), &wide[0], units);
  DWORD written = 0;
  return WriteConsoleW(console, wide.data(), static_cast<DWORD>(units), &written, nullptr) != 0 &&
         written == static_cast<DWORD>(units);
}

#else

bool ProgramArguments(int argc, char** argv, std::vector<std::string>& arguments, std::string&) {
  arguments.assign(argv, argv + argc);
  return true;
}

bool WriteText(FILE* stream, const char* text, size_t length) {
  return std::fwrite(text, 1, length, stream) == length;
}

#endif
