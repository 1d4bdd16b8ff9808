// Patterns over member names, as the commands that pick members by name take them: `*` and `?`
// within one level, `**` across levels, `[...]` a set of bytes. Matching is byte for byte, so
// letter case matters, as it does in every lookup of a name.
#ifndef PELLMOR_NAME_PATTERN_H
#define PELLMOR_NAME_PATTERN_H

#include <cstdint>

// True when the text holds a byte that makes it a pattern: `*`, `?` or `[`. Any other text can
// only match the name that equals it.
bool HoldsWildcard(const char* text);

// True when the whole name (nameLength bytes, zeros included) matches the zero-terminated
// pattern:
//   *      any run of bytes other than "/", the empty one included
//   ?      one byte other than "/"
//   **     any run of bytes, "/" included; as a whole level ("**/" at the start or after a "/")
//          also no level at all, so "a/**/b" matches "a/b" and "**/x" matches "x"
//   [set]  one byte of the set, never "/": single bytes and ranges such as a-z (bytes compared
//          unsigned); "!" or "^" first takes the bytes outside it; a "]" first is a member, a "-"
//          first or last is itself. A "[" that no "]" closes is an ordinary byte.
// Every other byte matches itself. There is no escape byte: "[*]" matches a "*". A name longer
// than any index can hold (256 bytes) matches nothing.
bool MatchesNamePattern(const char* pattern, const char* name, uint32_t nameLength);

#endif
