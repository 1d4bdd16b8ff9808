// rfa extract and member names that Windows would not store as the file they name: the Windows
// rfa refuses device names, levels ending in a dot or a space and short names of what lies there
// under a long one, each with its reason, and extracts the rest; the Linux rfa extracts them all
// as ordinary files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

const char* const kDevice = "unsafe member name: a device name on Windows";
const char* const kAltered = "unsafe member name: Windows would drop its trailing dot or space";

TEST(RfaWindowsNames, AreRefusedByTheWindowsRfaOnly) {
  struct Case {
    std::string name;
    const char* windowsReason;  // nullptr: extracted everywhere
  };
  const std::vector<Case> cases = {
      {"COM2", kDevice},      {"sub/LPT2.txt", kDevice}, {"NUL", kDevice},
      {"Com1 .log", kDevice}, {"aux.tar.gz", kDevice},   {"lpt\xB9", kDevice},
      {"conout$.x", kDevice}, {"a.", kAltered},          {"b ", kAltered},
      {"dir./c", kAltered},   {"COM10", nullptr},        {"NULL.txt", nullptr},
      {"console", nullptr},   {"sub/ok.txt", nullptr},
  };
  Scratch scratch;
  std::string archive = scratch.Path("a.rfa");
  std::string out = scratch.Path("out");
  ASSERT_TRUE(fs::create_directory(fs::path(out)));
  ArchiveBuilder builder;
  for (const Case& c : cases) builder.Member(c.name, "<" + c.name + ">");
  ASSERT_TRUE(builder.WriteTo(archive));

  RunResult result = RunRfa({"x", archive, "-C", out});
  std::string expectedErr;
  for (const Case& c : cases) {
    bool refused = RfaIsWindows() && c.windowsReason != nullptr;
    if (refused) expectedErr += "rfa: " + c.name + ": " + c.windowsReason + "\n";
    // Under Wine a refused name would have landed on a device or on the shortened name, so what
    // tells is the report; natively the file is there under its exact name.
    if (!refused) {
      EXPECT_EQ(ReadWholeFile(out + "/" + c.name), "<" + c.name + ">") << c.name;
    }
  }
  EXPECT_EQ(result.err, expectedErr);
  EXPECT_EQ(result.status, expectedErr.empty() ? 0 : 1);
  if (RfaIsWindows()) {
    EXPECT_FALSE(fs::exists(fs::path(out + "/a"))) << "a. landed on a";
    EXPECT_FALSE(fs::exists(fs::path(out + "/dir"))) << "dir./c landed in dir";
  }

  // A NAME given on the command line is refused the same way, by its last component.
  RunResult one = RunRfa({"x", archive, "sub/LPT2.txt", "-C", out});
  EXPECT_EQ(one.err, RfaIsWindows() ? std::string("rfa: sub/LPT2.txt: ") + kDevice + "\n" : "");
}

// A member under a folder's short name is refused, not written into the folder of the long name
// that a member before it made. Wine names the short form of "longfoldername" LONG~NYX (from
// the long name alone); where the rfa under test does not resolve that name, it is an ordinary
// folder and there is nothing to show.
TEST(RfaWindowsNames, AShortNameNeverLeadsToTheLongFolder) {
  if (!RfaIsWindows()) GTEST_SKIP() << "only Windows file systems give short names";
  Scratch scratch;
  std::string archive = scratch.Path("a.rfa");
  std::string out = scratch.Path("out");
  ASSERT_TRUE(fs::create_directory(fs::path(out)));
  ASSERT_TRUE(ArchiveBuilder()
                  .Member("longfoldername/a.txt", "long")
                  .Member("LONG~NYX/a.txt", "short")
                  .WriteTo(archive));
  RunResult result = RunRfa({"x", archive, "-C", out});
  if (fs::exists(fs::path(out + "/LONG~NYX"))) GTEST_SKIP() << "no such short name here";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "rfa: LONG~NYX/a.txt: cannot create output: names another file by its short (8.3) "
            "name\n");
  EXPECT_EQ(ReadWholeFile(out + "/longfoldername/a.txt"), "long");
}

}  // namespace
