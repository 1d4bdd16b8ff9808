// A disk path's separators and its file's own name, as rfa insert and the desktop program's
// Insert and drops take them: "/" everywhere, and "\" as well on Windows.
#include <gtest/gtest.h>

#include <string>

#include "engine/file.h"
#include "engine/paths.h"
#include "engine/temporary_name.h"

namespace {

struct NameCase {
  const char* path;
  const char* name;  // FileNameOf
  bool endsWithSeparator;
};

TEST(PathNames, FileNameFollowsTheLastSeparator) {
  const NameCase cases[] = {
    {"", "", false},
    {"plain.txt", "plain.txt", false},
    {"/tmp/x/file.bin", "file.bin", false},
    {"dir/", "", true},
    {"/", "", true},
    {"a//b", "b", false},
#if defined(_WIN32)
    {"C:\\data\\file.bin", "file.bin", false},
    {"C:\\data/sub\\mixed.txt", "mixed.txt", false},
    {"C:\\data\\sub/mixed.txt", "mixed.txt", false},
    {"C:\\data\\", "", true},
    {"\\\\server\\share\\f", "f", false},
#else
    // Elsewhere "\" is a byte of a file name like any other.
    {"/tmp/back\\slash", "back\\slash", false},
    {"dir\\", "dir\\", false},
#endif
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(FileNameOf(c.path), c.name);
    // The name is the path's own tail, not a copy.
    EXPECT_EQ(FileNameOf(c.path), c.path + std::string(c.path).size() - std::string(c.name).size());
    EXPECT_EQ(EndsWithPathSeparator(c.path), c.endsWithSeparator);
  }
  EXPECT_TRUE(IsPathSeparator('/'));
  EXPECT_TRUE(IsPathSeparator(kPathSeparator));
  EXPECT_FALSE(IsPathSeparator(':'));
  EXPECT_EQ(IsPathSeparator('\\'), kPathSeparator == '\\');
}

struct TemporaryCase {
  const char* base;
  TemporaryKind kind;
  uint32_t attempt;
  size_t capacity;
  const char* name;  // nullptr: it does not fit
};

// The names that a crash may leave beside an archive or an extracted file: users find them and
// must recognise them, and a name that did not fit must never be used cut short.
TEST(PathNames, TemporaryNamesFollowTheirScheme) {
  const TemporaryCase cases[] = {
      {"out/a.rfa", TemporaryKind::Archive, 0, 64, "out/a.rfa.tmp"},
      {"out/a.rfa", TemporaryKind::Archive, 1, 64, "out/a.rfa.1.tmp"},
      {"out/a.rfa", TemporaryKind::Archive, 99, 64, "out/a.rfa.99.tmp"},
      {"a.rfa", TemporaryKind::Archive, 0, sizeof "a.rfa.tmp", "a.rfa.tmp"},
      {"a.rfa", TemporaryKind::Archive, 0, sizeof "a.rfa.tmp" - 1, nullptr},
      {"a.rfa", TemporaryKind::Archive, 12, sizeof "a.rfa.12.tmp" - 1, nullptr},
      {"notes.txt", TemporaryKind::Output, 0, 64, "notes.txt.rfa-part-0"},
      {"notes.txt", TemporaryKind::Output, 7, 64, "notes.txt.rfa-part-7"},
      {"n", TemporaryKind::Output, 10, sizeof "n.rfa-part-10", "n.rfa-part-10"},
      {"n", TemporaryKind::Output, 10, sizeof "n.rfa-part-10" - 1, nullptr},
  };
  for (const TemporaryCase& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " try " + std::to_string(c.attempt));
    char out[64];
    bool made = TemporaryName(out, c.capacity, c.base, c.kind, c.attempt);
    EXPECT_EQ(made, c.name != nullptr);
    if (made && c.name != nullptr) {
      EXPECT_STREQ(out, c.name);
    }
  }
}

}  // namespace
