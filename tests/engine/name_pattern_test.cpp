// Patterns over member names: one table of patterns, names and whether they match.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pellmor/name_pattern.h"

namespace {

struct PatternCase {
  const char* pattern;
  std::string name;
  bool matches;
};

const PatternCase kCases[] = {
    // Plain bytes match themselves, case included.
    {"readme.txt", "readme.txt", true},
    {"readme.txt", "README.txt", false},
    {"readme.txt", "readme.txt2", false},
    {"", "", true},
    {"", "a", false},
    // * stays within one level.
    {"*.dds", "wall.dds", true},
    {"*.dds", "textures/wall.dds", false},
    {"textures/*.dds", "textures/wall.dds", true},
    {"textures/*", "textures/sub/wall.dds", false},
    {"*", "", true},
    {"*", "a/b", false},
    {"a*b*c", "aXXbYYc", true},
    {"a*b*c", "aXXbYY/c", false},
    {"*/*", "a/b", true},
    {"*.DDS", "wall.dds", false},
    // ? is one byte other than "/".
    {"item?.dat", "item1.dat", true},
    {"item?.dat", "item12.dat", false},
    {"a?b", "a/b", false},
    {"?", "", false},
    // ** spans levels; as a whole level it may also be none.
    {"**", "a/b/c", true},
    {"**.dds", "a/b/wall.dds", true},
    {"maps/**", "maps/desert/item1.dat", true},
    {"maps/**", "mapsX/item1.dat", false},
    {"**/item1.dat", "item1.dat", true},
    {"**/item1.dat", "maps/desert/item1.dat", true},
    {"**/item1.dat", "maps/xitem1.dat", false},
    {"a/**/b", "a/b", true},
    {"a/**/b", "a/x/y/b", true},
    {"a/**/b", "ab", false},
    {"a**b", "a/x/b", true},
    {"x**/y", "x/y", true},
    {"x**/y", "xy", false},
    {"***", "a/b", true},
    // Sets: bytes, ranges, negation, "]" first; never "/".
    {"item[12].dat", "item1.dat", true},
    {"item[12].dat", "item3.dat", false},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "dx", false},
    {"[!a-c]x", "dx", true},
    {"[^a-c]x", "ax", false},
    {"[]]", "]", true},
    {"[a-]", "-", true},
    {"a[/]b", "a/b", false},
    {"a[!x]b", "a/b", false},
    {"[*]", "*", true},
    {"[*]", "x", false},
    {"[\x80-\xff]", "\xe9", true},
    {"[a-z]", "A", false},
    // An unclosed "[" is an ordinary byte.
    {"a[b", "a[b", true},
    {"a[b", "ab", false},
    {"[", "[", true},
    {"*[", "x[", true},
    // Names hold any bytes, zeros too.
    {"a?b", std::string("a\0b", 3), true},
    {"a*", std::string("a\0\0", 3), true},
    {"a", std::string("a\0", 2), false},
    // Literal runs, whole or cut short, before the first star and after it: a run after a star
    // may fit at several places, the last of which is the one that matches.
    {"d08/*/u3/*.bin", "d08/s1/u3/f1.bin", true},
    {"d08/*/u3/*.bin", "d08/s1/u2/f1.bin", false},
    {"d08/*/u3/*.bin", "d08/s1/u3/f1.bin2", false},
    {"d08/*/u3/*.bin", "d08/s1/x/u3/f1.bin", false},
    {"d08/*/u3/*.bin", "d09/s1/u3/f1.bin", false},
    {"d08/*/u3/*.bin", "d08", false},
    {"d08/*/u3/*.bin", "d08/", false},
    {"*ab", "aab", true},
    {"*aab", "aaab", true},
    {"*ab*ab", "abab", true},
    {"*ab*ab", "aba", false},
    {"*.bin.bin", "x.bin.bin.bin", true},
    {"*.bin.bin", "x.bin", false},
    {"long-prefix*", "long", false},
    {"a*b[c", "axxb[c", true},
    {"a*b[c", "axxbc", false},
    // Pieces of one byte between literal runs before the first star.
    {"ab?de*", "abcdefg", true},
    {"ab?de*", "ab/defg", false},
    {"ab[cx]de*", "abxde", true},
    {"ab[cx]de*", "abyde", false},
    {"ab?", "ab", false},
    {"ab[c", "ab[c", true},
    {"ab[c]", "ab[c]", false},
};

TEST(NamePattern, MatchesWholeNames) {
  for (const PatternCase& c : kCases) {
    EXPECT_EQ(MatchesNamePattern(c.pattern, c.name.data(), static_cast<uint32_t>(c.name.size())),
              c.matches)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

TEST(NamePattern, ManyStarsOverALongNameDoNotBacktrack) {
  // Exponential in a backtracking matcher; here one pass per piece.
  std::string name(250, 'a');
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  pattern += "*b";
  EXPECT_FALSE(MatchesNamePattern(pattern.c_str(), name.data(), 250));
  name.back() = 'b';
  EXPECT_TRUE(MatchesNamePattern(pattern.c_str(), name.data(), 250));
}

std::string Repeated(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Repeats that mean no more than one of them are read as one piece, so that a match costs the
// pieces that mean something, not the bytes that repeat them: a thousand "**/" before a name
// cost as one over every name of a large archive.
TEST(NamePattern, RepeatsThatMeanOneAreOnePiece) {
  const struct {
    std::string pattern;
    size_t pieces;
    std::vector<std::pair<std::string, bool>> names;
  } cases[] = {
      {Repeated("**/", 1000) + "x", 2, {{"x", true}, {"a/b/x", true}, {"ax", false}}},
      {"a/" + Repeated("**/", 1000) + "b", 3, {{"a/b", true}, {"a/x/y/b", true}, {"ab", false}}},
      {Repeated("**/", 1000) + "**", 1, {{"", true}, {"a/b", true}}},
      {"**/**x", 2, {{"x", true}, {"a/bx", true}, {"a/b", false}}},
      {std::string(4000, '*'), 1, {{"a/b", true}}},
      {"x" + Repeated("**/", 3) + "y", 5, {{"x/y", true}, {"xa/y", true}, {"xy", false}}},
      // Pieces that each mean something stay.
      {Repeated("*/", 3), 6, {{"a/b/c/", true}, {"a/b/", false}}},
      {"**/*", 2, {{"a/b", true}}},
      {"a?[bc]*", 4, {{"axb", true}, {"axcd", true}, {"a/b", false}}},
      {"", 0, {{"", true}, {"a", false}}},
  };
  for (const auto& c : cases) {
    NamePattern pattern;
    ASSERT_TRUE(pattern.Compile(c.pattern.c_str())) << c.pattern.size() << " bytes";
    EXPECT_EQ(pattern.PieceCount(), c.pieces) << c.pattern.substr(0, 40);
    for (const auto& name : c.names) {
      EXPECT_EQ(pattern.Matches(name.first.data(), static_cast<uint32_t>(name.first.size())),
                name.second)
          << c.pattern.substr(0, 40) << " on " << name.first;
    }
  }
}

TEST(NamePattern, LongerThanTheBoundIsRefusedAndMatchesNothing) {
  const std::string atBound(kMaxPatternLength, '*');
  NamePattern pattern;
  EXPECT_TRUE(pattern.Compile(atBound.c_str()));
  EXPECT_TRUE(pattern.Matches("a", 1));
  const std::string pastBound = Repeated("**/", 10000) + "x";  // 30,001 bytes
  EXPECT_FALSE(pattern.Compile(pastBound.c_str()));
  EXPECT_EQ(pattern.PieceCount(), 0u);
  EXPECT_FALSE(pattern.Matches("x", 1));
  EXPECT_FALSE(MatchesNamePattern(pastBound.c_str(), "x", 1));
  EXPECT_FALSE(MatchesNamePattern((atBound + "*").c_str(), "a", 1));
}

// A pattern that needs more bytes than a name can hold matches nothing, also when its pieces
// are stars and single bytes, and the folder form matches below what it names.
TEST(NamePattern, FolderFormAndPiecesBeyondAnyName) {
  const std::string manyBytes = Repeated("*?", 257);
  NamePattern pattern;
  ASSERT_TRUE(pattern.Compile(manyBytes.c_str()));
  const std::string name(256, 'a');
  EXPECT_FALSE(pattern.Matches(name.data(), 256));
  ASSERT_TRUE(pattern.Compile(Repeated("*?", 256).c_str()));
  EXPECT_TRUE(pattern.Matches(name.data(), 256));

  NamePattern folder;
  ASSERT_TRUE(folder.Compile("d*/", true));
  EXPECT_TRUE(folder.Matches("dx/a", 4));
  EXPECT_TRUE(folder.Matches("d/a/b", 5));
  EXPECT_FALSE(folder.Matches("dx", 2));
  EXPECT_FALSE(folder.Matches("x/dx/a", 6));
  ASSERT_TRUE(folder.Compile("**/", true));
  EXPECT_TRUE(folder.Matches("a/b", 3));
  EXPECT_EQ(folder.PieceCount(), 1u);
}

TEST(NamePattern, NameLongerThanAnIndexHoldsMatchesNothing) {
  std::string name(257, 'a');
  EXPECT_FALSE(MatchesNamePattern("*", name.data(), 257));
  EXPECT_TRUE(MatchesNamePattern("*", name.data(), 256));
}

// A name is its nameLength bytes: what lies after them is neither matched nor read (the name
// here fills its block exactly, for the address sanitizer's build).
TEST(NamePattern, OnlyTheNamesOwnBytesMatch) {
  const std::vector<char> name = {'a', 'b'};
  const char* bytes = name.data();
  const struct {
    const char* pattern;
    bool matches;
  } cases[] = {{"ab", true},   {"abc", false}, {"abc*", false}, {"a?c", false},
               {"*cd", false}, {"*b", true},   {"a*", true},    {"a[b-c][c-d]", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesNamePattern(c.pattern, bytes, 2), c.matches) << c.pattern;
  }
}

TEST(NamePattern, WildcardBytesMakeAPattern) {
  EXPECT_TRUE(HoldsWildcard("a*"));
  EXPECT_TRUE(HoldsWildcard("?"));
  EXPECT_TRUE(HoldsWildcard("x[1]"));
  EXPECT_FALSE(HoldsWildcard("maps/desert/item1.dat"));
  EXPECT_FALSE(HoldsWildcard("a]b{c}"));
}

}  // namespace
