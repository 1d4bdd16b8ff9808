#include "engine/names.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

unsigned diskCodePage = kAnsiCodePage;
char notInCodePage[48] = "not a name in the code page";

}  // namespace

void UseDiskCodePage(unsigned codePage) {
  diskCodePage = codePage;
  unsigned number = codePage;
#if defined(_WIN32)
  if (codePage == kAnsiCodePage) number = GetACP();
#endif
  if (number != kAnsiCodePage) {
    std::snprintf(notInCodePage, sizeof notInCodePage, "not a name in code page %u", number);
  }
}
unsigned DiskCodePage() { return diskCodePage; }
const char* NotInCodePageText() { return notInCodePage; }

#if defined(_WIN32)

size_t NameCharacterLength(const char* name, size_t left) {
  return left >= 2 && IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(name[0])) ? 2 : 1;
}

bool IsSuperscriptDigit(unsigned char c) {
  if (c < 0x80) return false;
  char byte = static_cast<char>(c);
  WCHAR wide = 0;
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &byte, 1, &wide, 1) != 1) return false;
  return wide == 0x00B9 || wide == 0x00B2 || wide == 0x00B3;
}

#else

size_t NameCharacterLength(const char*, size_t) { return 1; }
bool IsSuperscriptDigit(unsigned char) { return false; }

#endif
