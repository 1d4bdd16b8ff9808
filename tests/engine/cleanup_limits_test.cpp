// Cleanup and the ends of the file: bytes after the terminator are given back whenever they are
// there, and a cleanup whose protection cannot fit below the 2 GiB limit says how much room it
// needs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/opened_archive.h"
#include "support/scratch.h"

namespace {

struct TrailingCase {
  const char* label;
  ArchiveBuilder (*input)();
  ArchiveBuilder (*expected)();
  uint32_t reclaimed;
};
void PrintTo(const TrailingCase& c, std::ostream* os) { *os << c.label; }

class CleanupAfterTheIndex : public ::testing::TestWithParam<TrailingCase> {};

TEST_P(CleanupAfterTheIndex, CutsWhatLiesThereAndCountsIt) {
  const TrailingCase& c = GetParam();
  OpenedArchive opened(c.input());
  ASSERT_TRUE(opened.opened);
  uint32_t reclaimed = 0xDEAD;
  EXPECT_TRUE(opened.archive.Cleanup(reclaimed));
  EXPECT_EQ(reclaimed, c.reclaimed);
  opened.archive.CloseFile();
  EXPECT_EQ(opened.Bytes(), c.expected().Build());
}

ArchiveBuilder Compact() { return ArchiveBuilder().Member("a", "alpha").Member("b/c", "gamma"); }

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanupAfterTheIndex,
    ::testing::Values(
        // What an edit cut short before its last step leaves: a compact archive and old bytes.
        TrailingCase{"CompactWithBytesAfter",
                     [] { return Compact().Trailing(std::string(3000, 'T')); }, Compact, 3000},
        TrailingCase{"NoEntriesWithBytesAfter", [] { return ArchiveBuilder().Trailing("after"); },
                     [] { return ArchiveBuilder(); }, 5},
        TrailingCase{"HoleAndBytesAfter",
                     [] { return ArchiveBuilder().Gap(10).Member("a", "alpha").Trailing("tail"); },
                     [] { return ArchiveBuilder().Member("a", "alpha"); }, 14},
        TrailingCase{"NothingAfter", Compact, Compact, 0},
        // A file that ends inside its terminator (its last three bytes missing): a cleanup that
        // moves anything writes the whole index, and the file grows by what was missing, which
        // is no byte reclaimed.
        TrailingCase{"HoleAndATerminatorCutShort",
                     [] { return ArchiveBuilder().Gap(1).Member("@", "").CutIndexAfter(34); },
                     [] { return ArchiveBuilder().Member("@", ""); }, 0}),
    [](const ::testing::TestParamInfo<TrailingCase>& info) { return info.param.label; });

// A hole of 100 bytes in front of a member of 1.1 GiB: the member moves down, and its protection
// is a copy of it past the end of the file, which would end beyond 2 GiB. The file is sparse, so
// the test writes only its header and index.
TEST(CleanupLimits, ALargeBlockNeedsRoomBelowTheLimitAndTheReasonSaysHowMuch) {
  Scratch scratch;
  std::string path = scratch.Path("big.rfa");
  const uint32_t size = 0x46666666u;  // 1.1 GiB
  std::string header = HeaderBytes("RFA Test", 0, 0);
  BuiltEntry big;
  big.name = "big";
  big.storedSize = big.secondSize = size;
  big.dataOffset = static_cast<uint32_t>(header.size()) + 100;
  const uint32_t indexOffset = big.dataOffset + size;
  std::string index = IndexBytes({big});
  {
    std::ofstream out(path, std::ios::binary);
    header = HeaderBytes("RFA Test", indexOffset, 0);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.seekp(indexOffset);
    out.write(index.data(), static_cast<std::streamsize>(index.size()));
    ASSERT_TRUE(out.good());
  }
  const uint32_t fileSize = indexOffset + static_cast<uint32_t>(index.size());
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  uint32_t reclaimed = 0xDEAD;
  EXPECT_FALSE(archive.Cleanup(reclaimed));
  EXPECT_EQ(reclaimed, 0u);
  EXPECT_EQ(archive.status().error(), ArchiveError::NoRoomBelowLimit);
  // At least the block's copy past the end, which does not fit below the limit.
  EXPECT_GE(archive.status().bytesMissing(), uint64_t{size});
  EXPECT_GT(fileSize + archive.status().bytesMissing(), uint64_t{kMaxFilePosition});
  EXPECT_EQ(archive.Size(), fileSize);
  archive.CloseFile();
}

}  // namespace
