// The file primitives' contract, which every back end keeps: creation and opening, reads at the
// end of a file, positioning limits, truncation, the sharing rule, directories and the test
// wrappers. engine_tests runs it on the platform back end (natively and under Wine);
// memory_file_tests, built with PELLMOR_TEST_MEMORY_FILES, on the in-memory one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "engine/file.h"
#include "engine/file_system.h"

#if defined(PELLMOR_TEST_MEMORY_FILES)
#include "memory_files/memory_files.h"
#else
#include "support/scratch.h"
#endif

namespace {

// A fresh directory for one test and the paths inside it.
class Place {
 public:
#if defined(PELLMOR_TEST_MEMORY_FILES)
  Place() { MemoryFilesReset(); }
  ~Place() { UseFileSystem(nullptr); }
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
  // A directory is named as such, whatever the access asked for.
  EXPECT_EQ(FileOpen(dir.c_str(), kFileWrite, FileCreation::CreateAlways), kNoFile);
  EXPECT_EQ(FileLastError(), FileError::IsDirectory);
  EXPECT_EQ(FileOpen(dir.c_str(), kFileReadWrite, FileCreation::OpenExisting), kNoFile);
  EXPECT_EQ(FileLastError(), FileError::IsDirectory);
  EXPECT_EQ(FileOpen(dir.c_str(), kFileRead, FileCreation::OpenExisting), kNoFile);
  EXPECT_EQ(FileLastError(), FileError::IsDirectory);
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

// A wrapper that lets half of each write through and records where the write began.
uint32_t lastWritePosition = 0;
class HalfWrites : public WriteLimiter {
  uint32_t Allowed(FileHandle, uint32_t position, const void*, uint32_t n) override {
    lastWritePosition = position;
    return n / 2;
  }
};

TEST(FilePrimitives, CreateNewNeverTouchesWhatIsThere) {
  Place place;
  std::string path = place.Path("f.bin");
  ASSERT_TRUE(Create(path, "kept"));
  EXPECT_EQ(FileOpen(path.c_str(), kFileReadWrite, FileCreation::CreateNew), kNoFile);
  EXPECT_EQ(FileLastError(), FileError::Exists);
  EXPECT_EQ(Contents(path), "kept");
  std::string fresh = place.Path("g.bin");
  FileHandle file = FileOpen(fresh.c_str(), kFileReadWrite, FileCreation::CreateNew);
  ASSERT_NE(file, kNoFile);
  EXPECT_TRUE(FileClose(file));
  EXPECT_EQ(Contents(fresh), "");
}

TEST(FilePrimitives, PathInfoTellsKindSizeAndWhichFile) {
  Place place;
  std::string a = place.Path("a.bin");
  std::string b = place.Path("b.bin");
  std::string dir = place.Path("d");
  ASSERT_TRUE(Create(a, "12345"));
  ASSERT_TRUE(Create(b, "12345"));
  ASSERT_TRUE(MakeDirectory(dir.c_str()));
  PathInfo infoA, infoA2, infoB, infoDir;
  ASSERT_TRUE(PathInfoOf(a.c_str(), false, infoA));
  ASSERT_TRUE(PathInfoOf(a.c_str(), true, infoA2));
  ASSERT_TRUE(PathInfoOf(b.c_str(), false, infoB));
  ASSERT_TRUE(PathInfoOf(dir.c_str(), false, infoDir));
  EXPECT_EQ(infoA.kind, PathKind::File);
  EXPECT_EQ(infoA.size, 5u);
  EXPECT_EQ(infoDir.kind, PathKind::Directory);
  EXPECT_TRUE(infoA.volume == infoA2.volume && infoA.file == infoA2.file);
  EXPECT_FALSE(infoA.volume == infoB.volume && infoA.file == infoB.file);
  PathInfo missing;
  EXPECT_FALSE(PathInfoOf(place.Path("none").c_str(), false, missing));
  EXPECT_EQ(FileLastError(), FileError::NotFound);
}

TEST(FilePrimitives, ListDirectoryNamesEveryEntryOnce) {
  Place place;
  std::string dir = place.Path("d");
  ASSERT_TRUE(MakeDirectory(dir.c_str()));
  ASSERT_TRUE(Create(place.Path("d/x"), "x"));
  ASSERT_TRUE(Create(place.Path("d/y"), ""));
  ASSERT_TRUE(MakeDirectory(place.Path("d/sub").c_str()));
  std::vector<std::string> names;
  auto collect = [](void* context, const char* name) {
    static_cast<std::vector<std::string>*>(context)->push_back(name);
    return true;
  };
  ASSERT_TRUE(ListDirectory(dir.c_str(), collect, &names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"sub", "x", "y"}));
  names.clear();
  ASSERT_TRUE(ListDirectory(place.Path("d/sub").c_str(), collect, &names));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(ListDirectory(place.Path("none").c_str(), collect, &names));
}

TEST(FilePrimitives, ReplacePutsOneFileInTheOthersPlace) {
  Place place;
  std::string from = place.Path("new.tmp");
  std::string to = place.Path("a.rfa");
  ASSERT_TRUE(Create(from, "new"));
  ASSERT_TRUE(Create(to, "old"));
  ASSERT_TRUE(FileReplace(from.c_str(), to.c_str()));
  EXPECT_EQ(Contents(to), "new");
  PathInfo info;
  EXPECT_FALSE(PathInfoOf(from.c_str(), false, info));
  // Also where nothing was.
  ASSERT_TRUE(Create(from, "newer"));
  ASSERT_TRUE(FileReplace(from.c_str(), place.Path("b.rfa").c_str()));
  EXPECT_EQ(Contents(place.Path("b.rfa")), "newer");
  EXPECT_TRUE(FileRemove(to.c_str()));
  EXPECT_FALSE(PathInfoOf(to.c_str(), false, info));
  EXPECT_FALSE(FileRemove(to.c_str()));
  EXPECT_EQ(FileLastError(), FileError::NotFound);
}

TEST(FilePrimitives, AShortenedWriteReportsAFullDisk) {
  Place place;
  std::string path = place.Path("f.bin");
  ASSERT_TRUE(Create(path, "0123456789"));
  FileHandle file = FileOpen(path.c_str(), kFileReadWrite, FileCreation::OpenExisting);
  ASSERT_NE(file, kNoFile);
  ASSERT_TRUE(FileSeek(file, 3));
  std::optional<HalfWrites> halfWrites(std::in_place);
  uint32_t written = FileWrite(file, "abcdef", 6);
  FileError error = FileLastError();
  halfWrites.reset();
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(error, FileError::DiskFull);
  EXPECT_EQ(lastWritePosition, 3u);
  FileClose(file);
  EXPECT_EQ(Contents(path), "012abc6789");
}

// Positioned reads and writes name their place: the current position neither decides it nor
// (on POSIX) follows it, so the two kinds of call mix only with a seek between them.
TEST(FilePrimitives, PositionedCallsWorkWhereverTheHandleStands) {
  Place place;
  std::string path = place.Path("f.bin");
  ASSERT_TRUE(Create(path, "0123456789"));
  FileHandle file = FileOpen(path.c_str(), kFileReadWrite, FileCreation::OpenExisting);
  ASSERT_NE(file, kNoFile);
  char buffer[16] = {};
  ASSERT_TRUE(FileSeek(file, 2));
  EXPECT_EQ(FileReadAt(file, 6, buffer, 8), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  // At and beyond the end there is nothing to read, which is not a failure.
  for (uint32_t at : {10u, 100u}) {
    FileSetLastError(FileError::None);
    EXPECT_EQ(FileReadAt(file, at, buffer, 8), 0u) << at;
    EXPECT_EQ(FileLastError(), FileError::None) << at;
  }
  EXPECT_EQ(FileWriteAt(file, 12, "xy", 2), 2u);
  EXPECT_EQ(FileWriteAt(file, 0, "A", 1), 1u);
  EXPECT_EQ(FileReadAt(file, 0x80000000u, buffer, 1), 0u);
  EXPECT_EQ(FileLastError(), FileError::TooLarge);
  EXPECT_EQ(FileWriteAt(file, 0x80000000u, "z", 1), 0u);
  EXPECT_EQ(FileLastError(), FileError::TooLarge);
  // A wrapper sees the position the write names, and a shortened one reports a full disk.
  std::optional<HalfWrites> halfWrites(std::in_place);
  uint32_t written = FileWriteAt(file, 4, "abcd", 4);
  FileError error = FileLastError();
  halfWrites.reset();
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(error, FileError::DiskFull);
  EXPECT_EQ(lastWritePosition, 4u);
  FileClose(file);
  EXPECT_EQ(Contents(path), std::string("A123ab6789\0\0xy", 14));
}

#if !defined(PELLMOR_TEST_MEMORY_FILES)
// Threads that share one handle read each their own part of the file at once and get exactly
// its bytes: none moves a position that another one reads from.
// A reader of its own for each thread where the platform wants one (Windows): it reads the file
// that the handle holds, beside a handle with write access, and lets no other writer in.
TEST(FilePrimitives, AReaderOfAnOpenFileReadsItAndKeepsItsSharing) {
  Place place;
  std::string path = place.Path("held.bin");
  ASSERT_TRUE(Create(path, "held bytes"));
  for (unsigned access : {kFileRead, kFileReadWrite}) {
    FileHandle held = FileOpen(path.c_str(), access, FileCreation::OpenExisting);
    ASSERT_NE(held, kNoFile);
    FileSetLastError(FileError::Other);
    FileHandle reader = FileReaderOf(held);
    EXPECT_EQ(FileLastError(), FileError::None);
#if defined(_WIN32)
    ASSERT_NE(reader, kNoFile) << access;
    char bytes[10] = {};
    EXPECT_EQ(FileReadAt(reader, 5, bytes, 5), 5u);
    EXPECT_EQ(std::string(bytes, 5), "bytes");
    EXPECT_EQ(FileWriteAt(reader, 0, "x", 1), 0u) << "read access only";
#else
    EXPECT_EQ(reader, kNoFile) << "one handle serves every thread";
#endif
    EXPECT_EQ(FileOpen(path.c_str(), kFileWrite, FileCreation::OpenExisting), kNoFile) << access;
    EXPECT_EQ(FileLastError(), FileError::InUse);
    FileClose(reader);
    EXPECT_TRUE(FileClose(held));
  }
  EXPECT_EQ(Contents(path), "held bytes");
}

#if !defined(_WIN32)
// A writer announces itself on the archive's own file; a path that opens as something else (a
// FIFO opens for reading and writing at once) is refused as what it is, not with a stale reason.
TEST(FilePrimitives, AWriterAnnouncesItselfOnlyOnARegularFile) {
  Place place;
  std::string fifo = place.Path("pipe.rfa");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  errno = EACCES;  // what an earlier call may have left
  EXPECT_EQ(FileAnnounceWriter(fifo.c_str()), kNoFile);
  EXPECT_EQ(FileLastError(), FileError::NotRegular);

  std::string archive = place.Path("a.rfa");
  ASSERT_TRUE(Create(archive, "bytes"));
  FileHandle turn = FileAnnounceWriter(archive.c_str());
  EXPECT_NE(turn, kNoFile);
  EXPECT_EQ(FileLastError(), FileError::None);
  FileClose(turn);
}
#endif

TEST(FilePrimitives, ThreadsShareAHandleForPositionedReads) {
  Place place;
  std::string path = place.Path("f.bin");
  constexpr uint32_t kPart = 4096;
  constexpr uint32_t kThreads = 8;
  std::string bytes;
  for (uint32_t i = 0; i < kPart * kThreads; ++i) bytes += static_cast<char>('a' + (i / 61) % 26);
  ASSERT_TRUE(Create(path, bytes));
  FileHandle file = FileOpen(path.c_str(), kFileRead, FileCreation::OpenExisting);
  ASSERT_NE(file, kNoFile);
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> readers;
  for (uint32_t t = 0; t < kThreads; ++t) {
    readers.emplace_back([&, t] {
      std::vector<char> part(kPart);
      for (int round = 0; round < 200; ++round) {
        // Each round reads the part in pieces of a few bytes, so that the calls interleave.
        for (uint32_t at = 0; at < kPart; at += 512) {
          if (FileReadAt(file, t * kPart + at, part.data() + at, 512) != 512) ++wrong[t];
        }
        if (std::memcmp(part.data(), bytes.data() + t * kPart, kPart) != 0) ++wrong[t];
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  FileClose(file);
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}
#endif

// The room left on the volume: something the file system can say for an open file, which
// shrinks as the file grows on a volume nobody else writes to (the memory store).
// Every primitive that succeeds reports no error, whatever an earlier call left: a caller reads
// the reason right after the call it asks about, with nothing to clear before it.
TEST(FilePrimitives, EverySuccessLeavesNoErrorBehind) {
  Place place;
  std::string path = place.Path("f.bin");
  std::string other = place.Path("g.bin");
  ASSERT_TRUE(Create(path, "0123456789"));
  FileHandle file = FileOpen(path.c_str(), kFileReadWrite, FileCreation::OpenExisting);
  ASSERT_NE(file, kNoFile);
  DirectoryHandle directory = DirectoryOpen(kNoDirectory, place.Path("").c_str(), false);
  ASSERT_NE(directory, kNoDirectory);
  char buffer[16];
  PathInfo info;
  FileStamp stamp;
  uint64_t bytes = 0;
  FileHandle made = kNoFile;
  DirectoryHandle level = kNoDirectory;
  struct Call {
    const char* label;
    std::function<bool()> succeeds;
  };
  const Call calls[] = {
      {"read", [&] { return FileSeek(file, 0) && FileRead(file, buffer, 4) == 4; }},
      {"read at the end", [&] { return FileSeek(file, 10) && FileRead(file, buffer, 4) == 0; }},
      {"read at", [&] { return FileReadAt(file, 2, buffer, 4) == 4; }},
      {"read at past the end", [&] { return FileReadAt(file, 20, buffer, 4) == 0; }},
      {"write", [&] { return FileSeek(file, 10) && FileWrite(file, "ab", 2) == 2; }},
      {"write at", [&] { return FileWriteAt(file, 0, "A", 1) == 1; }},
      {"size", [&] { return FileSize(file) == 12; }},
      {"seek", [&] { return FileSeek(file, 3); }},
      {"truncate", [&] { return FileSeek(file, 11) && FileTruncateHere(file); }},
      {"flush", [&] { return FileFlush(file); }},
      {"start flush", [&] { return FileStartFlush(file, 0, 11), true; }},
      {"free space", [&] { return FileFreeSpace(file, bytes); }},
      {"stamp", [&] { return FileStampOf(file, stamp); }},
      {"fold a name", [&] { return FileNameFold(buffer, 0), true; }},
      {"path info", [&] { return PathInfoOf(path.c_str(), false, info); }},
      {"list",
       [&] {
         return ListDirectory(
             place.Path("").c_str(), [](void*, const char*) { return true; }, nullptr);
       }},
      {"is readable", [&] { return PathIsReadable(path.c_str()); }},
      {"make a directory", [&] { return MakeDirectory(place.Path("d").c_str()); }},
      {"open",
       [&] {
         return (made = FileOpen(other.c_str(), kFileWrite, FileCreation::CreateNew)) != kNoFile;
       }},
      {"close", [&] { return FileClose(made); }},
      {"replace", [&] { return FileReplace(other.c_str(), place.Path("h.bin").c_str()); }},
      {"remove", [&] { return FileRemove(place.Path("h.bin").c_str()); }},
      {"open a directory",
       [&] { return (level = DirectoryOpen(directory, "d", false)) != kNoDirectory; }},
      {"close a directory", [&] { return DirectoryClose(level); }},
      {"open in",
       [&] {
         return (made = FileOpenIn(directory, "g.bin", kFileWrite, FileCreation::CreateNew)) !=
                    kNoFile &&
                FileClose(made);
       }},
      {"info in", [&] { return PathInfoIn(directory, "g.bin", info); }},
      {"replace in", [&] { return FileReplaceIn(directory, "g.bin", "h.bin"); }},
      {"remove in", [&] { return FileRemoveIn(directory, "h.bin"); }},
  };
  for (const Call& call : calls) {
    FileSetLastError(FileError::Other);
    EXPECT_TRUE(call.succeeds()) << call.label;
    EXPECT_EQ(FileLastError(), FileError::None) << call.label;
  }
  EXPECT_TRUE(DirectoryClose(directory));
  EXPECT_TRUE(FileClose(file));
}

TEST(FilePrimitives, FreeSpaceIsKnownForAnOpenFile) {
  Place place;
  std::string path = place.Path("f.bin");
  ASSERT_TRUE(Create(path, "0123456789"));
  FileHandle file = FileOpen(path.c_str(), kFileReadWrite, FileCreation::OpenExisting);
  ASSERT_NE(file, kNoFile);
  uint64_t before = 0;
  ASSERT_TRUE(FileFreeSpace(file, before));
  EXPECT_GT(before, 0u);
#if defined(PELLMOR_TEST_MEMORY_FILES)
  ASSERT_TRUE(FileSeek(file, 10));
  ASSERT_EQ(FileWrite(file, "abcdef", 6), 6u);
  uint64_t after = 0;
  ASSERT_TRUE(FileFreeSpace(file, after));
  EXPECT_EQ(before - after, 6u);
#endif
  EXPECT_TRUE(FileClose(file));
}

// Two wrappers that can be stacked, each with its own plan and its own record of the calls that
// reached it, kept apart from the wrapper so that it outlives it.
struct LayerState {
  uint32_t writeLimit = 0xFFFFFFFFu;
  bool refuseFlush = false;
  bool failClose = false;
  std::vector<uint32_t> writes;  // the byte count of each write that reached the wrapper
  int flushes = 0;
  int closes = 0;
  uint64_t freeSpace = 0;  // the figure the wrapper was given
};
LayerState layers[2];

class Layer : public WriteLimiter {
 public:
  explicit Layer(LayerState& state, Place place = Place::Outermost)
      : WriteLimiter(place), state_(state) {}

  bool flush(FileHandle file) override {
    ++state_.flushes;
    return !state_.refuseFlush && Below().flush(file);
  }
  bool close(FileHandle file) override {
    bool closed = Below().close(file);
    ++state_.closes;
    return closed && !state_.failClose;
  }
  bool freeSpace(FileHandle file, uint64_t& bytes) override {
    if (!Below().freeSpace(file, bytes)) return false;
    state_.freeSpace = bytes;
    bytes /= 2;
    return true;
  }

 private:
  uint32_t Allowed(FileHandle, uint32_t, const void*, uint32_t n) override {
    state_.writes.push_back(n);
    return n < state_.writeLimit ? n : state_.writeLimit;
  }
  LayerState& state_;
};

TEST(FileSystemWrappers, StackAroundTheFile) {
  Place place;
  std::string path = place.Path("f.bin");
  ASSERT_TRUE(Create(path, "0123456789"));
  FileHandle file = FileOpen(path.c_str(), kFileReadWrite, FileCreation::OpenExisting);
  ASSERT_NE(file, kNoFile);
  layers[0] = layers[1] = LayerState{};
  {
    Layer inner(layers[0]);
    Layer outer(layers[1]);

    // What the outer wrapper lets through is what the inner one sees and the file gets.
    layers[1].writeLimit = 4;
    EXPECT_EQ(FileWrite(file, "abcdef", 6), 4u);
    EXPECT_EQ(FileLastError(), FileError::DiskFull);
    EXPECT_EQ(layers[1].writes, std::vector<uint32_t>({6}));
    EXPECT_EQ(layers[0].writes, std::vector<uint32_t>({4}));
    // A call refused outside goes no further in.
    layers[1].writeLimit = 0;
    EXPECT_EQ(FileWrite(file, "x", 1), 0u);
    EXPECT_EQ(layers[0].writes.size(), 1u);
    layers[1].refuseFlush = true;
    EXPECT_FALSE(FileFlush(file));
    EXPECT_EQ(FileLastError(), FileError::Other);
    EXPECT_EQ(layers[0].flushes, 0);

    // Answers pass from the file outwards: each wrapper halves the figure it is given.
    uint64_t bytes = 0;
    ASSERT_TRUE(FileFreeSpace(file, bytes));
    EXPECT_EQ(layers[1].freeSpace, layers[0].freeSpace / 2);
    EXPECT_EQ(bytes, layers[0].freeSpace / 2 / 2);

    // Every wrapper hears of the close; one that objects makes it fail, and the handle is gone.
    layers[0].failClose = true;
    EXPECT_FALSE(FileClose(file));
    EXPECT_EQ(layers[0].closes, 1);
    EXPECT_EQ(layers[1].closes, 1);
  }
  FileHandle again = FileOpen(path.c_str(), kFileReadWrite, FileCreation::OpenExisting);
  EXPECT_NE(again, kNoFile);
  EXPECT_TRUE(FileClose(again));
  EXPECT_EQ(Contents(path), "abcd456789");
}

TEST(FileSystemWrappers, OneNextToTheBackEndSeesWhatTheOthersLetThroughAndTheyLeaveInAnyOrder) {
  Place place;
  std::string path = place.Path("f.bin");
  FileHandle file = FileOpen(path.c_str(), kFileWrite, FileCreation::CreateAlways);
  ASSERT_NE(file, kNoFile);
  layers[0] = layers[1] = LayerState{};
  const FileSystemWrapper::Place nextToBackEnd = FileSystemWrapper::Place::NextToBackEnd;
  std::optional<Layer> cutter(std::in_place, layers[1]);
  layers[1].writeLimit = 2;
  std::optional<Layer> recorder(std::in_place, layers[0], nextToBackEnd);
  EXPECT_EQ(FileWrite(file, "abc", 3), 2u);
  EXPECT_EQ(layers[0].writes, std::vector<uint32_t>({2}));

  recorder.reset();  // the inner wrapper leaves first; the outer one still applies
  EXPECT_EQ(FileWrite(file, "def", 3), 2u);
  EXPECT_EQ(layers[1].writes.size(), 2u);
  EXPECT_EQ(layers[0].writes.size(), 1u);

  recorder.emplace(layers[0], nextToBackEnd);
  cutter.reset();  // now the outer one leaves first
  EXPECT_EQ(FileWrite(file, "ghi", 3), 3u);
  EXPECT_EQ(layers[0].writes, std::vector<uint32_t>({2, 3}));
  EXPECT_EQ(layers[1].writes.size(), 2u);

  recorder.reset();
  EXPECT_EQ(FileWrite(file, "jkl", 3), 3u);
  EXPECT_EQ(layers[0].writes.size(), 2u);
  EXPECT_TRUE(FileClose(file));
  EXPECT_EQ(Contents(path), "abdeghijkl");
}

}  // namespace
