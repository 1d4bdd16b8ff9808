// rfa on a disk that is full or nearly so: a small tmpfs mounted for the test (root only; the
// test is skipped where that is not possible). Extraction reports the full disk by member; an
// insert or a cleanup that has no room for its data and its protection says how many bytes are
// missing before it writes anything; either way the archive stays byte for byte as it was.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

// A tmpfs of `bytes` at scratch/disk, unmounted again with the test.
class SmallDisk : public ::testing::Test {
 protected:
  void Mount(size_t bytes) {
    disk = scratch.Path("disk");
    ASSERT_TRUE(fs::create_directory(fs::path(disk)));
    std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                   << "); the fault injector's full disk covers the engine";
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) umount(disk.c_str());
  }
  uint64_t Free() const {
    struct statvfs volume;
    if (statvfs(disk.c_str(), &volume) != 0) return 0;
    return static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
  }
  // Fills the disk up to `left` free bytes (a multiple of the page size) with one file.
  void FillLeaving(uint64_t left) {
    uint64_t filler = Free() - left;
    ASSERT_TRUE(WriteWholeFile(disk + "/filler", std::string(filler, 'F')));
    ASSERT_EQ(Free(), left);
  }

  Scratch scratch;
  std::string disk;
  bool mounted = false;
};

TEST_F(SmallDisk, ExtractionReportsTheFullDiskByMember) {
  Mount(64 * 1024);
  if (IsSkipped()) return;
  std::string archive = scratch.Path("a.rfa");
  ASSERT_TRUE(ArchiveBuilder()
                  .Member("small.txt", "fits")
                  .Member("big.bin", Content('b', 200000))
                  .WriteTo(archive));
  std::string before = ReadWholeFile(archive);
  RunResult result = RunRfa({"x", archive, "-C", disk});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("rfa: big.bin: cannot write output: disk full\n"), std::string::npos)
      << result.err;
  EXPECT_EQ(ReadWholeFile(disk + "/small.txt"), "fits");
  EXPECT_EQ(ReadWholeFile(archive), before);
}

TEST_F(SmallDisk, InsertWithoutRoomSaysHowMuchIsMissingAndWritesNothing) {
  Mount(256 * 1024);
  if (IsSkipped()) return;
  std::string archive = disk + "/a.rfa";
  ArchiveBuilder fixture = ArchiveBuilder()
                               .Member("a", Content('a', 30000))
                               .Member("b", Content('b', 40000))
                               .Trailing("stale");
  ASSERT_TRUE(fixture.WriteTo(archive));
  const std::string before = ReadWholeFile(archive);
  const uint64_t free = Free();
  // A source larger than the room left: the insert needs its data, the new index and a copy of
  // the old index past it.
  const size_t size = static_cast<size_t>(free) + 1000;
  std::string source = scratch.Path("new.bin");
  ASSERT_TRUE(WriteWholeFile(source, Content('n', size)));
  const uint64_t oldIndexLength = IndexBytes(fixture.Entries()).size();
  const uint64_t newEnd = fixture.DataEnd() + size + oldIndexLength + 28 + 7;
  const uint64_t missing = newEnd + oldIndexLength - before.size() - free;

  RunResult result = RunRfa({"insert", archive, source});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: " + source + ": not enough free space on the disk: " +
                            std::to_string(missing) + " more bytes needed\n");
  EXPECT_EQ(ReadWholeFile(archive), before);
  EXPECT_EQ(Free(), free);
}

TEST_F(SmallDisk, CleanupWithoutRoomForItsCopiesWritesNothing) {
  Mount(512 * 1024);
  if (IsSkipped()) return;
  std::string archive = disk + "/a.rfa";
  // A front hole: every block moves down over bytes the index names, so each is copied first,
  // past the end of the file, with an index naming the copies.
  ArchiveBuilder fixture =
      ArchiveBuilder().Gap(100).Member("a", Content('a', 50000)).Member("b", Content('b', 60000));
  ASSERT_TRUE(fixture.WriteTo(archive));
  const std::string before = ReadWholeFile(archive);
  const uint64_t need = 50000 + 60000 + IndexBytes(fixture.Entries()).size();
  FillLeaving(16 * 4096);

  RunResult result = RunRfa({"cleanup", archive});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: " + archive + ": not enough free space on the disk: " +
                            std::to_string(need - 16 * 4096) + " more bytes needed\n");
  EXPECT_EQ(ReadWholeFile(archive), before);

  fs::remove(fs::path(disk + "/filler"));
  RunResult again = RunRfa({"cleanup", archive});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "reclaimed: 100\n");
}

TEST_F(SmallDisk, CleanupIntoAHoleNeedsNoRoomAtAll) {
  Mount(256 * 1024);
  if (IsSkipped()) return;
  std::string archive = disk + "/a.rfa";
  ASSERT_TRUE(ArchiveBuilder()
                  .Member("a", "aaaa")
                  .Gap(60000)
                  .Member("b", Content('b', 5000))
                  .WriteTo(archive));
  FillLeaving(0);
  RunResult result = RunRfa({"cleanup", archive});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "reclaimed: 60000\n");
  RunResult verify = RunRfa({"verify", archive});
  EXPECT_EQ(verify.status, 0) << verify.err;
}

}  // namespace
