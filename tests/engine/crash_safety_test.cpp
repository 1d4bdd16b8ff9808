// Crash safety of the edits: each edit's writes, flushes and truncations are recorded, and every
// state that a killed process or a power loss could leave (tests/support/crash_replay.h) must
// open, pass the checks of rfa verify and read wholly as before the edit or wholly as after it.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "pellmor/sync.h"
#include "support/archive_builder.h"
#include "support/archive_readback.h"
#include "support/crash_replay.h"
#include "support/fault_injector.h"
#include "support/scratch.h"

namespace {

// --- fixtures ---

ArchiveBuilder FrontHole() {
  return ArchiveBuilder()
      .Gap(1000)
      .Member("a", Content('a', 5000))
      .Member("dir/big", Content('g', 70000))
      .Member("c", Content('c', 10));
}

ArchiveBuilder HolesBetweenBlocks() {
  ArchiveBuilder b;
  BuiltEntry a = Put(b, "a", Content('a', 100));
  b.Gap(10);
  BuiltEntry x = Put(b, "b", Content('b', 2000));
  b.Gap(700);
  BuiltEntry c = Put(b, "c", Content('c', 300));
  BuiltEntry z = At("z", b.DataEnd(), 0);
  b.Gap(30);
  BuiltEntry d = Put(b, "d", Content('d', 900));
  return b.Entry(d).Entry(c).Entry(z).Entry(a).Entry(x).Trailing("tail");
}

ArchiveBuilder TrailingSlack() {
  ArchiveBuilder b;
  BuiltEntry a = Put(b, "a", Content('a', 300));
  BuiltEntry x = Put(b, "b", Content('b', 50));
  return b.Gap(40).Entry(x).Entry(a).Trailing("xyz");
}

// Blocks that move down by less than their own length, over several copy blocks: each move
// writes over the front of its own source.
ArchiveBuilder OverlappingMoves() {
  return ArchiveBuilder()
      .Member("a", Content('a', 700))
      .Gap(100)
      .Member("big", Content('g', 150000))
      .Member("c", Content('c', 600))
      .Gap(3)
      .Member("d", Content('d', 70000));
}

// A hole so large that the two blocks that move and an index fit in it beyond the final index.
ArchiveBuilder TwoBlocksMoveIntoAHole() {
  return ArchiveBuilder()
      .Member("a", Content('a', 100))
      .Gap(6000)
      .Member("b", Content('b', 1000))
      .Member("c", Content('c', 1200));
}

// A hole past the new index wide enough for copies of every moving block and an index: the
// protection goes there, and the file never grows.
ArchiveBuilder HoleBeyondTheNewIndex() {
  return ArchiveBuilder()
      .Gap(10)
      .Member("a", Content('a', 1000))
      .Member("b", Content('b', 1000))
      .Gap(5000)
      .Member("c", Content('c', 100));
}

// Members with extra words, and bytes after the terminator. (rfa verify counts a name held twice
// as a problem, so the checker of crash states would refuse the archive before the edit.)
ArchiveBuilder Members() {
  return ArchiveBuilder()
      .Member("a/one", Content('1', 300))
      .Member("x", "first", 5, 4, 5, 6)
      .Member("b", Content('b', 5000), 9, 1, 2, 3)
      .Member("y", "second", 6, 7, 8, 9)
      .Trailing(std::string(100, 'T'));
}

ArchiveBuilder NoMembers() { return ArchiveBuilder().Trailing("stale"); }

ArchiveBuilder OneMember() { return ArchiveBuilder().Member("a/one", "xyz"); }

// --- the check ---

// An edit on the open archive; `source` is a file of 70,000 bytes and `small` one of 3.
using Edit = bool (*)(Archive& archive, const std::string& source, const std::string& small,
                      EditMode mode);

struct CrashCase {
  const char* label;
  ArchiveBuilder (*fixture)();
  Edit edit;
  // Whether any write reaches past the file's old end: the protection takes room there only
  // when no hole can hold it (the edit's own growth aside).
  bool writesPastTheEnd;
};
void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.label; }

bool CleanUp(Archive& archive, const std::string&, const std::string&, EditMode mode) {
  uint32_t reclaimed = 0;
  return archive.Cleanup(reclaimed, mode) && reclaimed > 0;
}
// The same in steps of at least 1,500 bytes, as a cleanup of a large archive goes: each step
// copies only what its own writes reach, and names the earlier steps' blocks at their new places.
bool CleanUpInSteps(Archive& archive, const std::string& source, const std::string& small,
                    EditMode mode) {
  archive.cleanupStepBytes = 1500;
  return CleanUp(archive, source, small, mode);
}
// Steps that need no copy at all: holes so wide that each step slides its blocks down into the
// free space in front of them.
ArchiveBuilder SlidingSteps() {
  return ArchiveBuilder()
      .Gap(3000)
      .Member("a", Content('a', 1200))
      .Member("b", Content('b', 1300))
      .Gap(4000)
      .Member("c", Content('c', 2600))
      .Member("d", Content('d', 100))
      .Gap(9000)
      .Member("e", Content('e', 7000));
}

// Data longer than the old index: it covers the old index whole.
bool Append(Archive& archive, const std::string& source, const std::string&, EditMode mode) {
  return archive.InsertFile("c/new", source.c_str(), mode);
}
// Data shorter than the old index: the new index starts inside the old one.
bool AppendSmall(Archive& archive, const std::string&, const std::string& small, EditMode mode) {
  return archive.InsertFile("c/new", small.c_str(), mode);
}
bool Replace(Archive& archive, const std::string& source, const std::string&, EditMode mode) {
  return archive.InsertFile("b", source.c_str(), mode);
}
bool ReplaceSmall(Archive& archive, const std::string&, const std::string& small, EditMode mode) {
  return archive.InsertFile("x", small.c_str(), mode);
}
bool RemoveFirst(Archive& archive, const std::string&, const std::string&, EditMode mode) {
  return archive.RemoveFile("a/one", mode);
}
bool RemoveMiddle(Archive& archive, const std::string&, const std::string&, EditMode mode) {
  return archive.RemoveFile("b", mode);
}
// The last entry of TrailingSlack's index.
bool RemoveLast(Archive& archive, const std::string&, const std::string&, EditMode mode) {
  return archive.RemoveFile("a", mode);
}

// Several files in one edit: a new name with data longer than the old index, a replace, a name
// that an earlier file of the batch added, a file that is not there (left out).
bool InsertBatch(Archive& archive, const std::string& source, const std::string& small,
                 EditMode mode) {
  std::string missing = small + ".missing";
  InsertSource sources[] = {{"c/new", source.c_str(), Status()},
                            {"b", small.c_str(), Status()},
                            {"gone", missing.c_str(), Status()},
                            {"c/new", small.c_str(), Status()},
                            {"d", small.c_str(), Status()}};
  return archive.InsertFiles(sources, 5, mode) && !sources[2].status.ok();
}
// The first, the third and the last entry of Members' index.
bool RemoveBatch(Archive& archive, const std::string&, const std::string&, EditMode mode) {
  const uint32_t places[] = {0, 2, 3};
  return archive.RemoveEntries(places, 3, mode);
}

// Members' top level made equal to a directory: "a/one" as it is (not written), "b" replaced by
// the 70,000-byte source, "c/new" added, "x" and "y" without a file and removed.
bool SyncTree(Archive& archive, const std::string& source, const std::string&, EditMode) {
  std::string tree = source + ".tree";
  if (!MakeDirectory(tree.c_str()) || !MakeDirectory((tree + "/a").c_str()) ||
      !MakeDirectory((tree + "/c").c_str()) ||
      !WriteWholeFile(tree + "/a/one", Content('1', 300)) ||
      !WriteWholeFile(tree + "/b", Content('n', 70000)) ||
      !WriteWholeFile(tree + "/c/new", "new")) {
    return false;
  }
  SyncRequest request;
  request.directory = tree;
  request.remove = true;
  SyncReport report;
  return archive.Sync(request, report) && report.changes.size() == 4;
}

class EditCrashes : public ::testing::TestWithParam<CrashCase> {};

TEST_P(EditCrashes, LeaveTheOldOrTheNewArchive) {
  const CrashCase& c = GetParam();
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  std::string source = scratch.Path("source.bin");
  std::string small = scratch.Path("small.bin");
  ASSERT_TRUE(WriteWholeFile(source, Content('n', 70000)));
  ASSERT_TRUE(WriteWholeFile(small, "new"));
  std::string before = c.fixture().Build();
  ASSERT_TRUE(WriteWholeFile(path, before));
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  std::vector<FileOperation> operations;
  {
    CrashRecorder recorder(FileOf(archive).fileHandle);
    ASSERT_TRUE(c.edit(archive, source, small, EditMode::Protected))
        << ArchiveErrorText(archive.status().error());
    operations = recorder.Operations();
  }
  archive.CloseFile();
  std::string after = ReadWholeFile(path);
  EXPECT_TRUE(EveryCrashReadsOldOrNew(before, after, operations, scratch.Path("state.rfa")));
  size_t furthest = 0;
  for (const FileOperation& op : operations) {
    if (op.kind == FileOperation::Kind::Write && op.position + op.bytes.size() > furthest) {
      furthest = op.position + op.bytes.size();
    }
  }
  EXPECT_EQ(furthest > before.size(), c.writesPastTheEnd) << "writes reach " << furthest;
}

INSTANTIATE_TEST_SUITE_P(
    Cleanup, EditCrashes,
    ::testing::Values(CrashCase{"FrontHole", FrontHole, CleanUp, true},
                      CrashCase{"HolesBetweenBlocks", HolesBetweenBlocks, CleanUp, true},
                      CrashCase{"TrailingSlack", TrailingSlack, CleanUp, true},
                      CrashCase{"OverlappingMoves", OverlappingMoves, CleanUp, true},
                      // Data and index land in the hole, on bytes nothing reads: no protection.
                      CrashCase{"WideHole", TwoBlocksMoveIntoAHole, CleanUp, false},
                      CrashCase{"HoleBeyondTheNewIndex", HoleBeyondTheNewIndex, CleanUp, false}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.label; });

INSTANTIATE_TEST_SUITE_P(
    CleanupInSteps, EditCrashes,
    ::testing::Values(CrashCase{"FrontHole", FrontHole, CleanUpInSteps, true},
                      CrashCase{"HolesBetweenBlocks", HolesBetweenBlocks, CleanUpInSteps, true},
                      CrashCase{"OverlappingMoves", OverlappingMoves, CleanUpInSteps, true},
                      CrashCase{"SlidingSteps", SlidingSteps, CleanUpInSteps, true}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.label; });

INSTANTIATE_TEST_SUITE_P(
    Insert, EditCrashes,
    ::testing::Values(CrashCase{"AppendOverTheWholeIndex", Members, Append, true},
                      CrashCase{"AppendInsideTheIndex", Members, AppendSmall, true},
                      CrashCase{"AppendToAnEmptyArchive", NoMembers, AppendSmall, true},
                      CrashCase{"Replace", Members, Replace, true},
                      CrashCase{"ReplaceInsideTheIndex", Members, ReplaceSmall, true},
                      CrashCase{"Batch", Members, InsertBatch, true},
                      CrashCase{"BatchIntoAnEmptyArchive", NoMembers, InsertBatch, true}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.label; });

INSTANTIATE_TEST_SUITE_P(Sync, EditCrashes,
                         ::testing::Values(CrashCase{"AddReplaceRemove", Members, SyncTree, true}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                           return info.param.label;
                         });

INSTANTIATE_TEST_SUITE_P(Remove, EditCrashes,
                         ::testing::Values(CrashCase{"First", Members, RemoveFirst, true},
                                           CrashCase{"Middle", Members, RemoveMiddle, true},
                                           CrashCase{"Last", TrailingSlack, RemoveLast, true},
                                           CrashCase{"Only", OneMember, RemoveFirst, true},
                                           CrashCase{"Batch", Members, RemoveBatch, true}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                           return info.param.label;
                         });

// A write that fails part-way sets off the repair: the old index back at its place, then the
// header. A crash anywhere in the edit or in its repair leaves the old archive, or the new one
// when the failure came after the commit could not be undone.
class RepairCrashes : public ::testing::TestWithParam<CrashCase> {};

TEST_P(RepairCrashes, LeaveTheOldOrTheNewArchive) {
  const CrashCase& c = GetParam();
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  std::string source = scratch.Path("source.bin");
  std::string small = scratch.Path("small.bin");
  ASSERT_TRUE(WriteWholeFile(source, Content('n', 70000)));
  ASSERT_TRUE(WriteWholeFile(small, "new"));
  std::string before = c.fixture().Build();
  for (int k = 0;; ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " fails");
    ASSERT_LT(k, 100);
    ASSERT_TRUE(WriteWholeFile(path, before));
    Archive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    std::vector<FileOperation> operations;
    bool edited;
    {
      CrashRecorder recorder(FileOf(archive).fileHandle);
      recorder.FailWrite(k);
      edited = c.edit(archive, source, small, EditMode::Protected);
      operations = recorder.Operations();
    }
    archive.CloseFile();
    if (edited) break;
    EXPECT_EQ(archive.status().error(), ArchiveError::WriteFailed);
    EXPECT_TRUE(EveryCrashReadsOldOrNew(before, ReadWholeFile(path), operations,
                                        scratch.Path("state.rfa")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, RepairCrashes,
    ::testing::Values(CrashCase{"Append", Members, Append, true},
                      CrashCase{"ReplaceInsideTheIndex", Members, ReplaceSmall, true},
                      CrashCase{"Remove", Members, RemoveMiddle, true},
                      CrashCase{"CleanupThroughCopies", HolesBetweenBlocks, CleanUp, true},
                      CrashCase{"CleanupInSteps", SlidingSteps, CleanUpInSteps, true},
                      CrashCase{"CleanupIntoAHole", TwoBlocksMoveIntoAHole, CleanUp, false}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.label; });

// A disk that stops at a flush, that one failing and every write and flush after it: whatever the
// edit had handed it stays, as in the page cache of a disk that went away. The report must say
// what the archive then reads: the failure alone while it reads as before, and that the edit was
// made but not confirmed once the header naming the new index got out before the disk stopped.
class StoppedDisk : public ::testing::TestWithParam<CrashCase> {};

TEST_P(StoppedDisk, IsReportedAsWhatTheArchiveReads) {
  const CrashCase& c = GetParam();
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  std::string source = scratch.Path("source.bin");
  std::string small = scratch.Path("small.bin");
  ASSERT_TRUE(WriteWholeFile(source, Content('n', 70000)));
  ASSERT_TRUE(WriteWholeFile(small, "new"));
  const std::string before = c.fixture().Build();
  ASSERT_TRUE(WriteWholeFile(path, before));
  const MemberList readBefore = ReadMembers(path);
  MemberList readAfter;
  {
    Archive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    ASSERT_TRUE(c.edit(archive, source, small, EditMode::Protected));
    archive.CloseFile();
    readAfter = ReadMembers(path);
  }
  ASSERT_NE(readAfter, readBefore);
  bool sawMade = false;
  for (int k = 0;; ++k) {
    SCOPED_TRACE("the disk stops at flush " + std::to_string(k));
    ASSERT_LT(k, 100);
    ASSERT_TRUE(WriteWholeFile(path, before));
    Archive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    bool edited;
    {
      FaultInjector faults;
      faults.OnlyFile(FileOf(archive).fileHandle);
      faults.StopAtFlush(k);
      edited = c.edit(archive, source, small, EditMode::Protected);
    }
    uint32_t count = archive.entryCount();
    Status status = archive.status();
    archive.CloseFile();
    if (edited) break;
    MemberList now = ReadMembers(path);
    EXPECT_EQ(count, now.size());
    if (now == readAfter) {
      sawMade = true;
      EXPECT_EQ(status.error(), ArchiveError::NotDurable) << ArchiveErrorText(status.error());
    } else {
      EXPECT_EQ(now, readBefore);
      EXPECT_EQ(status.error(), ArchiveError::WriteFailed) << ArchiveErrorText(status.error());
    }
    EXPECT_EQ(status.fileError(), FileError::Other);
  }
  EXPECT_TRUE(sawMade);
}

INSTANTIATE_TEST_SUITE_P(Edits, StoppedDisk,
                         ::testing::Values(CrashCase{"Append", Members, Append, true},
                                           CrashCase{"Replace", Members, Replace, true},
                                           CrashCase{"InsertBatch", Members, InsertBatch, true},
                                           CrashCase{"Remove", Members, RemoveMiddle, true},
                                           CrashCase{"RemoveBatch", Members, RemoveBatch, true}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                           return info.param.label;
                         });

// A cleanup in steps leaves exactly the bytes of the bare sequence, whatever the steps were.
TEST(CleanupInSteps, LeavesTheBytesOfTheBareSequence) {
  ArchiveBuilder (*const fixtures[])() = {FrontHole, HolesBetweenBlocks, OverlappingMoves,
                                          SlidingSteps};
  for (ArchiveBuilder (*fixture)() : fixtures) {
    std::string compacted[2];
    int flushes = 0;
    for (int safe = 0; safe < 2; ++safe) {
      Scratch scratch;
      std::string path = scratch.Path("a.rfa");
      ASSERT_TRUE(WriteWholeFile(path, fixture().Build()));
      Archive archive;
      ASSERT_TRUE(archive.Open(path.c_str()));
      FaultInjector counter;
      ASSERT_TRUE(
          CleanUpInSteps(archive, "", "", safe == 1 ? EditMode::Protected : EditMode::Bare));
      flushes = counter.Flushes();
      archive.CloseFile();
      compacted[safe] = ReadWholeFile(path);
    }
    EXPECT_EQ(compacted[1], compacted[0]);
    EXPECT_GE(flushes, 6);  // two steps or more, each with its own header switch
  }
}

// --- room for the protection ---

uint64_t IndexLength(const ArchiveBuilder& b) { return IndexBytes(b.Entries()).size(); }

// The insert's own growth plus a copy of the old index past the new end.
uint64_t AppendNeeds(const ArchiveBuilder& b) {
  uint64_t newEnd = b.DataEnd() + 70000 + IndexLength(b) + 28 + 5;
  return newEnd + IndexLength(b) - b.Build().size();
}
// A copy of the index past the end of the file.
uint64_t RemoveNeeds(const ArchiveBuilder& b) { return IndexLength(b); }
// Copies of the three blocks that move (a stays) and an index naming them, past the old index.
uint64_t OverlappingMovesNeed(const ArchiveBuilder& b) {
  return 150000 + 600 + 70000 + IndexLength(b);
}
// Data and index go into the hole, on bytes nothing reads: no copy, no growth.
uint64_t NothingNeeded(const ArchiveBuilder&) { return 0; }

struct RoomCase {
  const char* label;
  ArchiveBuilder (*fixture)();
  Edit edit;
  uint64_t (*need)(const ArchiveBuilder& fixture);
};
void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.label; }

class ProtectionRoom : public ::testing::TestWithParam<RoomCase> {};

// One byte short, the edit is refused before its first write and says how much is missing; with
// exactly the room it needs, it goes through.
TEST_P(ProtectionRoom, IsCheckedBeforeTheFirstWrite) {
  const RoomCase& c = GetParam();
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  std::string source = scratch.Path("source.bin");
  ASSERT_TRUE(WriteWholeFile(source, Content('n', 70000)));
  const ArchiveBuilder fixture = c.fixture();
  const std::string before = fixture.Build();
  const uint64_t need = c.need(fixture);
  ASSERT_TRUE(WriteWholeFile(path, before));
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  if (need > 0) {
    FaultInjector faults;
    faults.FreeSpace(need - 1);
    EXPECT_FALSE(c.edit(archive, source, source, EditMode::Protected));
    EXPECT_EQ(faults.Writes(), 0);
    EXPECT_EQ(archive.status().error(), ArchiveError::NoRoom);
    EXPECT_EQ(archive.status().bytesMissing(), 1u);
    archive.CloseFile();
    EXPECT_EQ(ReadWholeFile(path), before);
    ASSERT_TRUE(archive.Open(path.c_str()));
  }
  FaultInjector faults;
  faults.FreeSpace(need);
  EXPECT_TRUE(c.edit(archive, source, source, EditMode::Protected))
      << ArchiveErrorText(archive.status().error());
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ProtectionRoom,
    ::testing::Values(RoomCase{"Append", Members, Append, AppendNeeds},
                      RoomCase{"Remove", Members, RemoveMiddle, RemoveNeeds},
                      RoomCase{"CleanupThroughCopies", OverlappingMoves, CleanUp,
                               OverlappingMovesNeed},
                      RoomCase{"CleanupIntoAHole", TwoBlocksMoveIntoAHole, CleanUp, NothingNeeded}),
    [](const ::testing::TestParamInfo<RoomCase>& info) { return info.param.label; });

// The simulation has teeth: the same edits without their protection leave states that do not
// read as either archive.
TEST(EditCrashes, TheBareSequencesAreCaught) {
  const CrashCase bare[] = {{"OverlappingMoves", OverlappingMoves, CleanUp, true},
                            {"TrailingSlack", TrailingSlack, CleanUp, true},
                            {"Append", Members, Append, true},
                            {"Replace", Members, Replace, true},
                            {"Remove", Members, RemoveMiddle, true}};
  for (const CrashCase& c : bare) {
    SCOPED_TRACE(c.label);
    Scratch scratch;
    std::string path = scratch.Path("a.rfa");
    std::string source = scratch.Path("source.bin");
    ASSERT_TRUE(WriteWholeFile(source, Content('n', 70000)));
    std::string before = c.fixture().Build();
    ASSERT_TRUE(WriteWholeFile(path, before));
    Archive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    std::vector<FileOperation> operations;
    {
      CrashRecorder recorder(FileOf(archive).fileHandle);
      ASSERT_TRUE(c.edit(archive, source, source, EditMode::Bare));
      operations = recorder.Operations();
    }
    archive.CloseFile();
    EXPECT_FALSE(EveryCrashReadsOldOrNew(before, ReadWholeFile(path), operations,
                                         scratch.Path("state.rfa")));
  }
}

// The crash model itself: what a flush protects, where a write may tear, and that a write
// inside one sector never does.
TEST(CrashModel, KeepsFlushedWritesAndTearsOthersOnlyAtSectorBoundaries) {
  using Kind = FileOperation::Kind;
  const std::string before(2000, '.');
  const std::vector<FileOperation> operations = {
      {Kind::Write, 100, std::string(1200, 'a')},  // sectors 0 to 2
      {Kind::Flush, 0, ""},
      {Kind::Write, 508, "bbbbbbbb"},  // across the boundary at 512
      {Kind::Write, 0, "cc"},          // inside sector 0
      {Kind::Truncate, 1500, ""},
  };
  std::vector<CrashState> states = CrashStates(before, operations);
  std::set<std::string> images;
  for (const CrashState& state : states) images.insert(state.bytes);

  auto with = [](std::string image, uint32_t at, const std::string& bytes) {
    return image.replace(at, bytes.size(), bytes);
  };
  const std::string flushed = with(before, 100, std::string(1200, 'a'));
  const std::string expected[] = {
      before,
      with(before, 100, std::string(412, 'a')),   // the first write torn, head kept
      with(before, 1024, std::string(276, 'a')),  // torn at its last boundary, tail kept
      flushed,
      with(flushed, 508, "bbbb"),  // torn across 512, head kept
      with(flushed, 512, "bbbb"),  // tail kept
      with(flushed, 0, "cc"),      // only the later write reached the disk
      with(with(flushed, 508, "bbbbbbbb"), 0, "cc").substr(0, 1500),  // everything
      flushed.substr(0, 1500),  // only the truncation reached the disk
  };
  for (const std::string& image : expected) {
    EXPECT_EQ(images.count(image), 1u) << "missing a state";
  }
  for (const CrashState& state : states) {
    bool afterTheFlush = state.label.find("after 0 ") == std::string::npos &&
                         state.label.find("after 1 ") == std::string::npos;
    if (afterTheFlush) {
      EXPECT_EQ(state.bytes.substr(100, 408), std::string(408, 'a')) << state.label;
    }
    EXPECT_NE(state.bytes.substr(0, 2), "c.") << state.label;
    EXPECT_NE(state.bytes.substr(0, 2), ".c") << state.label;
  }
  EXPECT_EQ(ApplyOperations(before, operations, operations.size()),
            with(with(flushed, 508, "bbbbbbbb"), 0, "cc").substr(0, 1500));
}

}  // namespace
