// The claims of one extraction's outputs: the same file twice, a file and a directory of one
// name, and on Windows names that differ only in letter case; the first claim keeps the output.
// The folder extraction of the front end stops at a member whose output was claimed before it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "engine/extraction_plan.h"
#include "support/archive_builder.h"
#include "support/opened_archive.h"

namespace {

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

struct ClaimCase {
  const char* label;
  std::vector<std::string> outputs;  // claimed in this order, each by a member of its own name
  int collides;                      // the first that collides, or -1
  int withEarlier;                   // the output it collides with
  bool onWindowsOnly;                // letter case: a collision on Windows, two files elsewhere
};
void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.label; }

class Claims : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(Claims, TheFirstKeepsItsOutput) {
  const ClaimCase& c = GetParam();
  bool expectCollision = c.collides >= 0 && (kWindows || !c.onWindowsOnly);
  ExtractionPlan plan;
  for (size_t i = 0; i < c.outputs.size(); ++i) {
    const char* earlier = nullptr;
    std::string name = "member:" + c.outputs[i];
    ArchiveError result = plan.Claim(c.outputs[i].c_str(), name.c_str(), earlier);
    if (expectCollision && static_cast<int>(i) == c.collides) {
      EXPECT_EQ(result, ArchiveError::Collision) << c.outputs[i];
      ASSERT_NE(earlier, nullptr);
      EXPECT_EQ(std::string(earlier), "member:" + c.outputs[c.withEarlier]);
    } else {
      EXPECT_EQ(result, ArchiveError::None) << c.outputs[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Claims,
    ::testing::Values(ClaimCase{"SameName", {"x", "y", "x"}, 2, 0, false},
                      ClaimCase{"FileThenFolder", {"a", "a/b"}, 1, 0, false},
                      ClaimCase{"FolderThenFile", {"a/b/c", "a/b"}, 1, 0, false},
                      ClaimCase{"SameFolderTwice", {"d/x", "d/y", "d/e/z"}, -1, -1, false},
                      ClaimCase{"Prefixes", {"ab", "a", "abc/d", "a.b"}, -1, -1, false},
                      ClaimCase{"LetterCase", {"README", "readme"}, 1, 0, true},
                      ClaimCase{"LetterCaseInAFolder", {"D/x", "d/X"}, 1, 0, true},
                      ClaimCase{"FolderOfOtherCase", {"Data/a", "data/b", "DATA"}, 2, 0, true}),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return info.param.label; });

TEST(ExtractionPlan, HoldsManyOutputs) {
  // Enough to grow the table and the pool several times; every repeat then collides.
  ExtractionPlan plan;
  const char* earlier = nullptr;
  for (int i = 0; i < 20000; ++i) {
    std::string output = "dir" + std::to_string(i % 97) + "/file" + std::to_string(i);
    ASSERT_EQ(plan.Claim(output.c_str(), output.c_str(), earlier), ArchiveError::None) << i;
  }
  for (int i = 0; i < 20000; i += 1999) {
    std::string output = "dir" + std::to_string(i % 97) + "/file" + std::to_string(i);
    ASSERT_EQ(plan.Claim(output.c_str(), "again", earlier), ArchiveError::Collision) << i;
    EXPECT_EQ(std::string(earlier), output);
  }
}

TEST(ExtractionPlan, TheFolderExtractionStopsAtACollision) {
  OpenedArchive opened(ArchiveBuilder()
                           .Member("f/README", "first")
                           .Member("f/readme", "second")
                           .Member("f/zz", "z"));
  ASSERT_TRUE(opened.opened);
  std::string destination = opened.scratch.Path("out/");
  ASSERT_TRUE(MakeDirectory(destination.c_str()));
  Archive& archive = opened.archive;
  EXPECT_EQ(archive.ExtractFolder(destination.c_str(), "", "f"), !kWindows);
  std::set<std::string> expected = {"f/", "f/README"};
  if (kWindows) {
    EXPECT_EQ(archive.status().error(), ArchiveError::Collision);
  } else {
    expected.insert({"f/readme", "f/zz"});
  }
  EXPECT_EQ(ListTree(destination), expected);
  EXPECT_EQ(ReadWholeFile(opened.scratch.Path("out/f/README")), "first");

  // Calls of one Extraction are one extraction: an item after the item collides.
  std::string second = opened.scratch.Path("second/");
  ASSERT_TRUE(MakeDirectory(second.c_str()));
  Extraction rows(archive);
  ASSERT_TRUE(rows.SetDestination(second.c_str()));
  EXPECT_TRUE(rows.Item("f/", "zz"));
  EXPECT_FALSE(rows.Item("f/", "zz"));
  EXPECT_EQ(archive.status().error(), ArchiveError::Collision);
}

}  // namespace
