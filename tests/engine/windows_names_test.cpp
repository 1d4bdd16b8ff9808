// Member names that Windows would not store as the file they name: device names, which open a
// port or the null device in any folder, levels ending in a dot or a space, which Windows drops,
// and characters that no Windows name holds. Windows builds refuse them with their own reason;
// elsewhere they are ordinary files.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "engine/archive_internals.h"
#include "engine/paths.h"
#include "pellmor/extraction.h"
#include "support/archive_builder.h"
#include "support/opened_archive.h"
#include "support/scratch.h"

namespace {

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

struct NameCase {
  std::string name;
  ArchiveError onWindows;  // None: an ordinary name on every platform
};
// Bytes above 0x7F as \xNN: the test report is UTF-8, and these names are in the ANSI code page.
void PrintTo(const NameCase& c, std::ostream* os) {
  static const char kHex[] = "0123456789ABCDEF";
  *os << '"';
  for (char byte : c.name) {
    unsigned char u = static_cast<unsigned char>(byte);
    if (u < 0x80) {
      *os << byte;
    } else {
      *os << "\\x" << kHex[u >> 4] << kHex[u & 15];
    }
  }
  *os << '"';
}

const NameCase kNames[] = {
    {"COM2", ArchiveError::DeviceName},
    {"sub/LPT2.txt", ArchiveError::DeviceName},
    {"NUL", ArchiveError::DeviceName},
    {"nul.txt", ArchiveError::DeviceName},
    {"Com1 .log", ArchiveError::DeviceName},
    {"aux.tar.gz", ArchiveError::DeviceName},
    {"con", ArchiveError::DeviceName},
    {"PrN", ArchiveError::DeviceName},
    {"COM0", ArchiveError::DeviceName},
    {"lpt9", ArchiveError::DeviceName},
    {"COM\xB9", ArchiveError::DeviceName},
    {"lpt\xB2.x", ArchiveError::DeviceName},
    {"LPT\xB3", ArchiveError::DeviceName},
    {"CONIN$", ArchiveError::DeviceName},
    {"conout$.txt", ArchiveError::DeviceName},
    {"NUL...", ArchiveError::DeviceName},
    {"nul/x", ArchiveError::DeviceName},
    {"a?b", ArchiveError::ReservedCharacter},
    {"x*", ArchiveError::ReservedCharacter},
    {"<in", ArchiveError::ReservedCharacter},
    {"out>/y", ArchiveError::ReservedCharacter},
    {"a|b", ArchiveError::ReservedCharacter},
    {"say \"hi\"", ArchiveError::ReservedCharacter},
    {"a.", ArchiveError::NameAltered},
    {"a ", ArchiveError::NameAltered},
    {"dir./x", ArchiveError::NameAltered},
    {"dir /x", ArchiveError::NameAltered},
    // Names that only look like the ones above.
    {"COM10", ArchiveError::None},
    {"CONSOLE", ArchiveError::None},
    {"NULL.txt", ArchiveError::None},
    {"xnul", ArchiveError::None},
    {"LPT", ArchiveError::None},
    {"COMx.txt", ArchiveError::None},
    {"com\xB4", ArchiveError::None},
    {"a.b", ArchiveError::None},
    {" a", ArchiveError::None},
    {"nul-x/y", ArchiveError::None},
};

class WindowsNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(WindowsNames, AreRefusedOnWindowsOnlyAndNothingIsWritten) {
  const NameCase& c = GetParam();
  const ArchiveError expected = kWindows ? c.onWindows : ArchiveError::None;
  EXPECT_EQ(MemberPathProblem(c.name.c_str()), expected);

  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  ASSERT_TRUE(ArchiveBuilder().Member(c.name, "m").Member("f/" + c.name, "f").WriteTo(path));
  std::string destination = scratch.Path("out/");
  ASSERT_TRUE(MakeDirectory(destination.c_str()));
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));

  // The name as a member below an extracted folder, and as an item at the top (which makes no
  // directories, so only a name of one level).
  EXPECT_EQ(archive.ExtractFolder(destination.c_str(), "", "f"), expected == ArchiveError::None);
  EXPECT_EQ(archive.status().error(), expected);
  bool oneLevel = c.name.find('/') == std::string::npos;
  if (oneLevel) {
    EXPECT_EQ(archive.ExtractItem(destination.c_str(), "", c.name.c_str()),
              expected == ArchiveError::None);
    EXPECT_EQ(archive.status().error(), expected);
  }
  if (expected == ArchiveError::None) {
    EXPECT_EQ(ReadWholeFile(scratch.Path("out/f/" + c.name)), "f");
    if (oneLevel) {
      EXPECT_EQ(ReadWholeFile(scratch.Path("out/" + c.name)), "m");
    }
  } else {
    // Not even the directories of a refused member are made.
    EXPECT_TRUE(ListTree(destination).empty());
  }
  archive.CloseFile();
}

INSTANTIATE_TEST_SUITE_P(Names, WindowsNames, ::testing::ValuesIn(kNames));

#if defined(_WIN32)
// The short (8.3) name that the file system gave the last level of `path`; the long name itself
// where it gave none.
std::string ShortNameOf(const std::string& path) {
  wchar_t wide[MAX_PATH];
  wchar_t shortPath[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) == 0 ||
      GetShortPathNameW(wide, shortPath, MAX_PATH) == 0) {
    return "";
  }
  const wchar_t* last = shortPath;
  for (const wchar_t* p = shortPath; *p != 0; ++p) {
    if (*p == L'\\') last = p + 1;
  }
  char narrow[MAX_PATH];
  if (WideCharToMultiByte(CP_ACP, 0, last, -1, narrow, MAX_PATH, nullptr, nullptr) == 0) return "";
  return narrow;
}

void Heard(void* context, size_t, const Status& outcome) {
  static_cast<std::vector<Status>*>(context)->push_back(outcome);
}
#endif

// A folder's and a file's short names, as members after the members of their long names: the
// file system opens the short name as the long one, so they would be written into the folder
// and over the file that the members before them made. Each is refused with its reason instead,
// whether the extraction goes one member at a time or planned, by one thread or several.
TEST(WindowsShortNames, NeverLeadToTheFileOfTheLongName) {
#if !defined(_WIN32)
  GTEST_SKIP() << "only Windows file systems give short names";
#else
  // The names that this file system gives: Wine makes them from the long name alone, NTFS counts
  // them in each directory, which here holds one of each alike.
  Scratch probe;
  ASSERT_TRUE(MakeDirectory(probe.Path("longfoldername").c_str()));
  ASSERT_TRUE(WriteWholeFile(probe.Path("longfilename.txt"), ""));
  const std::string shortFolder = ShortNameOf(probe.Path("longfoldername"));
  const std::string shortFile = ShortNameOf(probe.Path("longfilename.txt"));
  if (shortFolder == "longfoldername" || shortFile == "longfilename.txt") {
    GTEST_SKIP() << "the volume makes no short names";
  }
  ASSERT_FALSE(shortFolder.empty());
  ASSERT_FALSE(shortFile.empty());
  const ArchiveBuilder fixture = ArchiveBuilder()
                                     .Member("longfoldername/a.txt", "long")
                                     .Member(shortFolder + "/a.txt", "short")
                                     .Member("longfilename.txt", "long file")
                                     .Member(shortFile, "short file");
  const std::vector<ArchiveError> expected = {ArchiveError::None, ArchiveError::OutputFailed,
                                              ArchiveError::None, ArchiveError::OutputFailed};
  const std::set<std::string> extracted = {"longfoldername/", "longfoldername/a.txt",
                                           "longfilename.txt"};
  for (unsigned workers : {0u, 1u, 4u}) {  // 0: ExtractAll, one member at a time
    SCOPED_TRACE("workers " + std::to_string(workers) + ", short names " + shortFolder + " " +
                 shortFile);
    OpenedArchive opened(fixture);
    ASSERT_TRUE(opened.opened);
    std::string out = opened.scratch.Path("out/");
    ASSERT_TRUE(MakeDirectory(out.c_str()));
    std::vector<Status> outcomes;
    if (workers == 0) {
      EXPECT_FALSE(opened.archive.ExtractAll(out.c_str()));
      outcomes.push_back(opened.archive.status());
    } else {
      ExtractionOptions options;
      options.workers = workers;
      Extraction extraction(opened.archive, options);
      ASSERT_TRUE(extraction.SetDestination(out.c_str()));
      const std::string names[] = {"longfoldername/a.txt", shortFolder + "/a.txt",
                                   "longfilename.txt", shortFile};
      uint32_t size = 0;
      for (const std::string& name : names) {
        EXPECT_TRUE(extraction.Plan(name.c_str(), name.c_str(), size).ok()) << name;
      }
      extraction.Write(Heard, &outcomes);
      ASSERT_EQ(outcomes.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(outcomes[i].error(), expected[i]) << names[i];
      }
    }
    // The first refusal's reason (ExtractAll keeps only that one), and the long names' files as
    // their own members made them.
    const Status& refused = workers == 0 ? outcomes[0] : outcomes[1];
    EXPECT_EQ(refused.error(), ArchiveError::OutputFailed);
    EXPECT_EQ(refused.fileError(), FileError::OtherName);
    if (workers != 0) {
      EXPECT_EQ(outcomes[3].fileError(), FileError::OtherName);
    }
    EXPECT_EQ(ReadWholeFile(opened.scratch.Path("out/longfoldername/a.txt")), "long");
    EXPECT_EQ(ReadWholeFile(opened.scratch.Path("out/longfilename.txt")), "long file");
    EXPECT_EQ(ListTree(out), extracted);
  }
#endif
}

}  // namespace
