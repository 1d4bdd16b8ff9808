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
#include "engine/paths.h"
#include "pellmor/archive.h"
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

// Whole paths in UTF-8 and names within a directory in another code page, as the front end has
// them; the default code page for both again afterwards.
class SplitCodePages {
 public:
  explicit SplitCodePages(unsigned names) {
    UseDiskCodePage(names);
    UsePathCodePage(kUtf8CodePage);
  }
  ~SplitCodePages() { UseDiskCodePage(kAnsiCodePage); }
};

std::wstring Utf16(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

bool ExistsW(const std::string& utf8) {
  return GetFileAttributesW(Utf16(utf8).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A folder that code page 1252 cannot spell is reached by its UTF-8 path, while a name within it
// is made and listed in code page 1252.
TEST(DiskCodePage, PathsAndNamesWithinADirectoryTakeTheirOwnCodePages) {
  if (GetACP() != 1252) GTEST_SKIP() << "needs the default Western code page";
  Scratch scratch;
  std::string folder = scratch.Path("\xC5\x8Csaka");  // Ōsaka
  SplitCodePages split(kAnsiCodePage);
  ASSERT_TRUE(MakeDirectory(folder.c_str()));
  DirectoryHandle directory = DirectoryOpen(kNoDirectory, folder.c_str(), false);
  ASSERT_NE(directory, kNoDirectory);
  FileHandle file = FileOpenIn(directory, "caf\xE9.txt", kFileWrite, FileCreation::CreateNew);
  ASSERT_NE(file, kNoFile);
  EXPECT_TRUE(FileClose(file));
  std::set<std::string> listed;
  EXPECT_TRUE(ListDirectoryIn(directory, CollectName, &listed));
  EXPECT_TRUE(DirectoryClose(directory));
  EXPECT_EQ(listed, std::set<std::string>{"caf\xE9.txt"});
  listed.clear();
  EXPECT_TRUE(ListDirectory(folder.c_str(), CollectName, &listed));
  EXPECT_EQ(listed, std::set<std::string>{"caf\xE9.txt"});
  EXPECT_TRUE(ExistsW(folder + "\\caf\xC3\xA9.txt"));
}

// The output of ExtractFile is named within its directory: its name from the UTF-8 path becomes
// a name in the names' code page, never its UTF-8 bytes read as that code page ("é" as "Ã©"); a
// name that code page cannot hold is refused and nothing is made.
TEST(DiskCodePage, AnOutputNamedByAPathTakesItsNameWhole) {
  if (GetACP() != 1252) GTEST_SKIP() << "needs the default Western code page";
  Scratch scratch;
  std::string archivePath = scratch.Path("a.rfa");
  ASSERT_TRUE(ArchiveBuilder().Member("m", "member").WriteTo(archivePath));
  std::string folder = scratch.Path("\xC5\x8Csaka");
  SplitCodePages split(kAnsiCodePage);
  ASSERT_TRUE(MakeDirectory(folder.c_str()));
  Archive archive;
  ASSERT_TRUE(archive.Open(archivePath.c_str(), ArchiveMode::Browse));
  EXPECT_TRUE(archive.ExtractFile((folder + "\\\xC3\xA9.txt").c_str(), "m"));
  EXPECT_TRUE(ExistsW(folder + "\\\xC3\xA9.txt"));
  EXPECT_FALSE(archive.ExtractFile((folder + "\\\xE3\x82\xBD.txt").c_str(), "m"));  // ソ
  EXPECT_EQ(archive.status().fileError(), FileError::NotInCodePage);
  std::set<std::string> listed;
  EXPECT_TRUE(ListDirectory(folder.c_str(), CollectName, &listed));
  EXPECT_EQ(listed, std::set<std::string>{"\xE9.txt"});
}

// A path's separators are found as characters of the paths' code page: UTF-8 has no byte of
// "\\" inside a character, while code page 932 has one as a second byte ("ソ" is 83 5C).
TEST(DiskCodePage, SeparatorsOfAPathAreCharactersOfItsCodePage) {
  struct Case {
    bool split;  // paths in UTF-8, names in 932; else both in 932
    std::string path;
    std::string fileName;
    bool endsWithSeparator;
  };
  const Case cases[] = {
      // 日本語 in UTF-8 ends in 9E, a lead byte of code page 932.
      {true, "C:\\\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\\f.txt", "f.txt", false},
      {true, "C:\\\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\\", "", true},
      {false, "C:\\\x83\x5C.txt", "\x83\x5C.txt", false},
      {false, "C:\\d\\\x83\x5C", "\x83\x5C", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    UseDiskCodePage(932);
    if (c.split) UsePathCodePage(kUtf8CodePage);
    std::string fileName = FileNameOf(c.path.c_str());
    bool ends = EndsWithPathSeparator(c.path.c_str());
    UseDiskCodePage(kAnsiCodePage);
    EXPECT_EQ(fileName, c.fileName);
    EXPECT_EQ(ends, c.endsWithSeparator);
  }
}

// The levels of a destination made with its parents are found as characters of the paths' code
// page: in UTF-8, "日本語" ends in a byte that code page 932 would pair with the "\\" after it.
TEST(DiskCodePage, LevelsOfAPathAreMadeAsCharactersOfItsCodePage) {
  Scratch scratch;
  std::string path = scratch.Path("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E/x");
  SplitCodePages split(932);
  EXPECT_TRUE(MakeDirectoryLevels(path.c_str()));
  EXPECT_TRUE(ExistsW(path));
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
