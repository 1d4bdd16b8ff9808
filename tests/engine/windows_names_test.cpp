// Member names that Windows would not store as the file they name: device names, which open a
// port or the null device in any folder, levels ending in a dot or a space, which Windows drops,
// and characters that no Windows name holds. Windows builds refuse them with their own reason;
// elsewhere they are ordinary files.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "engine/archive_internals.h"
#include "engine/paths.h"
#include "support/archive_builder.h"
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

}  // namespace
