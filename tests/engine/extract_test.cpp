// Extraction to disk: ExtractFile, ExtractItem and ExtractFolder on builder fixtures, with the
// disk checked afterwards: what was written, in which directories, and what was left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/fault_injector.h"
#include "support/scratch.h"
#include "support/trace_capture.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// An archive in the scratch directory, opened, and an empty destination below two levels of
// scratch, so that a name that climbs out of the destination still lands where a test sees it.
class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::create_directories(fs::path(scratch.Path("up/out"))));
    destination = scratch.Path("up/out/");
  }

  void Open(const ArchiveBuilder& builder) {
    archivePath = scratch.Path("a.rfa");
    ASSERT_TRUE(builder.WriteTo(archivePath));
    ASSERT_TRUE(archive.Open(archivePath.c_str()));
  }

  std::string Out(const std::string& relative) const { return scratch.Path("up/out/" + relative); }
  std::set<std::string> Extracted() const { return ListTree(destination); }
  // Everything in scratch outside the destination: a refused name must leave this alone.
  std::set<std::string> Outside() const {
    std::set<std::string> all = ListTree(scratch.Dir());
    std::set<std::string> outside;
    for (const std::string& path : all) {
      if (path.rfind("up/out/", 0) != 0) outside.insert(path);
    }
    return outside;
  }

  Scratch scratch;
  Archive archive;
  std::string archivePath;
  std::string destination;
};

using Paths = std::set<std::string>;
const Paths kOnlyArchive = {"a.rfa", "up/"};

// --- ExtractFile ---

struct CopyCase {
  const char* label;
  std::string content;
  std::string existing;  // what the output file held before; empty: no file
};
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.label; }

class ExtractFileCopies : public ExtractTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(ExtractFileCopies, WritesExactlyTheStoredBytes) {
  const CopyCase& c = GetParam();
  Open(ArchiveBuilder().Gap(5).Member("other", "zzz").Member("m", c.content).Gap(3));
  if (!c.existing.empty()) {
    ASSERT_TRUE(WriteWholeFile(Out("m.bin"), c.existing));
  }
  EXPECT_TRUE(archive.ExtractFile(Out("m.bin").c_str(), "m"));
  EXPECT_EQ(archive.status().error(), ArchiveError::None);
  EXPECT_EQ(ReadWholeFile(Out("m.bin")), c.content);
}

INSTANTIATE_TEST_SUITE_P(
    Members, ExtractFileCopies,
    ::testing::Values(CopyCase{"Empty", "", ""},
                      CopyCase{"EmptyOverExistingFile", "", "old content"},
                      CopyCase{"ReplacesLongerFileNotAppends", "new", "much longer old content"},
                      CopyCase{"ZeroBytesInside", std::string("a\0b\0", 4), ""},
                      CopyCase{"ExactlyOneBlock", Pattern(65536), ""},
                      CopyCase{"SeveralBlocksAndARest", Pattern(3 * 65536 + 17), "x"}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return info.param.label; });

TEST_F(ExtractTest, LookupIsExactAndFindsTheFirstOfTwoEntries) {
  Open(ArchiveBuilder()
           .Member("Data/x.txt", "upper")
           .Member("data/x.txt", "first")
           .Member("data/x.txt", "second"));
  TraceCapture log;
  EXPECT_FALSE(archive.ExtractFile(Out("miss").c_str(), "DATA/x.txt"));
  EXPECT_EQ(archive.status().error(), ArchiveError::NotFound);
  EXPECT_TRUE(log.Saw("ExtractFile: Could not find file\n"));
  EXPECT_TRUE(Extracted().empty());

  ASSERT_TRUE(archive.ExtractFile(Out("x").c_str(), "data/x.txt"));
  EXPECT_EQ(ReadWholeFile(Out("x")), "first");
}

// The trace names the whole output path, whether its directory is missing or the file itself
// cannot be made there.
TEST_F(ExtractTest, OutputThatCannotBeCreatedFailsWithNothingCreated) {
  Open(ArchiveBuilder().Member("m", "data"));
  ASSERT_TRUE(MakeDirectory(Out("dir").c_str()));
  const struct {
    std::string output;
    FileError reason;
  } cases[] = {{Out("missing/m"), FileError::NotFound}, {Out("dir"), FileError::IsDirectory}};
  for (const auto& c : cases) {
    TraceCapture log;
    EXPECT_FALSE(archive.ExtractFile(c.output.c_str(), "m")) << c.output;
    EXPECT_EQ(archive.status().error(), ArchiveError::OutputFailed) << c.output;
    EXPECT_EQ(archive.status().fileError(), c.reason) << c.output;
    EXPECT_TRUE(log.Saw("Could not open write file " + c.output + "\n")) << c.output;
  }
  EXPECT_EQ(Extracted(), std::set<std::string>{"dir/"});
}

TEST_F(ExtractTest, OutputOnTheOpenArchiveFailsAndLeavesItByteIdentical) {
  Open(ArchiveBuilder().Member("a.rfa", "would overwrite").Member("b", "bee"));
  std::string before = ReadWholeFile(archivePath);
  EXPECT_FALSE(archive.ExtractFile(archivePath.c_str(), "b"));
  EXPECT_EQ(archive.status().error(), ArchiveError::OutputFailed);
  EXPECT_EQ(archive.status().fileError(), FileError::InUse);
  // The same through a composed path: the member a.rfa extracted into the archive's directory.
  EXPECT_FALSE(archive.ExtractItem(scratch.Dir().c_str(), "", "a.rfa"));
  EXPECT_EQ(ReadWholeFile(archivePath), before);
  // The archive is still open and readable.
  ASSERT_TRUE(archive.ExtractFile(Out("b").c_str(), "b"));
  EXPECT_EQ(ReadWholeFile(Out("b")), "bee");
}

TEST_F(ExtractTest, DataPastTheEndOfTheFileLeavesNoFileCutShort) {
  ArchiveBuilder builder;
  builder.Member("real", Pattern(kLargeCopyBlockSize + 4464));
  BuiltEntry past;
  past.name = "past";
  past.dataOffset = builder.HeaderSize();
  past.storedSize = 4 * kLargeCopyBlockSize;
  builder.Entry(past);
  Open(builder);
  EXPECT_FALSE(archive.ExtractFile(Out("past").c_str(), "past"));
  EXPECT_EQ(archive.status().error(), ArchiveError::ReadFailed);
  // The first block came back whole and was written, the second short: the new file goes again.
  EXPECT_FALSE(FileExists(Out("past")));
  EXPECT_EQ(Extracted(), Paths({}));
}

TEST_F(ExtractTest, UnreachableDataOffsetLeavesNoEmptyFile) {
  BuiltEntry far;
  far.name = "far";
  far.storedSize = 10;
  far.dataOffset = 0x80000000u;
  Open(ArchiveBuilder().Entry(far));
  EXPECT_FALSE(archive.ExtractFile(Out("far").c_str(), "far"));
  EXPECT_EQ(archive.status().error(), ArchiveError::ReadFailed);
  EXPECT_FALSE(FileExists(Out("far")));
}

// Faults in the copy loop. Only the output file is written, so write faults count its writes;
// a read fault hits the last read of a run that was first counted without faults.
struct CopyFault {
  const char* label;
  void (*arm)(FaultInjector& faults, int readsOfCleanRun);
  ArchiveError error;
};
void PrintTo(const CopyFault& c, std::ostream* os) { *os << c.label; }

class ExtractFileFaults : public ExtractTest, public ::testing::WithParamInterface<CopyFault> {};

TEST_P(ExtractFileFaults, FailsAndLeavesNoFileCutShort) {
  const CopyFault& c = GetParam();
  std::string content = Pattern(2 * kLargeCopyBlockSize + 500);
  Open(ArchiveBuilder().Member("m", content));
  // The first lookup reads the index into memory; the counted run, like the faulted one after
  // it, then reads only the member's data.
  ASSERT_TRUE(archive.ExtractFile(Out("m").c_str(), "m"));
  int cleanReads = 0;
  {
    FaultInjector counting;
    counting.OnlyFile(FileOf(archive).fileHandle);
    ASSERT_TRUE(archive.ExtractFile(Out("m").c_str(), "m"));
    cleanReads = counting.Reads();
  }
  std::string before = ReadWholeFile(archivePath);
  // Into a new file, which goes again rather than stay empty or cut short; over the existing
  // one, which stays whole, since a replacement is written beside it and takes its place only
  // once complete.
  for (const char* output : {"new", "m"}) {
    FaultInjector faults;
    c.arm(faults, cleanReads);
    if (c.error != ArchiveError::OutputWriteFailed) faults.OnlyFile(FileOf(archive).fileHandle);
    EXPECT_FALSE(archive.ExtractFile(Out(output).c_str(), "m"));
    EXPECT_EQ(archive.status().error(), c.error);
  }
  EXPECT_EQ(ReadWholeFile(Out("m")), content);
  EXPECT_EQ(Extracted(), Paths({"m"}));
  EXPECT_EQ(ReadWholeFile(archivePath), before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ExtractFileFaults,
    ::testing::Values(CopyFault{"DiskFullAtOnce",
                                [](FaultInjector& f, int) { f.FailWritesFrom(0); },
                                ArchiveError::OutputWriteFailed},
                      CopyFault{"ShortSecondWrite",
                                [](FaultInjector& f, int) { f.ShortWriteAt(1, 100); },
                                ArchiveError::OutputWriteFailed},
                      CopyFault{"ShortLastRead",
                                [](FaultInjector& f, int reads) { f.ShortReadAt(reads - 1, 20); },
                                ArchiveError::ReadFailed},
                      CopyFault{"FailedFirstDataRead",
                                [](FaultInjector& f, int reads) { f.ShortReadAt(reads - 3, 0); },
                                ArchiveError::ReadFailed}),
    [](const ::testing::TestParamInfo<CopyFault>& info) { return info.param.label; });

TEST_F(ExtractTest, DiskFullReportsTheReason) {
  Open(ArchiveBuilder().Member("m", "some data"));
  FaultInjector faults;
  faults.FailWritesFrom(0);
  EXPECT_FALSE(archive.ExtractFile(Out("m").c_str(), "m"));
  EXPECT_EQ(archive.status().error(), ArchiveError::OutputWriteFailed);
  EXPECT_EQ(archive.status().fileError(), FileError::DiskFull);
}

// --- no archive open ---

TEST_F(ExtractTest, WithoutAnArchiveEveryOperationFailsAndWritesNothing) {
  // An archive that was open and then replaced by a failed Open leaves none open.
  Open(ArchiveBuilder().Member("f/x", "data"));
  ASSERT_FALSE(archive.Open(scratch.Path("missing.rfa").c_str()));
  Archive fresh;
  for (Archive* a : {&archive, &fresh}) {
    EXPECT_FALSE(a->ExtractFile(Out("x").c_str(), "f/x"));
    EXPECT_EQ(a->status().error(), ArchiveError::NoArchive);
    EXPECT_FALSE(a->ExtractItem(destination.c_str(), "f/", "x"));
    EXPECT_EQ(a->status().error(), ArchiveError::NoArchive);
    EXPECT_FALSE(a->ExtractFolder(destination.c_str(), "", "f"));
    EXPECT_EQ(a->status().error(), ArchiveError::NoArchive);
  }
  EXPECT_TRUE(Extracted().empty());
}

// --- ExtractItem ---

TEST_F(ExtractTest, ItemGoesDirectlyIntoTheDestinationWithoutItsPrefix) {
  Open(ArchiveBuilder().Member("x.txt", "top").Member("a/b/x.txt", "deep"));
  ASSERT_TRUE(archive.ExtractItem(destination.c_str(), "a/b/", "x.txt"));
  EXPECT_EQ(Extracted(), Paths({"x.txt"}));
  EXPECT_EQ(ReadWholeFile(Out("x.txt")), "deep");
  ASSERT_TRUE(archive.ExtractItem(destination.c_str(), "", "x.txt"));
  EXPECT_EQ(ReadWholeFile(Out("x.txt")), "top");
  EXPECT_FALSE(archive.ExtractItem(destination.c_str(), "a/", "x.txt"));
  EXPECT_EQ(archive.status().error(), ArchiveError::NotFound);
}

// --- ExtractFolder ---

struct FolderCase {
  const char* label;
  const char* parentPrefix;
  const char* folderName;
  Paths expected;
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.label; }

class ExtractFolderSelects : public ExtractTest,
                             public ::testing::WithParamInterface<FolderCase> {};

TEST_P(ExtractFolderSelects, TakesWholeComponentsAndDropsTheParentPrefix) {
  const FolderCase& c = GetParam();
  Open(ArchiveBuilder()
           .Member("data", "a member named like the folder")
           .Member("data/x.txt", "x")
           .Member("database/x.txt", "not below data")
           .Member("data/sub/y.txt", "y")
           .Member("a/b/c.txt", "c")
           .Member("a/bb/d.txt", "not below b")
           .Member("a/b/e/f/g.txt", "g"));
  ASSERT_TRUE(archive.ExtractFolder(destination.c_str(), c.parentPrefix, c.folderName));
  EXPECT_EQ(Extracted(), c.expected);
  EXPECT_EQ(Outside(), kOnlyArchive);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ExtractFolderSelects,
    ::testing::Values(
        FolderCase{"TopLevel", "", "data", {"data/", "data/x.txt", "data/sub/", "data/sub/y.txt"}},
        FolderCase{"Nested", "a/", "b", {"b/", "b/c.txt", "b/e/", "b/e/f/", "b/e/f/g.txt"}},
        FolderCase{"DeepParent", "a/b/", "e", {"e/", "e/f/", "e/f/g.txt"}},
        FolderCase{"NoMembersCreatesNothing", "", "dat", {}},
        FolderCase{"CaseMatters", "", "DATA", {}}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.label; });

TEST_F(ExtractTest, FolderCreatesEachLevelTopDownIntoAFreshDestination) {
  // Directories are made one level at a time; a level made before its parent would fail and
  // so would the file below it.
  Open(ArchiveBuilder().Member("f/a/b/x.txt", "deep"));
  ASSERT_TRUE(archive.ExtractFolder(destination.c_str(), "", "f"));
  EXPECT_EQ(Extracted(), Paths({"f/", "f/a/", "f/a/b/", "f/a/b/x.txt"}));
  EXPECT_EQ(ReadWholeFile(Out("f/a/b/x.txt")), "deep");
}

TEST_F(ExtractTest, FolderOfAnArchiveWithoutEntriesSucceedsEmpty) {
  Open(ArchiveBuilder());
  EXPECT_TRUE(archive.ExtractFolder(destination.c_str(), "", "f"));
  EXPECT_EQ(archive.status().error(), ArchiveError::None);
  EXPECT_TRUE(Extracted().empty());
}

TEST_F(ExtractTest, ADuplicateNameCollidesWithTheFirstEntryAndStopsTheFolder) {
  // The second f/x would be the file the first one made: the first stays, and the folder stops
  // there as at any failing member.
  Open(ArchiveBuilder()
           .Member("f/x", "first")
           .Member("f/y", "y")
           .Member("f/x", "second")
           .Member("f/z", "z"));
  EXPECT_FALSE(archive.ExtractFolder(destination.c_str(), "", "f"));
  EXPECT_EQ(archive.status().error(), ArchiveError::Collision);
  EXPECT_EQ(Extracted(), Paths({"f/", "f/x", "f/y"}));
  EXPECT_EQ(ReadWholeFile(Out("f/x")), "first");
}

TEST_F(ExtractTest, FolderWalkOverAnUnreadableEntryFails) {
  // The third entry claims a 300-byte name: it and everything after it cannot be read, so the
  // folder is not wholly extracted.
  BuiltEntry broken;
  broken.name = "f/broken";
  broken.nameLengthOverride = 300;
  Open(ArchiveBuilder().Member("f/a", "a").Member("f/b", "b").Entry(broken).Member("f/c", "c"));
  EXPECT_FALSE(archive.ExtractFolder(destination.c_str(), "", "f"));
  EXPECT_EQ(archive.status().error(), ArchiveError::IndexUnreadable);
  EXPECT_EQ(Extracted(), Paths({"f/", "f/a", "f/b"}));
}

// The first member that fails ends the folder: those before it stay on disk, later ones are not
// extracted. A refused member creates nothing, not even its directories.
struct FirstFailure {
  const char* label;
  std::string name;
  ArchiveError error;
  Paths expected;
};
void PrintTo(const FirstFailure& c, std::ostream* os) { *os << c.label; }

class ExtractFolderStops : public ExtractTest,
                           public ::testing::WithParamInterface<FirstFailure> {};

TEST_P(ExtractFolderStops, AtTheFirstFailingMember) {
  const FirstFailure& c = GetParam();
  Open(ArchiveBuilder()
           .Member("f/a.txt", "a")
           .Member(c.name, "bad")
           .Member("f/z.txt", "z")
           .Member("f/w/z.txt", "z"));
  // A path too long for the composition: the destination spelt with "./" up to near the limit,
  // so that the short names still fit.
  std::string at = destination;
  if (c.error == ArchiveError::PathTooLong) {
    while (at.size() < kDiskPathCapacity - 150) at += "./";
  }
  EXPECT_FALSE(archive.ExtractFolder(at.c_str(), "", "f"));
  EXPECT_EQ(archive.status().error(), c.error);
  EXPECT_EQ(Extracted(), c.expected);
  EXPECT_EQ(Outside(), kOnlyArchive);
}

INSTANTIATE_TEST_SUITE_P(
    Members, ExtractFolderStops,
    ::testing::Values(
        // A name that ends in "/" names a directory, no file: refused before anything is made.
        FirstFailure{"NameEndsInSlash", "f/d/", ArchiveError::UnsafeName, {"f/", "f/a.txt"}},
        FirstFailure{"NameIsTheFolderItself", "f/", ArchiveError::UnsafeName, {"f/", "f/a.txt"}},
        FirstFailure{"ClimbsOut", "f/../../escape", ArchiveError::UnsafeName, {"f/", "f/a.txt"}},
        FirstFailure{"TooLong",
                     "f/d/" + std::string(240, 'n'),
                     ArchiveError::PathTooLong,
                     {"f/", "f/a.txt"}}),
    [](const ::testing::TestParamInfo<FirstFailure>& info) { return info.param.label; });

TEST_F(ExtractTest, FolderStopsAtAFullDisk) {
  Open(ArchiveBuilder().Member("f/a", "a").Member("f/b", "b").Member("f/c", "c"));
  FaultInjector faults;
  faults.FailWritesFrom(1);
  EXPECT_FALSE(archive.ExtractFolder(destination.c_str(), "", "f"));
  EXPECT_EQ(archive.status().error(), ArchiveError::OutputWriteFailed);
  // The member whose write failed leaves no empty file behind.
  EXPECT_EQ(Extracted(), Paths({"f/", "f/a"}));
  EXPECT_EQ(ReadWholeFile(Out("f/a")), "a");
}

// --- names that would leave the destination ---

// Each name is refused in every place where it would be composed into a disk path: as the rest
// of a member below a folder, as an item name, and as a folder name.
struct UnsafeCase {
  const char* label;
  std::string rest;
};
void PrintTo(const UnsafeCase& c, std::ostream* os) { *os << c.label; }

class UnsafeNames : public ExtractTest, public ::testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeNames, AreRefusedWithNothingWritten) {
  const std::string& rest = GetParam().rest;
  Open(ArchiveBuilder().Member("f/" + rest, "evil").Member(rest, "evil").Member("f/ok", "ok"));

  EXPECT_FALSE(archive.ExtractFolder(destination.c_str(), "", "f"));
  EXPECT_EQ(archive.status().error(), ArchiveError::UnsafeName);
  EXPECT_FALSE(archive.ExtractItem(destination.c_str(), "f/", rest.c_str()));
  EXPECT_EQ(archive.status().error(), ArchiveError::UnsafeName);
  EXPECT_FALSE(archive.ExtractItem(destination.c_str(), "", rest.c_str()));
  EXPECT_EQ(archive.status().error(), ArchiveError::UnsafeName);
  if (rest.find('/') == std::string::npos) {
    EXPECT_FALSE(archive.ExtractFolder(destination.c_str(), "", rest.c_str()));
    EXPECT_EQ(archive.status().error(), ArchiveError::UnsafeName);
  }
  EXPECT_TRUE(Extracted().empty());
  EXPECT_EQ(Outside(), kOnlyArchive);
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnsafeNames,
    ::testing::Values(UnsafeCase{"Parent", ".."}, UnsafeCase{"ParentFirst", "../escape"},
                      UnsafeCase{"ParentLater", "a/../../escape"}, UnsafeCase{"Dot", "."},
                      UnsafeCase{"DotLevel", "a/./b"}, UnsafeCase{"Absolute", "/escape"},
                      UnsafeCase{"EmptyLevel", "a//b"}, UnsafeCase{"DriveLetter", "C:escape"},
                      UnsafeCase{"DriveRoot", "C:/escape"}, UnsafeCase{"Colon", "a/b:stream"},
                      UnsafeCase{"Backslash", "..\\..\\escape"},
                      UnsafeCase{"BackslashInside", "a\\b"}, UnsafeCase{"ControlByte", "a/b\x01"},
                      UnsafeCase{"NewLine", "line\nbreak"}, UnsafeCase{"Delete", "del\x7f"},
                      UnsafeCase{"Empty", ""}, UnsafeCase{"EndsInSlash", "a/"}),
    [](const ::testing::TestParamInfo<UnsafeCase>& info) { return info.param.label; });

TEST_F(ExtractTest, NamesThatOnlyLookOddAreExtracted) {
  // Dots and spaces inside a level, a leading dot and bytes above 0x7F are ordinary names; so are
  // trailing dots but on Windows, which drops them (windows_names_test.cpp).
  std::vector<std::string> names = {"f/..x", "f/.hidden", "f/a b", "f/\xe9t\xe9"};
#if !defined(_WIN32)
  names.push_back("f/x..");
#endif
  ArchiveBuilder builder;
  for (const std::string& name : names) builder.Member(name, name);
  Open(builder);
  ASSERT_TRUE(archive.ExtractFolder(destination.c_str(), "", "f"));
  for (const std::string& name : names) EXPECT_EQ(ReadWholeFile(Out(name)), name) << name;
}

// --- composed paths that do not fit ---

TEST_F(ExtractTest, LongestDiskPathFitsAndOneMoreByteFails) {
  // Item names chosen so that destination + name is the longest disk path and one byte more;
  // the destination is spelt with "./" to come near it.
  std::string at = destination;
  while (at.size() < kDiskPathCapacity - 200) at += "./";
  size_t room = kDiskPathCapacity - 1 - at.size();
  std::string fits(room, 'n');
  std::string over(room + 1, 'n');
  Open(ArchiveBuilder().Member(fits, "fits").Member(over, "over"));
  ASSERT_TRUE(archive.ExtractItem(at.c_str(), "", fits.c_str()));
  EXPECT_EQ(ReadWholeFile(Out(fits)), "fits");
  EXPECT_FALSE(archive.ExtractItem(at.c_str(), "", over.c_str()));
  EXPECT_EQ(archive.status().error(), ArchiveError::PathTooLong);
  EXPECT_EQ(Extracted(), Paths({fits}));
}

TEST_F(ExtractTest, CompositionsThatDoNotFitFailBeforeAnythingIsMade) {
  std::string longDestination = destination + std::string(kDiskPathCapacity, 'd') + "/";
  Open(ArchiveBuilder().Member("f/x", "x"));
  EXPECT_FALSE(archive.ExtractItem(longDestination.c_str(), "f/", "x"));
  EXPECT_EQ(archive.status().error(), ArchiveError::PathTooLong);
  EXPECT_FALSE(archive.ExtractFolder(longDestination.c_str(), "", "f"));
  EXPECT_EQ(archive.status().error(), ArchiveError::PathTooLong);
  std::string longPrefix(300, 'p');
  EXPECT_FALSE(archive.ExtractFolder(destination.c_str(), longPrefix.c_str(), "f"));
  EXPECT_EQ(archive.status().error(), ArchiveError::PathTooLong);
  EXPECT_TRUE(Extracted().empty());
}

TEST_F(ExtractTest, MemberWithA256ByteNameIsReachedThroughItsFolder) {
  // The longest name an entry can hold; only a short part of it lands on disk.
  std::string parent;
  while (parent.size() < 200) parent += "level/";
  std::string name = parent + "f/" + std::string(256 - parent.size() - 2, 'x');
  ASSERT_EQ(name.size(), 256u);
  Open(ArchiveBuilder().Member(name, "longest"));
  ASSERT_TRUE(archive.ExtractFolder(destination.c_str(), parent.c_str(), "f"));
  EXPECT_EQ(ReadWholeFile(Out("f/" + name.substr(parent.size() + 2))), "longest");
}

}  // namespace
