// The modes an archive is opened in: readers share it, an edit holds it alone, and the front
// end's mode reads without stopping anyone and takes write access only for an edit, refusing it
// where it is not granted or the archive changed since it was read.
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
  first.CloseFile();
  second.CloseFile();
  ASSERT_TRUE(editor.Open(path.c_str(), ArchiveMode::ReadWrite));
  EXPECT_TRUE(editor.IsWritable());
  EXPECT_FALSE(first.Open(path.c_str(), ArchiveMode::Read));
  EXPECT_EQ(first.status().fileError(), FileError::InUse);
  editor.CloseFile();
}

TEST(OpenModes, BrowsingStopsNobodyAndAnEditHoldsTheArchiveAloneWhileItRuns) {
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  ASSERT_TRUE(ArchiveBuilder().Member("m", "member").Member("n", "other").WriteTo(path));
  Archive browser;
  Archive reader;
  ASSERT_TRUE(reader.Open(path.c_str(), ArchiveMode::Read));
  // Opened while another program reads it, and without write access until an edit.
  ASSERT_TRUE(browser.Open(path.c_str(), ArchiveMode::Browse));
  EXPECT_FALSE(browser.IsWritable());
  EXPECT_FALSE(browser.RemoveFile("m"));
  EXPECT_EQ(browser.status().error(), ArchiveError::OpenForReading);
  // The reader keeps the edit out, and the browser keeps its hold.
  EXPECT_FALSE(browser.BeginEdit(path.c_str()));
  EXPECT_EQ(browser.status().error(), ArchiveError::OpenFailed);
  EXPECT_EQ(browser.status().fileError(), FileError::InUse);
  EXPECT_TRUE(browser.IsOpen());
  EXPECT_EQ(browser.entryCount(), 2u);
  reader.CloseFile();

  // While the browser only reads, others read and write.
  Archive other;
  ASSERT_TRUE(other.Open(path.c_str(), ArchiveMode::Read));
  other.CloseFile();
  ASSERT_TRUE(other.Open(path.c_str(), ArchiveMode::ReadWrite));
  other.CloseFile();

  ASSERT_TRUE(browser.BeginEdit(path.c_str()));
  EXPECT_TRUE(browser.IsWritable());
  EXPECT_FALSE(other.Open(path.c_str(), ArchiveMode::Read));
  EXPECT_EQ(other.status().fileError(), FileError::InUse);
  EXPECT_TRUE(browser.RemoveFile("m"));
  browser.EndEdit();
  EXPECT_FALSE(browser.IsWritable());
  ASSERT_TRUE(other.Open(path.c_str(), ArchiveMode::Read));
  EXPECT_EQ(other.entryCount(), 1u);
  other.CloseFile();
  // Its own edit is no change by another program: the next one goes ahead.
  ASSERT_TRUE(browser.BeginEdit(path.c_str()));
  EXPECT_TRUE(browser.RemoveFile("n"));
  browser.EndEdit();
  EXPECT_EQ(browser.entryCount(), 0u);
  browser.CloseFile();
}

// What another program may have done to the archive between the browser's open and its edit.
struct OutsideChange {
  const char* name;
  void (*make)(const std::string& path, Scratch& scratch);
};

void InsertAMember(const std::string& path, Scratch& scratch) {
  std::string source = scratch.Path("new.txt");
  ASSERT_TRUE(WriteWholeFile(source, "new"));
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  ASSERT_TRUE(archive.InsertFile("x", source.c_str()));
}
void RemoveAMember(const std::string& path, Scratch&) {
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  ASSERT_TRUE(archive.RemoveFile("n"));
}
// The same length and the same header: only the file's time tells.
void RewriteAMembersBytes(const std::string& path, Scratch&) {
  std::string bytes = ReadWholeFile(path);
  size_t at = bytes.find("member");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'M';
  FileHandle file = FileOpen(path.c_str(), kFileReadWrite, FileCreation::OpenExisting);
  ASSERT_NE(file, kNoFile);
  // A time past any that the first write may have been given on a coarse clock.
  FileStamp before;
  ASSERT_TRUE(FileStampOf(file, before));
  FileStamp after = before;
  for (int tries = 0; after.modified == before.modified && tries < 300; ++tries) {
    EXPECT_EQ(FileWriteAt(file, static_cast<uint32_t>(at), &bytes[at], 1), 1u);
    ASSERT_TRUE(FileStampOf(file, after));
    if (after.modified == before.modified) {
#if defined(_WIN32)
      Sleep(10);
#else
      usleep(10000);
#endif
    }
  }
  FileClose(file);
}
// Another archive put in its place, of the same bytes.
void ReplaceTheFile(const std::string& path, Scratch& scratch) {
  std::string copy = scratch.Path("copy.rfa");
  ASSERT_TRUE(WriteWholeFile(copy, ReadWholeFile(path)));
#if defined(_WIN32)
  // Windows keeps a file in its place while it is held without sharing its deletion.
  EXPECT_FALSE(FileReplace(copy.c_str(), path.c_str()));
  GTEST_SKIP() << "a file held open cannot be replaced here";
#else
  ASSERT_TRUE(FileReplace(copy.c_str(), path.c_str()));
#endif
}

void PrintTo(const OutsideChange& change, std::ostream* out) { *out << change.name; }

class ChangedOutside : public ::testing::TestWithParam<OutsideChange> {};

TEST_P(ChangedOutside, RefusesTheEditAndWritesNothing) {
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  ASSERT_TRUE(ArchiveBuilder().Member("m", "member").Member("n", "other").WriteTo(path));
  Archive browser;
  ASSERT_TRUE(browser.Open(path.c_str(), ArchiveMode::Browse));
  GetParam().make(path, scratch);
  if (HasFatalFailure() || IsSkipped()) return;
  std::string changed = ReadWholeFile(path);
  EXPECT_FALSE(browser.BeginEdit(path.c_str()));
  EXPECT_EQ(browser.status().error(), ArchiveError::Changed);
  EXPECT_FALSE(browser.IsWritable());
  EXPECT_FALSE(browser.RemoveFile("m"));
  EXPECT_EQ(ReadWholeFile(path), changed);
  // Opened again, it is the archive as it is now.
  ASSERT_TRUE(browser.Open(path.c_str(), ArchiveMode::Browse));
  ASSERT_TRUE(browser.BeginEdit(path.c_str()));
  EXPECT_TRUE(browser.RemoveFile("m"));
  browser.EndEdit();
  browser.CloseFile();
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedOutside,
                         ::testing::Values(OutsideChange{"Insert", InsertAMember},
                                           OutsideChange{"Remove", RemoveAMember},
                                           OutsideChange{"SameSizeRewrite", RewriteAMembersBytes},
                                           OutsideChange{"Replaced", ReplaceTheFile}),
                         [](const ::testing::TestParamInfo<OutsideChange>& info) {
                           return info.param.name;
                         });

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
  ASSERT_TRUE(archive.Open(path.c_str(), ArchiveMode::Browse));
  EXPECT_FALSE(archive.IsWritable());
  EXPECT_FALSE(archive.BeginEdit(path.c_str()));
  EXPECT_EQ(archive.status().error(), ArchiveError::OpenFailed);
  EXPECT_NE(archive.status().fileError(), FileError::InUse);
  EXPECT_TRUE(archive.IsOpen());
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
