// Text, number and trace routines; the memory blocks live in memory_posix.cpp / memory_win32.cpp.
#include "support/support.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// The one sink for the whole process, read and replaced without a lock; while it is nullptr,
// messages are dropped.
TraceSink traceSink = nullptr;
}

void SetTraceSink(TraceSink sink) { traceSink = sink; }

void Trace(const char* format, ...) {
  // Leaves before any formatting, though the caller has already evaluated the arguments.
  if (traceSink == nullptr) return;
  char message[1024];
  va_list args;
  va_start(args, format);
  // Cuts a longer message to 1023 bytes and still terminates it.
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // The text lives on this stack frame, so a sink that keeps it must copy it.
  traceSink(message);
}

char* IntegerToText(uint32_t value, char* out, int radix) {
  char* p = out;
  uint32_t magnitude = value;
  if (radix == 10 && static_cast<int32_t>(value) < 0) {
    *p++ = '-';
    // Unsigned negation also holds for 0x80000000, whose magnitude 2147483648 has no int32_t form.
    magnitude = 0u - value;
  }
  char digits[33];
  int count = 0;
  // Runs at least once, so 0 gives "0". Digits come lowest first and are reversed below: 26 in
  // radix 16 yields 'a', then '1', and reads "1a".
  do {
    uint32_t digit = magnitude % static_cast<uint32_t>(radix);
    digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
    magnitude /= static_cast<uint32_t>(radix);
  } while (magnitude != 0);
  while (count > 0) *p++ = digits[--count];
  *p = '\0';
  return out;
}

size_t TextLength(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

char* TextCopy(char* destination, const char* source) {
  size_t i = 0;
  do {
    destination[i] = source[i];
  } while (source[i++] != '\0');
  return destination;
}

// Unbounded: the caller guarantees room for both texts and the terminator.
char* TextAppend(char* destination, const char* source) {
  TextCopy(destination + TextLength(destination), source);
  return destination;
}

int TextCompare(const char* a, const char* b) {
  for (size_t i = 0;; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (cb == '\0') return 0;
  }
}

int TextCompareN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    // Equal bytes that are both zero end the comparison with 0, so nothing past the terminators is
    // read.
    if (ca != cb || ca == '\0') return static_cast<int>(ca) - static_cast<int>(cb);
  }
  return 0;
}

const char* FindChar(const char* text, char c) {
  for (const char* p = text;; ++p) {
    // Tested before the terminator check, so that searching for zero finds the terminator.
    if (*p == c) return p;
    if (*p == '\0') return nullptr;
  }
}

const char* FindLastChar(const char* text, char c) {
  const char* found = nullptr;
  for (const char* p = text;; ++p) {
    if (*p == c) found = p;
    if (*p == '\0') return found;
  }
}

void* FillBytes(void* destination, int value, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(destination);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(value);
  return destination;
}

// Entry names and blocks of index bytes pass through here by the thousand: the library's copy,
// which also allows overlapping ranges.
void* CopyBytes(void* destination, const void* source, size_t n) {
  return std::memmove(destination, source, n);
}

// Eight bytes a step, the last ones zero-padded with the length mixed in first, so that names
// of a few dozen bytes cost a few multiplications instead of one per byte.
uint32_t HashBytes(const void* bytes, size_t n, uint32_t hash) {
  constexpr uint64_t kMultiplier = 0xff51afd7ed558ccdull;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  uint64_t h = (uint64_t{hash} << 32 | hash) ^ (n * 0x9e3779b97f4a7c15ull);
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 32;
  }
  if (n > 0) {
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    h = (h ^ word) * kMultiplier;
  }
  h ^= h >> 29;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

bool TextAppendBytesBounded(char* destination, size_t capacity, const char* source, size_t n) {
  size_t used = TextLength(destination);
  // The first test keeps the subtraction from wrapping. With capacity 8 and 5 bytes used, n may be
  // at most 2, leaving one for the terminator.
  if (used >= capacity || n > capacity - used - 1) return false;
  CopyBytes(destination + used, source, n);
  destination[used + n] = '\0';
  return true;
}

bool TextAppendBounded(char* destination, size_t capacity, const char* source) {
  return TextAppendBytesBounded(destination, capacity, source, TextLength(source));
}

bool TextCopyBounded(char* destination, size_t capacity, const char* source) {
  size_t n = TextLength(source);
  // Capacity 0 is refused first, since capacity - 1 would wrap to a huge limit.
  if (capacity == 0 || n > capacity - 1) return false;
  CopyBytes(destination, source, n);
  destination[n] = '\0';
  return true;
}
