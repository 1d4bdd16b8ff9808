// rfa cleanup at the ends of the file: what lies after the index is given back and counted, and
// a cleanup that cannot protect a large block below the 2 GiB limit says how much room it needs.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

TEST(RfaCleanupLimits, BytesAfterTheIndexAreReclaimed) {
  Scratch scratch;
  std::string archive = scratch.Path("a.rfa");
  ArchiveBuilder compact = ArchiveBuilder().Member("a", "alpha").Member("b", "beta");
  ASSERT_TRUE(ArchiveBuilder(compact).Trailing(std::string(1234, 'T')).WriteTo(archive));
  RunResult info = RunRfa({"info", archive});
  EXPECT_NE(info.out.find("unreferenced bytes: 1234\n"), std::string::npos) << info.out;
  RunResult cleanup = RunRfa({"cleanup", archive});
  EXPECT_EQ(cleanup.status, 0) << cleanup.err;
  EXPECT_EQ(cleanup.out, "reclaimed: 1234\n");
  EXPECT_EQ(ReadWholeFile(archive), compact.Build());
}

TEST(RfaCleanupLimits, ALargeBlockNamesTheRoomItsProtectionNeeds) {
  Scratch scratch;
  std::string archive = scratch.Path("big.rfa");
  BuiltEntry big;
  big.name = "big";
  big.storedSize = big.secondSize = 0x46666666u;  // 1.1 GiB, behind a hole of 100 bytes
  std::string header = HeaderBytes("RFA Test", 0, 0);
  big.dataOffset = static_cast<uint32_t>(header.size()) + 100;
  const uint32_t indexOffset = big.dataOffset + big.storedSize;
  header = HeaderBytes("RFA Test", indexOffset, 0);
  std::string index = IndexBytes({big});
  {
    // Sparse: only the header and the index are written.
    std::ofstream out(archive, std::ios::binary);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.seekp(indexOffset);
    out.write(index.data(), static_cast<std::streamsize>(index.size()));
    ASSERT_TRUE(out.good());
  }
  RunResult result = RunRfa({"cleanup", archive});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(std::regex_match(
      result.err, std::regex("rfa: .*big\\.rfa: cleanup needs [0-9]+ bytes of room below the 2 GiB "
                             "limit for its protection\n")))
      << result.err;
}

}  // namespace
