// Patterns over member names, as the commands that pick members by name take them: `*` and `?`
// within one level, `**` across levels, `[...]` a set of bytes. Matching is byte for byte, so
// letter case matters, as it does in every lookup of a name.
#ifndef PELLMOR_NAME_PATTERN_H
#define PELLMOR_NAME_PATTERN_H

#include <cstddef>
#include <cstdint>

// True when the text holds a byte that makes it a pattern: `*`, `?` or `[`. Any other text can
// only match the name that equals it.
bool HoldsWildcard(const char* text);

// The longest pattern taken, in bytes: sixteen times the longest name an index holds, room for
// sets of every byte they name.
constexpr size_t kMaxPatternLength = 4096;

// A pattern read once into its pieces, then matched against any number of names:
//   *      any run of bytes other than "/", the empty one included
//   ?      one byte other than "/"
//   **     any run of bytes, "/" included; as a whole level ("**/" at the start or after a "/")
//          also no level at all, so "a/**/b" matches "a/b" and "**/x" matches "x"
//   [set]  one byte of the set, never "/": single bytes and ranges such as a-z (bytes compared
//          unsigned); "!" or "^" first takes the bytes outside it; a "]" first is a member, a "-"
//          first or last is itself. A "[" that no "]" closes is an ordinary byte.
// Every other byte matches itself. There is no escape byte: "[*]" matches a "*". A name longer
// than any index can hold (256 bytes) matches nothing. A match costs at most the pieces times
// the name's length, whatever the name: no backtracking, and repeats that mean no more than one
// of them ("***", "**/**/") are read as one piece.
class NamePattern {
 public:
  NamePattern() = default;
  ~NamePattern();
  NamePattern(NamePattern&& other) noexcept;
  NamePattern& operator=(NamePattern&& other) noexcept;
  NamePattern(const NamePattern&) = delete;
  NamePattern& operator=(const NamePattern&) = delete;

  // Reads the zero-terminated pattern. With `below`, the pattern names folders (it ends in "/")
  // and matches every name below a folder that it matches, as `text` + "**" would. False when the
  // text is longer than kMaxPatternLength or memory is short; the pattern then matches nothing.
  bool Compile(const char* text, bool below = false);
  // True when the whole name (nameLength bytes, zeros included) matches.
  bool Matches(const char* name, uint32_t nameLength) const;
  // The pieces it was read into: runs of literal bytes, single bytes (`?`, a set), `*`, `**` and
  // whole levels `**/`.
  size_t PieceCount() const { return count_; }

 private:
  void Release();

  void* block_ = nullptr;  // the pieces, then the sets of bytes, then the literal bytes
  size_t blockSize_ = 0;
  uint32_t count_ = 0;
  uint32_t sets_ = 0;
  uint32_t least_ = 0;  // the bytes that every name it matches holds at least
  bool compiled_ = false;
};

// The same for one name: MatchesNamePattern(p, name, n) is NamePattern p compiled, then matched.
bool MatchesNamePattern(const char* pattern, const char* name, uint32_t nameLength);

#endif
