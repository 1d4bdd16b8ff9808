// The bytes of disk paths on Windows: converted as whole characters from the chosen code page to
// the file system's UTF-16 and back, never by a best-fit letter, and folded for comparison on
// UTF-16. (Elsewhere a path's bytes are the file system's own and nothing is converted.)
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <set>
#include <string>

#include "engine/file.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

#if defined(_WIN32)

// The disk paths' code page for one test, the default one again afterwards.
class CodePageScope {
 public:
  explicit CodePageScope(unsigned codePage) { UseDiskCodePage(codePage); }
  ~CodePageScope() { UseDiskCodePage(kAnsiCodePage); }
};

bool CollectName(void* context, const char* name) {
  static_cast<std::set<std::string>*>(context)->insert(name);
  return true;
}

// "日本" and "Ōsaka" exist in no Western code page: in UTF-8 they are made and listed as they
// are; in code page 1252 the listing fails with its reason instead of giving "??" or "Osaka".
TEST(DiskCodePage, NamesOutsideTheCodePageAreNeverMisspelt) {
  if (GetACP() != 1252) GTEST_SKIP() << "needs the default Western code page";
  Scratch scratch;
  const std::string names[] = {"\xE6\x97\xA5\xE6\x9C\xAC", "\xC5\x8Csaka"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string dir = scratch.Path(name == names[0] ? "utf8-0" : "utf8-1");
    ASSERT_TRUE(MakeDirectory(dir.c_str()));
    std::string path = dir + "\\" + name;
    {
      CodePageScope utf8(kUtf8CodePage);
      FileHandle file = FileOpen(path.c_str(), kFileWrite, FileCreation::CreateNew);
      ASSERT_NE(file, kNoFile);
      EXPECT_TRUE(FileClose(file));
      std::set<std::string> listed;
      EXPECT_TRUE(ListDirectory(dir.c_str(), CollectName, &listed));
      EXPECT_EQ(listed, std::set<std::string>{name});
    }
    std::set<std::string> listed;
    EXPECT_FALSE(ListDirectory(dir.c_str(), CollectName, &listed));
    EXPECT_EQ(FileLastError(), FileError::NotInCodePage);
    EXPECT_TRUE(listed.empty());
  }
  // Bytes that are no UTF-8 name nothing.
  CodePageScope utf8(kUtf8CodePage);
  std::string bad = scratch.Path("caf\xE9");
  EXPECT_EQ(FileOpen(bad.c_str(), kFileWrite, FileCreation::CreateNew), kNoFile);
  EXPECT_EQ(FileLastError(), FileError::NotInCodePage);
}

// Letter case is folded on UTF-16, so letters beyond ASCII fold in either code page; a letter
// whose upper case takes another number of bytes stays.
TEST(DiskCodePage, FoldsLetterCaseOnCharacters) {
  struct Case {
    unsigned codePage;
    std::string name;
    std::string folded;
  };
  const Case cases[] = {
      {kUtf8CodePage, "abc", "ABC"},
      {kUtf8CodePage, "\xC3\xA4z", "\xC3\x84Z"},        // äz
      {kUtf8CodePage, "\xCF\x89", "\xCE\xA9"},          // ω
      {kUtf8CodePage, "\xE6\x97\xA5", "\xE6\x97\xA5"},  // 日
      {kUtf8CodePage, "\xC4\xB1", "\xC4\xB1"},          // ı: upper case "I" is one byte
      {kAnsiCodePage, "caf\xE9", "CAF\xC9"},            // café in 1252
  };
  for (const Case& c : cases) {
    if (c.codePage == kAnsiCodePage && GetACP() != 1252) continue;
    CodePageScope scope(c.codePage);
    std::string name = c.name;
    FileNameFold(&name[0], name.size());
    EXPECT_EQ(name, c.folded) << c.name;
  }
}

// A path of more than MAX_PATH reaches the file system in the long form, relative or absolute.
TEST(DiskCodePage, PathsBeyondMaxPath) {
  Scratch scratch;
  std::string relative;
  for (int level = 0; level < 3; ++level) relative += std::string(100, 'a' + level) + "\\";
  std::string deep = scratch.Path(relative);
  std::string path;
  for (size_t at = 0; (at = relative.find('\\', at + 1)) != std::string::npos;) {
    path = scratch.Path(relative.substr(0, at));
    ASSERT_TRUE(MakeDirectory(path.c_str())) << path.size();
  }
  std::string file = deep + "f.txt";
  ASSERT_GT(file.size(), 300u);
  ASSERT_TRUE(WriteWholeFile(file, ""));
  FileHandle handle = FileOpen(file.c_str(), kFileReadWrite, FileCreation::CreateAlways);
  ASSERT_NE(handle, kNoFile);
  EXPECT_EQ(FileWrite(handle, "long", 4), 4u);
  EXPECT_TRUE(FileClose(handle));
  PathInfo info;
  ASSERT_TRUE(PathInfoOf(file.c_str(), false, info));
  EXPECT_EQ(info.size, 4u);
  std::set<std::string> listed;
  EXPECT_TRUE(ListDirectory(deep.c_str(), CollectName, &listed));
  EXPECT_EQ(listed, std::set<std::string>{"f.txt"});
  std::string moved = deep + "g.txt";
  EXPECT_TRUE(FileReplace(file.c_str(), moved.c_str()));
  EXPECT_TRUE(FileRemove(moved.c_str()));
}

#endif

}  // namespace
