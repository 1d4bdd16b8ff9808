// Opening archives: the header rule, the count limit and what a failed Open leaves behind.
#include <gtest/gtest.h>

#include "engine/archive.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

struct HeaderCase {
  const char* label;
  std::string version;
  bool opens;
  uint32_t headerSize;
};

class HeaderRule : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderRule, FindsTheSeparator) {
  const HeaderCase& c = GetParam();
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  ASSERT_TRUE(ArchiveBuilder().Version(c.version).Member("x", "data").WriteTo(path));
  Archive archive;
  EXPECT_EQ(archive.Open(path.c_str()), c.opens);
  EXPECT_EQ(archive.headerSize, c.headerSize);
  EXPECT_EQ(archive.IsOpen(), c.opens);
  EXPECT_EQ(archive.entryCount, c.opens ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, HeaderRule,
    ::testing::Values(HeaderCase{"OneByte", "V", true, 11},
                      HeaderCase{"LeadingSpace", " ", true, 11},
                      HeaderCase{"LeadingPairIsText", "  ab", true, 14},
                      HeaderCase{"Longest", std::string(126, 'v'), true, 136},
                      HeaderCase{"TooLong", std::string(127, 'v'), false, 0}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return info.param.label; });

TEST(Open, RefusesCountAboveLimitAndLeavesNoArchive) {
  Scratch scratch;
  std::string good = scratch.Path("good.rfa");
  std::string bad = scratch.Path("bad.rfa");
  ASSERT_TRUE(ArchiveBuilder().Member("x", "1").WriteTo(good));
  ASSERT_TRUE(ArchiveBuilder().Count(65536).WriteTo(bad));
  Archive archive;
  ASSERT_TRUE(archive.Open(good.c_str()));
  EXPECT_FALSE(archive.Open(bad.c_str()));
  EXPECT_FALSE(archive.IsOpen());
  EXPECT_EQ(archive.entryCount, 0u);
  EXPECT_EQ(archive.lastError, ArchiveError::TooManyEntries);
}

}  // namespace
