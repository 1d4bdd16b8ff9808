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
  return (attempt == 0 || (TextAppendBounded(out, capacity, ".") &&
                           TextAppendBounded(out, capacity, IntegerToText(attempt, number, 10)))) &&
         TextAppendBounded(out, capacity, ".tmp");
}
