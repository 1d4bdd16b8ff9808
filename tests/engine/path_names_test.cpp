// A disk path's separators and its file's own name, as rfa insert and the desktop program's
// Insert and drops take them: "/" everywhere, and "\" as well on Windows.
#include <gtest/gtest.h>

#include <string>

#include "engine/file.h"
#include "engine/paths.h"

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

}  // namespace
