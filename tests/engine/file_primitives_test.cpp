// The file primitives' contract, which every back end keeps: creation and opening, reads at the
// end of a file, positioning limits, truncation, the sharing rule, directories and the test
// hooks. engine_tests runs it on the platform back end (natively and under Wine);
// memory_file_tests in the fuzz build runs it on the in-memory one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/file.h"

#if defined(PELLMOR_MEMORY_FILES)
#include "engine/file_memory.h"
#else
#include "support/scratch.h"
#endif

namespace {

// A fresh directory for one test and the paths inside it.
class Place {
 public:
#if defined(PELLMOR_MEMORY_FILES)
  Place() { MemoryFilesReset(); }
  std::string Path(const std::string& relative) const {
    std::string path = "/" + relative;
    return path;
  }
#else
  std::string Path(const std::string& relative) const { return scratch_.Path(relative); }

 private:
  Scratch scratch_;
#endif
};

// Creates a file with the given bytes through the primitives themselves.
bool Create(const std::string& path, const std::string& bytes) {
  FileHandle file = FileOpen(path.c_str(), kFileWrite, FileCreation::CreateAlways);
  if (file == kNoFile) return false;
  uint32_t n = static_cast<uint32_t>(bytes.size());
  bool written = FileWrite(file, bytes.data(), n) == n;
  return FileClose(file) && written;
}

std::string Contents(const std::string& path) {
  FileHandle file = FileOpen(path.c_str(), kFileRead, FileCreation::OpenExisting);
  if (file == kNoFile) return "<cannot open>";
  std::string bytes;
  char buffer[256];
  uint32_t got;
  while ((got = FileRead(file, buffer, sizeof buffer)) > 0) bytes.append(buffer, got);
  FileClose(file);
  return bytes;
}

TEST(FilePrimitives, OpenExistingFailsForAMissingFile) {
  Place place;
  std::string path = place.Path("missing.bin");
  EXPECT_EQ(FileOpen(path.c_str(), kFileReadWrite, FileCreation::OpenExisting), kNoFile);
  EXPECT_EQ(FileLastError(), FileError::NotFound);
}

TEST(FilePrimitives, CreateAlwaysEmptiesAnExistingFile) {
  Place place;
  std::string path = place.Path("f.bin");
  ASSERT_TRUE(Create(path, "old content"));
  FileHandle file = FileOpen(path.c_str(), kFileWrite, FileCreation::CreateAlways);
  ASSERT_NE(file, kNoFile);
  EXPECT_EQ(FileSize(file), 0u);
  EXPECT_TRUE(FileClose(file));
  EXPECT_EQ(Contents(path), "");
}

TEST(FilePrimitives, CreateFailsInAMissingDirectoryAndOnADirectory) {
  Place place;
  std::string inMissing = place.Path("no/such/dir/f.bin");
  EXPECT_EQ(FileOpen(inMissing.c_str(), kFileWrite, FileCreation::CreateAlways), kNoFile);
  EXPECT_EQ(FileLastError(), FileError::NotFound);
  std::string dir = place.Path("d");
  ASSERT_TRUE(MakeDirectory(dir.c_str()));
  EXPECT_EQ(FileOpen(dir.c_str(), kFileWrite, FileCreation::CreateAlways), kNoFile);
  EXPECT_EQ(FileLastError(), FileError::AccessDenied);
  EXPECT_EQ(FileOpen(dir.c_str(), kFileReadWrite, FileCreation::OpenExisting), kNoFile);
}

TEST(FilePrimitives, ReadsStopAtTheEndOfTheFile) {
  Place place;
  std::string path = place.Path("f.bin");
  ASSERT_TRUE(Create(path, "0123456789"));
  FileHandle file = FileOpen(path.c_str(), kFileRead, FileCreation::OpenExisting);
  ASSERT_NE(file, kNoFile);
  char buffer[16] = {};
  ASSERT_TRUE(FileSeek(file, 6));
  EXPECT_EQ(FileRead(file, buffer, 8), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(FileRead(file, buffer, 8), 0u);
  ASSERT_TRUE(FileSeek(file, 100));
  EXPECT_EQ(FileRead(file, buffer, 8), 0u);
  FileClose(file);
}

TEST(FilePrimitives, SizeLeavesThePositionAtTheStart) {
  Place place;
  std::string path = place.Path("f.bin");
  ASSERT_TRUE(Create(path, "abcdef"));
  FileHandle file = FileOpen(path.c_str(), kFileRead, FileCreation::OpenExisting);
  ASSERT_NE(file, kNoFile);
  ASSERT_TRUE(FileSeek(file, 4));
  EXPECT_EQ(FileSize(file), 6u);
  char byte = 0;
  EXPECT_EQ(FileRead(file, &byte, 1), 1u);
  EXPECT_EQ(byte, 'a');
  FileClose(file);
}

TEST(FilePrimitives, PositionsStopBelowTwoGigabytes) {
  Place place;
  std::string path = place.Path("f.bin");
  ASSERT_TRUE(Create(path, "abcdef"));
  FileHandle file = FileOpen(path.c_str(), kFileRead, FileCreation::OpenExisting);
  ASSERT_NE(file, kNoFile);
  ASSERT_TRUE(FileSeek(file, 2));
  EXPECT_FALSE(FileSeek(file, 0x80000000u));
  EXPECT_EQ(FileLastError(), FileError::TooLarge);
  EXPECT_FALSE(FileSeek(file, 0xFFFFFFFFu));
  char byte = 0;
  EXPECT_EQ(FileRead(file, &byte, 1), 1u);  // the failed moves left the position where it was
  EXPECT_EQ(byte, 'c');
  EXPECT_TRUE(FileSeek(file, 0x7FFFFFFFu));
  FileClose(file);
}

TEST(FilePrimitives, WritingPastTheEndFillsTheGapWithZeros) {
  Place place;
  std::string path = place.Path("f.bin");
  ASSERT_TRUE(Create(path, "ab"));
  FileHandle file = FileOpen(path.c_str(), kFileReadWrite, FileCreation::OpenExisting);
  ASSERT_NE(file, kNoFile);
  ASSERT_TRUE(FileSeek(file, 5));
  EXPECT_EQ(FileWrite(file, "xy", 2), 2u);
  FileClose(file);
  EXPECT_EQ(Contents(path), std::string("ab\0\0\0xy", 7));
}

TEST(FilePrimitives, TruncateCutsAndExtendsAtThePosition) {
  Place place;
  std::string path = place.Path("f.bin");
  ASSERT_TRUE(Create(path, "0123456789"));
  FileHandle file = FileOpen(path.c_str(), kFileReadWrite, FileCreation::OpenExisting);
  ASSERT_NE(file, kNoFile);
  ASSERT_TRUE(FileSeek(file, 4));
  EXPECT_TRUE(FileTruncateHere(file));
  EXPECT_EQ(FileSize(file), 4u);
  ASSERT_TRUE(FileSeek(file, 6));
  EXPECT_TRUE(FileTruncateHere(file));
  EXPECT_EQ(FileSize(file), 6u);
  FileClose(file);
  EXPECT_EQ(Contents(path), std::string("0123\0\0", 6));
}

TEST(FilePrimitives, AHandleMovesDataOnlyTheWayItWasOpened) {
  Place place;
  std::string path = place.Path("f.bin");
  ASSERT_TRUE(Create(path, "abc"));
  FileHandle reader = FileOpen(path.c_str(), kFileRead, FileCreation::OpenExisting);
  ASSERT_NE(reader, kNoFile);
  EXPECT_EQ(FileWrite(reader, "x", 1), 0u);
  FileClose(reader);
  FileHandle writer = FileOpen(path.c_str(), kFileWrite, FileCreation::OpenExisting);
  ASSERT_NE(writer, kNoFile);
  char byte = 0;
  EXPECT_EQ(FileRead(writer, &byte, 1), 0u);
  FileClose(writer);
  EXPECT_EQ(Contents(path), "abc");
}

struct SharingCase {
  const char* label;
  unsigned first;
  unsigned second;
  bool secondOpens;
};

class FileSharing : public ::testing::TestWithParam<SharingCase> {};

TEST_P(FileSharing, OthersMayReadButNotWrite) {
  const SharingCase& c = GetParam();
  Place place;
  std::string path = place.Path("shared.bin");
  ASSERT_TRUE(Create(path, "shared"));
  FileHandle first = FileOpen(path.c_str(), c.first, FileCreation::OpenExisting);
  ASSERT_NE(first, kNoFile);
  FileHandle second = FileOpen(path.c_str(), c.second, FileCreation::OpenExisting);
  EXPECT_EQ(second != kNoFile, c.secondOpens);
  if (second == kNoFile) {
    EXPECT_EQ(FileLastError(), FileError::InUse);
    // Creating the file anew while it is held must fail without emptying it.
    EXPECT_EQ(FileOpen(path.c_str(), kFileWrite, FileCreation::CreateAlways), kNoFile);
  } else {
    FileClose(second);
  }
  EXPECT_TRUE(FileClose(first));
  FileHandle after = FileOpen(path.c_str(), kFileReadWrite, FileCreation::OpenExisting);
  EXPECT_NE(after, kNoFile);
  FileClose(after);
  EXPECT_EQ(Contents(path), "shared");
}

INSTANTIATE_TEST_SUITE_P(
    Accesses, FileSharing,
    ::testing::Values(SharingCase{"ReadThenRead", kFileRead, kFileRead, true},
                      SharingCase{"ReadThenWrite", kFileRead, kFileWrite, false},
                      SharingCase{"ReadThenReadWrite", kFileRead, kFileReadWrite, false},
                      SharingCase{"WriteThenRead", kFileWrite, kFileRead, false},
                      SharingCase{"ReadWriteThenRead", kFileReadWrite, kFileRead, false},
                      SharingCase{"ReadWriteThenReadWrite", kFileReadWrite, kFileReadWrite, false}),
    [](const ::testing::TestParamInfo<SharingCase>& info) { return info.param.label; });

TEST(FilePrimitives, DirectoriesAreCreatedOnceAndOnlyInsideExistingOnes) {
  Place place;
  std::string dir = place.Path("d");
  std::string withSeparator = dir + kPathSeparator;
  std::string nested = place.Path("d/e");
  std::string orphan = place.Path("x/y");
  EXPECT_TRUE(MakeDirectory(withSeparator.c_str()));
  EXPECT_FALSE(MakeDirectory(dir.c_str()));
  EXPECT_TRUE(MakeDirectory(nested.c_str()));
  EXPECT_FALSE(MakeDirectory(orphan.c_str()));
  EXPECT_EQ(FileLastError(), FileError::NotFound);
  std::string inside = place.Path("d/e/f.bin");
  EXPECT_TRUE(Create(inside, "in"));
  EXPECT_EQ(Contents(inside), "in");
}

// A hook that lets half of each write through and records where the write began.
uint32_t lastWritePosition = 0;
uint32_t HalfWrites(FileHandle, uint32_t position, const void*, uint32_t n) {
  lastWritePosition = position;
  return n / 2;
}
const FileHooks kHalfWrites = {nullptr, HalfWrites, nullptr, nullptr};

TEST(FilePrimitives, AShortenedWriteReportsAFullDisk) {
  Place place;
  std::string path = place.Path("f.bin");
  ASSERT_TRUE(Create(path, "0123456789"));
  FileHandle file = FileOpen(path.c_str(), kFileReadWrite, FileCreation::OpenExisting);
  ASSERT_NE(file, kNoFile);
  ASSERT_TRUE(FileSeek(file, 3));
  SetFileHooks(&kHalfWrites);
  uint32_t written = FileWrite(file, "abcdef", 6);
  FileError error = FileLastError();
  SetFileHooks(nullptr);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(error, FileError::DiskFull);
  EXPECT_EQ(lastWritePosition, 3u);
  FileClose(file);
  EXPECT_EQ(Contents(path), "012abc6789");
}

// The room left on the volume: something the file system can say for an open file, which
// shrinks as the file grows on a volume nobody else writes to (the memory store).
TEST(FilePrimitives, FreeSpaceIsKnownForAnOpenFile) {
  Place place;
  std::string path = place.Path("f.bin");
  ASSERT_TRUE(Create(path, "0123456789"));
  FileHandle file = FileOpen(path.c_str(), kFileReadWrite, FileCreation::OpenExisting);
  ASSERT_NE(file, kNoFile);
  uint64_t before = 0;
  ASSERT_TRUE(FileFreeSpace(file, before));
  EXPECT_GT(before, 0u);
#if defined(PELLMOR_MEMORY_FILES)
  ASSERT_TRUE(FileSeek(file, 10));
  ASSERT_EQ(FileWrite(file, "abcdef", 6), 6u);
  uint64_t after = 0;
  ASSERT_TRUE(FileFreeSpace(file, after));
  EXPECT_EQ(before - after, 6u);
#endif
  EXPECT_TRUE(FileClose(file));
}

#if defined(PELLMOR_MEMORY_FILES)
TEST(MemoryFiles, TheStoreFillsUpLikeADisk) {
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

TEST(MemoryFiles, PathsResolveLevelByLevel) {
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
#endif

}  // namespace
