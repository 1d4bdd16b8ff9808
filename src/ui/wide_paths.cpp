// The front end's code pages and the conversions of paths at its edge.
#include "ui/wide_paths.h"

#include <windows.h>

#include "pellmor/disk_path.h"
#include "support/support.h"

void UseFrontEndCodePages() {
  UseNameCodePage(kAnsiCodePage);
  UsePathCodePage(kUtf8CodePage);
}

bool PathFromWide(const wchar_t* wide, char* buffer, size_t size) {
  if (size == 0) return false;
  int made = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, buffer,
                                 static_cast<int>(size), nullptr, nullptr);
  if (made > 0) return true;
  buffer[0] = '\0';
  return false;
}

bool ShownPath(const char* path, char* buffer, size_t size) {
  if (size == 0) return false;
  buffer[0] = '\0';
  int units = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
  if (units <= 0) return false;
  MemoryBlock block(static_cast<size_t>(units) * sizeof(wchar_t));
  wchar_t* wide = static_cast<wchar_t*>(block.data());
  if (wide == nullptr) return false;
  MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, units);
  // A code page of UTF-8 holds every character and takes neither the flag nor the question.
  DWORD flags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int made = WideCharToMultiByte(CP_ACP, flags, wide, units, buffer, static_cast<int>(size),
                                 nullptr, nullptr);
  if (made > 0) return true;
  buffer[0] = '\0';
  return false;
}
