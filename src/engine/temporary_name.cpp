/*
 * Builds numbered temporary names beside a base name and recognises those of the output kind again
 * by their ending. The mark is spelled out in both functions and must stay the same in both.
 */
#include "engine/temporary_name.h"

#include "support/support.h"

bool TemporaryName(char* out, size_t capacity, const char* base, TemporaryKind kind,
                   uint32_t attempt) {
  char number[12];
  if (!TextCopyBounded(out, capacity, base)) return false;
  if (kind == TemporaryKind::Output) {
    return TextAppendBounded(out, capacity, ".rfa-part-") &&
           TextAppendBounded(out, capacity, IntegerToText(attempt, number, 10));
  }
  // Attempt 0 has no number: "a" gives "a.tmp", then "a.1.tmp".
  return (attempt == 0 || (TextAppendBounded(out, capacity, ".") &&
                           TextAppendBounded(out, capacity, IntegerToText(attempt, number, 10)))) &&
         TextAppendBounded(out, capacity, ".tmp");
}

bool IsOutputTemporaryName(const char* name) {
  static const char kMark[] = ".rfa-part-";
  const size_t markLength = sizeof kMark - 1;
  size_t length = TextLength(name);
  // The last mark with only digits, at least one, after it.
  size_t digits = 0;
  while (digits < length && name[length - 1 - digits] >= '0' && name[length - 1 - digits] <= '9')
    ++digits;
  // At least one character must precede the mark, so ".rfa-part-3" alone is refused.
  if (digits == 0 || length - digits < markLength + 1) return false;
  const char* mark = name + length - digits - markLength;
  for (size_t i = 0; i < markLength; ++i) {
    // ASCII capitals count as small letters, so "a.RFA-PART-3" matches too.
    char c = mark[i] >= 'A' && mark[i] <= 'Z' ? static_cast<char>(mark[i] - 'A' + 'a') : mark[i];
    if (c != kMark[i]) return false;
  }
  return true;
}
