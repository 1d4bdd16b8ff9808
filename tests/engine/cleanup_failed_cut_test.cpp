// A cleanup whose final truncation fails. The moves go through copies past the new index, so the
// file may end up longer than it was; the cleanup still succeeds, the archive is compact and
// reads every member, and the bytes reported reclaimed are what the file shrank by: 0 when it
// did not, never a difference that wrapped around.
#include <gtest/gtest.h>

#include <string>

#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/fault_injector.h"
#include "support/scratch.h"

namespace {

std::string Content(char first, size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(first + i % 23);
  return bytes;
}

struct FailedCutCase {
  const char* label;
  uint32_t hole;
  size_t firstSize;
  size_t secondSize;
};

class CleanupFailedCut : public ::testing::TestWithParam<FailedCutCase> {};

TEST_P(CleanupFailedCut, LeavesACompactArchiveAndReportsOnlyWhatShrank) {
  const FailedCutCase& c = GetParam();
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  const std::string first = Content('a', c.firstSize);
  const std::string second = Content('A', c.secondSize);
  ArchiveBuilder input;
  input.Version("V").Gap(c.hole).Member("first", first).Member("second", second);
  const std::string original = input.Build();
  ASSERT_TRUE(WriteWholeFile(path, original));

  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  uint32_t reclaimed = 7;
  {
    FaultInjector faults;
    faults.FailTruncate();
    EXPECT_TRUE(archive.Cleanup(reclaimed));
  }
  archive.CloseFile();
  const std::string after = ReadWholeFile(path);
  uint32_t shrunk =
      after.size() < original.size() ? static_cast<uint32_t>(original.size() - after.size()) : 0;
  EXPECT_EQ(reclaimed, shrunk);

  // Whatever the cut left behind the terminator, the archive is the compact one.
  const std::string compact =
      ArchiveBuilder().Version("V").Member("first", first).Member("second", second).Build();
  ASSERT_GE(after.size(), compact.size());
  EXPECT_TRUE(after.compare(0, compact.size(), compact) == 0);
  Archive reopened;
  ASSERT_TRUE(reopened.Open(path.c_str()));
  EXPECT_EQ(reopened.entryCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CleanupFailedCut,
    ::testing::Values(
        // Each member moves down by less than its own size, so its old and new places overlap.
        FailedCutCase{"OverlappingMoves", 1, 9, 30},
        FailedCutCase{"MoveLongerThanTheCopyBuffer", 3, 65536 + 100, 10},
        FailedCutCase{"HoleWiderThanTheMembers", 5000, 40, 2}),
    [](const ::testing::TestParamInfo<FailedCutCase>& info) { return info.param.label; });

}  // namespace
