// The modes an archive is opened in: readers share it, an edit holds it alone, and the front
// end's mode falls back to reading where writing is refused, after which every edit fails before
// it writes anything.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>

#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

TEST(OpenModes, ReadersShareAndAnEditHoldsTheArchiveAlone) {
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  ASSERT_TRUE(ArchiveBuilder().Member("m", "member").WriteTo(path));
  Archive first;
  Archive second;
  Archive editor;
  ASSERT_TRUE(first.Open(path.c_str(), ArchiveMode::Read));
  EXPECT_FALSE(first.IsWritable());
  ASSERT_TRUE(second.Open(path.c_str(), ArchiveMode::Read));
  EXPECT_FALSE(editor.Open(path.c_str(), ArchiveMode::ReadWrite));
  EXPECT_EQ(editor.status().fileError(), FileError::InUse);
  // Being in use is no refusal of write access: the fallback does not hide it.
  EXPECT_FALSE(editor.Open(path.c_str(), ArchiveMode::ReadWriteOrRead));
  EXPECT_EQ(editor.status().fileError(), FileError::InUse);
  first.CloseFile();
  second.CloseFile();
  ASSERT_TRUE(editor.Open(path.c_str(), ArchiveMode::ReadWriteOrRead));
  EXPECT_TRUE(editor.IsWritable());
  EXPECT_FALSE(first.Open(path.c_str(), ArchiveMode::Read));
  EXPECT_EQ(first.status().fileError(), FileError::InUse);
  editor.CloseFile();
}

// An archive that this process may not write: read-only on Windows, on a read-only mount as
// root (whom permissions do not stop), else without write permission.
class ReadOnlyArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    path = scratch.Path("a.rfa");
    ASSERT_TRUE(ArchiveBuilder().Member("m", "member").Member("n", "other").WriteTo(path));
    before = ReadWholeFile(path);
#if defined(_WIN32)
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    // Windows refuses to write such a file to everyone; Wine, run as root, does not.
    FileHandle probe = FileOpen(path.c_str(), kFileReadWrite, FileCreation::OpenExisting);
    if (probe != kNoFile) {
      FileClose(probe);
      GTEST_SKIP() << "this Windows lets a read-only file be written (Wine as root)";
    }
#else
    if (geteuid() != 0) {
      ASSERT_EQ(chmod(path.c_str(), 0444), 0);
      return;
    }
    disk = scratch.Path("disk");
    ASSERT_TRUE(MakeDirectory(disk.c_str()));
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    mounted = true;
    path = disk + "/a.rfa";
    ASSERT_TRUE(WriteWholeFile(path, before));
    ASSERT_EQ(mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
#endif
  }
  void TearDown() override {
#if defined(_WIN32)
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    if (mounted) umount(disk.c_str());
#endif
  }

  Scratch scratch;
  std::string path;
  std::string before;
  std::string disk;
  bool mounted = false;
};

TEST_F(ReadOnlyArchive, IsBrowsedAndExtractedAndNoEditWrites) {
  Archive archive;
  EXPECT_FALSE(archive.Open(path.c_str(), ArchiveMode::ReadWrite));
  ASSERT_TRUE(archive.Open(path.c_str(), ArchiveMode::ReadWriteOrRead));
  EXPECT_FALSE(archive.IsWritable());
  EXPECT_EQ(archive.entryCount(), 2u);
  std::string out = scratch.Path("m.out");
  EXPECT_TRUE(archive.ExtractFile(out.c_str(), "m"));
  EXPECT_EQ(ReadWholeFile(out), "member");

  std::string source = scratch.Path("source.txt");
  ASSERT_TRUE(WriteWholeFile(source, "new"));
  uint32_t reclaimed = 0;
  EXPECT_FALSE(archive.InsertFile("x", source.c_str()));
  EXPECT_EQ(archive.status().error(), ArchiveError::OpenForReading);
  EXPECT_FALSE(archive.RemoveFile("m"));
  EXPECT_EQ(archive.status().error(), ArchiveError::OpenForReading);
  EXPECT_FALSE(archive.Cleanup(reclaimed));
  EXPECT_EQ(archive.status().error(), ArchiveError::OpenForReading);
  archive.CloseFile();
  EXPECT_EQ(ReadWholeFile(path), before);
}

}  // namespace
