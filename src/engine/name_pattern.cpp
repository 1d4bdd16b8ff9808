// Pattern matching over member names. The pattern is read once, piece by piece: up to its first
// star at the one position of the name that can be reached, then with a table of the positions
// that the pieces so far can reach. No backtracking, so a pattern of many stars costs its length
// times the name's, whatever the name; runs of literal bytes are compared whole.
#include "pellmor/name_pattern.h"

#include <cstring>

#include "engine/format.h"

namespace {

// Where the set that opens at `open` (a "[") ends: the position of its closing "]", or nullptr
// when none closes it.
const char* SetEnd(const char* open) {
  const char* p = open + 1;
  if (*p == '!' || *p == '^') ++p;
  if (*p == ']') ++p;  // a "]" first is a member
  while (*p != '\0' && *p != ']') ++p;
  return *p == ']' ? p : nullptr;
}

bool InSet(const char* open, const char* close, unsigned char byte) {
  const char* p = open + 1;
  bool negated = *p == '!' || *p == '^';
  if (negated) ++p;
  bool found = false;
  for (; p < close; ++p) {
    unsigned char low = static_cast<unsigned char>(*p);
    if (p + 2 < close && p[1] == '-') {
      unsigned char high = static_cast<unsigned char>(p[2]);
      if (low <= byte && byte <= high) found = true;
      p += 2;
    } else if (low == byte) {
      found = true;
    }
  }
  return found != negated;
}

}  // namespace

bool HoldsWildcard(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '*' || *p == '?' || *p == '[') return true;
  }
  return false;
}

namespace {

// Bytes from p on that match only themselves: up to the next `*`, `?`, `[` or the end. A `[`
// that no `]` closes is one of them.
uint32_t LiteralRun(const char* p) {
  uint32_t run = 0;
  while (p[run] != '\0' && p[run] != '*' && p[run] != '?' &&
         (p[run] != '[' || SetEnd(p + run) == nullptr)) {
    ++run;
  }
  return run;
}

// One byte of the name against a `?` or a closed set.
bool MatchesOne(const char* piece, const char* close, unsigned char byte) {
  if (byte == '/') return false;
  return close == nullptr || InSet(piece, close, byte);
}

}  // namespace

bool MatchesNamePattern(const char* pattern, const char* name, uint32_t nameLength) {
  if (nameLength > kMaxReadNameLength) return false;
  const uint32_t n = nameLength;
  const char* p = pattern;
  // Until the first star only one position of the name can be reached: pieces are compared there,
  // literal runs whole.
  uint32_t at = 0;
  while (*p != '*') {
    if (*p == '\0') return at == n;
    uint32_t run = LiteralRun(p);
    if (run > 0) {
      if (n - at < run || std::memcmp(name + at, p, run) != 0) return false;
      at += run;
      p += run;
      continue;
    }
    const char* close = *p == '[' ? SetEnd(p) : nullptr;
    if (at == n || !MatchesOne(p, close, static_cast<unsigned char>(name[at]))) return false;
    ++at;
    p = close != nullptr ? close + 1 : p + 1;
  }

  // From the first star on, a table of the name positions that the pieces so far can reach is
  // carried along. reach[j]: the pieces read so far match the first j bytes of the name.
  bool reach[kMaxReadNameLength + 1];
  bool next[kMaxReadNameLength + 1];
  for (uint32_t j = 0; j <= n; ++j) reach[j] = j == at;
  while (*p != '\0') {
    for (uint32_t j = 0; j <= n; ++j) next[j] = false;
    bool levelStart = p == pattern || p[-1] == '/';
    if (p[0] == '*' && p[1] == '*') {
      while (*p == '*') ++p;  // "***" is no more than "**"
      // As a whole level, "**/" is any run that ends in "/", or none at all.
      bool wholeLevel = levelStart && *p == '/';
      if (wholeLevel) ++p;
      bool seen = false;
      for (uint32_t j = 0; j <= n; ++j) {
        if (wholeLevel) {
          next[j] = reach[j] || (seen && name[j - 1] == '/');
        } else {
          next[j] = seen || reach[j];
        }
        seen = seen || reach[j];
      }
    } else if (*p == '*') {
      ++p;
      bool open = false;
      for (uint32_t j = 0; j <= n; ++j) {
        open = open || reach[j];
        next[j] = open;
        if (j < n && name[j] == '/') open = false;
      }
    } else if (uint32_t run = LiteralRun(p)) {
      for (uint32_t j = 0; j + run <= n; ++j) {
        next[j + run] = reach[j] && std::memcmp(name + j, p, run) == 0;
      }
      p += run;
    } else {
      const char* close = *p == '[' ? SetEnd(p) : nullptr;
      for (uint32_t j = 0; j < n; ++j) {
        next[j + 1] = reach[j] && MatchesOne(p, close, static_cast<unsigned char>(name[j]));
      }
      p = close != nullptr ? close + 1 : p + 1;
    }
    bool any = false;
    for (uint32_t j = 0; j <= n; ++j) {
      reach[j] = next[j];
      any = any || reach[j];
    }
    if (!any) return false;
  }
  return reach[n];
}
