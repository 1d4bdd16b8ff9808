// The in-memory store's own rules, beyond the contract of the file primitives that
// file_primitives_test.cpp checks on it: a fixed capacity that fills up like a disk, and paths
// resolved level by level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file.h"
#include "engine/file_system.h"
#include "memory_files/memory_files.h"

namespace {

class MemoryFiles : public ::testing::Test {
 protected:
  void TearDown() override { UseFileSystem(nullptr); }
};

TEST_F(MemoryFiles, TheStoreFillsUpLikeADisk) {
  MemoryFilesReset(16);
  ASSERT_TRUE(MemoryFilePut("/a", "0123456789", 10));
  FileHandle file = FileOpen("/b", kFileWrite, FileCreation::CreateAlways);
  ASSERT_NE(file, kNoFile);
  EXPECT_EQ(MemoryFileOpenHandles("/b"), 1u);
  EXPECT_EQ(MemoryFileOpenHandles("/a"), 0u);
  EXPECT_EQ(FileWrite(file, "abcdefghij", 10), 6u);
  EXPECT_EQ(FileLastError(), FileError::DiskFull);
  ASSERT_TRUE(FileSeek(file, 0));
  EXPECT_EQ(FileWrite(file, "ABCDEF", 6), 6u);  // overwriting needs no room
  ASSERT_TRUE(FileSeek(file, 100));
  EXPECT_FALSE(FileTruncateHere(file));
  EXPECT_EQ(FileLastError(), FileError::DiskFull);
  EXPECT_TRUE(FileClose(file));
  std::string content;
  ASSERT_TRUE(MemoryFileGet("/b", content));
  EXPECT_EQ(content, "ABCDEF");
  EXPECT_EQ(MemoryFilesUsed(), 16u);
  EXPECT_EQ(MemoryFilesOpenHandles(), 0u);
}

TEST_F(MemoryFiles, PathsResolveLevelByLevel) {
  MemoryFilesReset();
  ASSERT_TRUE(MakeDirectory("/out/"));
  ASSERT_TRUE(MemoryFilePut("/out/file", "f", 1));
  EXPECT_TRUE(MemoryFileExists("/out/../out/./file"));
  EXPECT_TRUE(MemoryFileExists("/../../out/file"));
  EXPECT_FALSE(MemoryFileExists("/missing/../out/file"));  // every level must exist
  EXPECT_EQ(FileOpen("/out/file/", kFileRead, FileCreation::OpenExisting), kNoFile);
  EXPECT_FALSE(MakeDirectory("/out/file/sub"));
  EXPECT_TRUE(MemoryDirectoryExists("/out"));
  std::vector<std::string> expected = {"/out/", "/out/file"};
  EXPECT_EQ(MemoryFilePaths(), expected);
}

}  // namespace
