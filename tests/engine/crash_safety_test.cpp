// Crash safety of the edits: each edit's writes, flushes and truncations are recorded, and every
// state that a killed process or a power loss could leave (tests/support/crash_replay.h) must
// open, pass the checks of rfa verify and read wholly as before the edit or wholly as after it.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/archive.h"
#include "support/archive_builder.h"
#include "support/crash_replay.h"
#include "support/scratch.h"

namespace {

std::string Content(char seed, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

BuiltEntry At(const std::string& name, uint32_t offset, uint32_t size) {
  BuiltEntry entry;
  entry.name = name;
  entry.storedSize = size;
  entry.secondSize = size;
  entry.dataOffset = offset;
  return entry;
}

BuiltEntry Put(ArchiveBuilder& builder, const std::string& name, const std::string& content) {
  BuiltEntry entry = At(name, builder.DataEnd(), static_cast<uint32_t>(content.size()));
  builder.Bytes(content);
  return entry;
}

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

// A hole so large that the blocks that move and an index fit in it beyond the final index.
ArchiveBuilder WideHole() {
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

// --- the check ---

using Edit = bool (*)(Archive& archive);

struct CrashCase {
  const char* label;
  ArchiveBuilder (*fixture)();
  Edit edit;
  // Whether any write reaches past the file's old end: the protection takes room there only
  // when no hole can hold it (the edit's own growth aside).
  bool writesPastTheEnd;
};
void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.label; }

bool CleanUp(Archive& archive) {
  uint32_t reclaimed = 0;
  return archive.Cleanup(reclaimed) && reclaimed > 0;
}

class EditCrashes : public ::testing::TestWithParam<CrashCase> {};

TEST_P(EditCrashes, LeaveTheOldOrTheNewArchive) {
  const CrashCase& c = GetParam();
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  std::string before = c.fixture().Build();
  ASSERT_TRUE(WriteWholeFile(path, before));
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  std::vector<FileOperation> operations;
  {
    CrashRecorder recorder(archive.fileHandle);
    ASSERT_TRUE(c.edit(archive)) << ArchiveErrorText(archive.lastError);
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
                      CrashCase{"WideHole", WideHole, CleanUp, false},
                      CrashCase{"HoleBeyondTheNewIndex", HoleBeyondTheNewIndex, CleanUp, false}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.label; });

// The simulation has teeth: the same edits without their protection leave states that do not
// read as either archive.
TEST(EditCrashes, TheBareSequencesAreCaught) {
  const CrashCase bare[] = {{"OverlappingMoves", OverlappingMoves, CleanUp, true},
                            {"TrailingSlack", TrailingSlack, CleanUp, true}};
  for (const CrashCase& c : bare) {
    SCOPED_TRACE(c.label);
    Scratch scratch;
    std::string path = scratch.Path("a.rfa");
    std::string before = c.fixture().Build();
    ASSERT_TRUE(WriteWholeFile(path, before));
    Archive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    archive.crashSafeEdits = false;
    std::vector<FileOperation> operations;
    {
      CrashRecorder recorder(archive.fileHandle);
      ASSERT_TRUE(c.edit(archive));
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
      with(before, 100, std::string(412, 'a')),        // the first write torn, head kept
      with(before, 1024, std::string(276, 'a')),       // torn at its last boundary, tail kept
      flushed,
      with(flushed, 508, "bbbb"),                      // torn across 512, head kept
      with(flushed, 512, "bbbb"),                      // tail kept
      with(flushed, 0, "cc"),                          // only the later write reached the disk
      with(with(flushed, 508, "bbbbbbbb"), 0, "cc").substr(0, 1500),  // everything
      flushed.substr(0, 1500),                         // only the truncation reached the disk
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
