// Cleanup: the layout it leaves byte for byte, what it refuses before writing anything, and what
// a read or write error part-way leaves behind.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "engine/verify.h"
#include "support/archive_builder.h"
#include "support/fault_injector.h"
#include "support/scratch.h"
#include "support/trace_capture.h"

namespace {

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  // Used in place of EXPECT_EQ where the files are large: a failure prints two sizes and one
  // offset instead of both contents.
  if (actual == expected) return ::testing::AssertionSuccess();
  // If one string is a prefix of the other, the scan stops at the shorter length: "abc" against
  // "abcd" reports sizes 3 and 4 and offset 3.
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at offset " << at;
}

// --- the layout a cleanup leaves, and what it refuses ---

struct CleanupCase {
  const char* label;
  // A function rather than a finished builder: nothing is built until the test runs, and a second
  // call gives a fresh builder. Lambdas without captures convert to this pointer type.
  ArchiveBuilder (*input)();
  ArchiveBuilder (*expected)();  // nullptr: the file stays byte-identical
  bool succeeds;
  ArchiveError error;
  // The bytes of the holes plus those behind the terminator. It is 0 both for an archive that was
  // already compact and for a refused cleanup.
  uint32_t bytesReclaimed;
  // Compared with the entry number in the status. The place is that of the index as stored, not
  // the place after sorting by offset.
  int errorEntry;      // place in index order; -1: not checked
  const char* traces;  // nullptr: not checked
};

class CleanupLayout : public ::testing::TestWithParam<CleanupCase> {};

TEST_P(CleanupLayout, LeavesExactBytes) {
  const CleanupCase& c = GetParam();
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  std::string before = c.input().Build();
  ASSERT_TRUE(WriteWholeFile(path, before));
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  const uint32_t entryCount = archive.entryCount();

  TraceCapture traces;
  uint32_t reclaimed = 0xDEAD;
  EXPECT_EQ(archive.Cleanup(reclaimed), c.succeeds);
  EXPECT_EQ(reclaimed, c.bytesReclaimed);
  EXPECT_EQ(archive.status().error(), c.error);
  if (c.errorEntry >= 0) {
    EXPECT_EQ(archive.status().entry(), static_cast<uint32_t>(c.errorEntry));
  }
  if (c.traces != nullptr) {
    EXPECT_EQ(traces.Text(), c.traces);
  }
  EXPECT_EQ(archive.entryCount(), entryCount);
  std::string expected = c.expected != nullptr ? c.expected().Build() : before;
  if (c.expected != nullptr) {
    EXPECT_EQ(archive.header().indexOffset, c.expected().DataEnd());
  }
  archive.CloseFile();
  EXPECT_TRUE(SameBytes(ReadWholeFile(path), expected));
}

// Archives with either name can be opened. The refusal comes from the cleanup, and only if it has
// to write the index again, as the last case in the list shows.
const std::string kLong251(251, 'n');
const std::string kLong256(256, 'm');

// Offsets in these cases follow from a default header of 18 bytes: with no Gap in front, the first
// block starts at 18, and after Gap(282) it starts at 300. Version("V2") makes the header 12 bytes
// long.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanupLayout,
    ::testing::Values(
        // Bytes after the index are cut whenever they are there: cleanup_limits_test.cpp.
        CleanupCase{"NoEntriesTouchesNothing", [] { return ArchiveBuilder(); }, nullptr, true,
                    ArchiveError::None, 0, -1, "Starting cleanup\n"},
        CleanupCase{"CompactIndexStaysUnsorted",
                    [] {
                      // The blocks lie as a, b, c and the index lists c, a, b. Sorting happens in
                      // memory to look for holes; since there are none, the index on disk keeps
                      // its order.
                      ArchiveBuilder b;
                      BuiltEntry a = Put(b, "a", Content('a', 30));
                      BuiltEntry x = Put(b, "b", Content('b', 40));
                      BuiltEntry y = Put(b, "c", Content('c', 50));
                      return b.Entry(y).Entry(a).Entry(x);
                    },
                    nullptr, true, ArchiveError::None, 0, -1,
                    "Starting cleanup\nHeaders has been sorted\nNo unused space\n"},
        CleanupCase{
            "TrailingSlackOnly",
            [] {
              // The blocks touch: 18 + 300 + 20 = 338, which is the traced offset. From there 40
              // bytes of slack lead to the index, and 3 bytes follow it, so 43 are reclaimed. The
              // index is written anew and therefore comes out in block order.
              ArchiveBuilder b;
              BuiltEntry a = Put(b, "a", Content('a', 300));
              BuiltEntry x = Put(b, "b", Content('b', 20));
              return b.Gap(40).Entry(x).Entry(a).Trailing("xyz");
            },
            [] {
              return ArchiveBuilder().Member("a", Content('a', 300)).Member("b", Content('b', 20));
            },
            true, ArchiveError::None, 43, -1,
            "Starting cleanup\nHeaders has been sorted\nUnused space at end 338\n"
            "2 file headers was written succesfully\n"},
        CleanupCase{"FrontHoleMovesEveryMember",
                    [] {
                      // The hole begins right behind the 12-byte header, so all three members
                      // move. The extra header value and the extra words of the entries must come
                      // through the rewrite unchanged.
                      return ArchiveBuilder()
                          .Version("V2")
                          .HeaderExtra(99)
                          .Gap(1000)
                          .Member("a", Content('a', 5000), 9, 1, 2, 3)
                          .Member("dir/big", Content('g', 70000))
                          .Member("c", Content('c', 10), 0, 4, 5, 6);
                    },
                    [] {
                      return ArchiveBuilder()
                          .Version("V2")
                          .HeaderExtra(99)
                          .Member("a", Content('a', 5000), 9, 1, 2, 3)
                          .Member("dir/big", Content('g', 70000))
                          .Member("c", Content('c', 10), 0, 4, 5, 6);
                    },
                    true, ArchiveError::None, 1000, -1,
                    "Starting cleanup\nHeaders has been sorted\nUnused space at 12\n"
                    "Moving file index 0\nMoving file index 1\nMoving file index 2\n"
                    "3 file headers was written succesfully\n"},
        CleanupCase{
            "BytesAfterTerminatorCut",
            [] {
              // The hole of 10 bytes and the 100 bytes behind the terminator add up to the 110
              // reclaimed.
              return ArchiveBuilder()
                  .Member("a", Content('a', 100))
                  .Gap(10)
                  .Member("b", Content('b', 50))
                  .Trailing(std::string(100, 'T'));
            },
            [] {
              return ArchiveBuilder().Member("a", Content('a', 100)).Member("b", Content('b', 50));
            },
            true, ArchiveError::None, 110, -1, nullptr},
        CleanupCase{"MembersBeforeTheGapStayAndIndexIsSorted",
                    [] {
                      // a and b end at 18 + 40 + 60 = 118, where the hole starts, so they stay in
                      // place. Only sorted places 2 and 3 are moved, yet all four entries are
                      // written, now in block order.
                      ArchiveBuilder b;
                      BuiltEntry a = Put(b, "a", Content('a', 40));
                      BuiltEntry x = Put(b, "b", Content('b', 60));
                      b.Gap(30);
                      BuiltEntry y = Put(b, "c", Content('c', 70));
                      BuiltEntry z = Put(b, "d", Content('d', 80));
                      return b.Entry(z).Entry(x).Entry(y).Entry(a);
                    },
                    [] {
                      return ArchiveBuilder()
                          .Member("a", Content('a', 40))
                          .Member("b", Content('b', 60))
                          .Member("c", Content('c', 70))
                          .Member("d", Content('d', 80));
                    },
                    true, ArchiveError::None, 30, -1,
                    "Starting cleanup\nHeaders has been sorted\nUnused space at 118\n"
                    "Moving file index 2\nMoving file index 3\n"
                    "4 file headers was written succesfully\n"},
        CleanupCase{
            "SingleHoleCountsItsBytes",
            [] {
              return ArchiveBuilder()
                  .Member("a", Content('a', 10))
                  .Gap(1000)
                  .Member("b", Content('b', 10));
            },
            [] {
              return ArchiveBuilder().Member("a", Content('a', 10)).Member("b", Content('b', 10));
            },
            true, ArchiveError::None, 1000, -1, nullptr},
        // Index order A(500), C(500), B(300) sorts to B, C, A; C holds no bytes, so A follows it.
        CleanupCase{"TiesSortAsSelectionDoes",
                    [] {
                      // Selection sort exchanges B with the first entry, A, and leaves C in the
                      // middle. A stable sort would give B, A, C and so a different index, which
                      // is why the order among equal offsets matters.
                      ArchiveBuilder b;
                      b.Gap(282);
                      BuiltEntry x = Put(b, "B", Content('B', 200));
                      BuiltEntry a = Put(b, "A", Content('A', 50));
                      return b.Entry(a).Entry(At("C", 500, 0)).Entry(x);
                    },
                    [] {
                      ArchiveBuilder b;
                      b.Member("B", Content('B', 200));
                      return b.Entry(At("C", b.DataEnd(), 0)).Member("A", Content('A', 50));
                    },
                    true, ArchiveError::None, 282, -1, nullptr},
        // Here the empty entry A sorts after C and starts before C's end; it can move because
        // the earlier moves gained 282 bytes, more than C's 50.
        CleanupCase{"EmptyEntrySortedSecondMovesWhenDistanceAllows",
                    [] {
                      // B goes from 300 to 18 and C from 500 to 218, ending at 268. A then moves
                      // from 500 to 268, which is still downward by 282 - 50 = 232 bytes.
                      ArchiveBuilder b;
                      b.Gap(282);
                      BuiltEntry x = Put(b, "B", Content('B', 200));
                      BuiltEntry c = Put(b, "C", Content('C', 50));
                      return b.Entry(At("A", 500, 0)).Entry(c).Entry(x);
                    },
                    [] {
                      ArchiveBuilder b;
                      b.Member("B", Content('B', 200)).Member("C", Content('C', 50));
                      return b.Entry(At("A", b.DataEnd(), 0));
                    },
                    true, ArchiveError::None, 282, -1, nullptr},
        CleanupCase{"EmptyEntrySortedFirstMakesNoGap",
                    [] {
                      // z and x both start at 18. With the empty z sorted first, x starts exactly
                      // where z ends, so the first hole is the one at 118, in front of y.
                      ArchiveBuilder b;
                      BuiltEntry z = At("z", b.DataEnd(), 0);
                      BuiltEntry x = Put(b, "x", Content('x', 100));
                      b.Gap(20);
                      BuiltEntry y = Put(b, "y", Content('y', 10));
                      return b.Entry(z).Entry(x).Entry(y);
                    },
                    [] {
                      ArchiveBuilder b;
                      b.Entry(At("z", b.DataEnd(), 0));
                      return b.Member("x", Content('x', 100)).Member("y", Content('y', 10));
                    },
                    true, ArchiveError::None, 20, -1, nullptr},
        CleanupCase{"EmptyEntrySortedSecondWithoutDistanceIsRefused",
                    [] {
                      // x fills 18 to 118, and z, sorted after it, starts at 18. To follow x it
                      // would have to move up to 118, and no earlier move has gained any distance,
                      // so the cleanup is refused with z, index place 1.
                      ArchiveBuilder b;
                      BuiltEntry x = Put(b, "x", Content('x', 100));
                      BuiltEntry z = At("z", x.dataOffset, 0);
                      b.Gap(20);
                      BuiltEntry y = Put(b, "y", Content('y', 10));
                      return b.Entry(x).Entry(z).Entry(y);
                    },
                    nullptr, false, ArchiveError::DamagedLayout, 0, 1, nullptr},
        CleanupCase{"SameOffsetTwiceIsRefused",
                    [] {
                      // Both blocks claim 18 to 68. The second would have to start at 68 to follow
                      // the first, which is an upward move.
                      ArchiveBuilder b;
                      BuiltEntry a = Put(b, "a", Content('a', 50));
                      b.Gap(10);
                      return b.Entry(a).Entry(At("b", a.dataOffset, 50));
                    },
                    nullptr, false, ArchiveError::DamagedLayout, 0, 1, nullptr},
        CleanupCase{"BlockInsideHeaderIsRefused",
                    [] {
                      // The block starts at 5, inside the 18 header bytes. Placing it at the start
                      // of the data area would mean moving it up.
                      ArchiveBuilder b;
                      b.Entry(At("h", 5, 4));
                      return b.Member("a", Content('a', 20));
                    },
                    nullptr, false, ArchiveError::DamagedLayout, 0, 0, nullptr},
        // The first two moves could be made; the third could not. Nothing moves at all.
        CleanupCase{"LaterRefusedMoveWritesNothing",
                    [] {
                      // a goes from 28 to 18 and b from 128 to 118, ending at 218. c starts at 178
                      // and would have to move up to 218. The whole plan therefore has to be
                      // checked before the first write.
                      ArchiveBuilder b;
                      b.Gap(10);
                      BuiltEntry a = Put(b, "a", Content('a', 100));
                      BuiltEntry x = Put(b, "b", Content('b', 100));
                      b.Bytes(Content('c', 50));
                      return b.Entry(a).Entry(x).Entry(At("c", x.dataOffset + 50, 100));
                    },
                    nullptr, false, ArchiveError::DamagedLayout, 0, 2, nullptr},
        CleanupCase{"BlockPastIndexIsRefused",
                    [] {
                      // b follows a without a hole, so looking for gaps finds nothing wrong. It is
                      // the end, 118 + 50 = 168, that lies beyond the index at 118.
                      ArchiveBuilder b;
                      b.Member("a", Content('a', 100));
                      return b.Entry(At("b", b.DataEnd(), 50));
                    },
                    nullptr, false, ArchiveError::DamagedLayout, 0, 1, nullptr},
        // The end wraps to 102, inside a's data, where the new index would otherwise go.
        CleanupCase{"BlockEndBeyond32BitsIsRefused",
                    [] {
                      // 118 + 0xFFFFFFF0 comes to 102 in 32 bits, which is less than the index
                      // offset of 118. A check of the end against the index has to be made in a
                      // wider type or by subtraction to notice this block.
                      ArchiveBuilder b;
                      b.Member("a", Content('a', 100));
                      return b.Entry(At("w", b.DataEnd(), 0xFFFFFFF0u));
                    },
                    nullptr, false, ArchiveError::DamagedLayout, 0, 1, nullptr},
        CleanupCase{"NameOf251BytesIsRefused",
                    [] {
                      // The 10-byte hole forces the index to be written again, and that is what
                      // the name of 251 bytes prevents.
                      return ArchiveBuilder()
                          .Member(kLong251, Content('a', 10))
                          .Gap(10)
                          .Member("b", Content('b', 10));
                    },
                    nullptr, false, ArchiveError::NameTooLong, 0, 0, nullptr},
        CleanupCase{"NameOf256BytesIsRefusedByIndexPlace",
                    [] {
                      // In block order the long name comes second, in the index it comes first.
                      // The expected entry 0 shows that the status names the index place even
                      // though the work is done on sorted blocks.
                      ArchiveBuilder b;
                      b.Gap(10);
                      BuiltEntry a = Put(b, "a", Content('a', 10));
                      BuiltEntry x = Put(b, kLong256, Content('b', 10));
                      return b.Entry(x).Entry(a);
                    },
                    nullptr, false, ArchiveError::NameTooLong, 0, 0, nullptr},
        CleanupCase{"LongNameInCompactArchiveNeedsNoRewrite",
                    [] { return ArchiveBuilder().Member(kLong251, Content('a', 10)); }, nullptr,
                    true, ArchiveError::None, 0, -1, nullptr}),
    [](const ::testing::TestParamInfo<CleanupCase>& info) { return info.param.label; });

TEST(Cleanup, FailsWithoutAnArchive) {
  Archive archive;
  // Starts at a value other than 0 to show that the result is set even when there is no archive to
  // work on.
  uint32_t reclaimed = 5;
  EXPECT_FALSE(archive.Cleanup(reclaimed));
  EXPECT_EQ(reclaimed, 0u);
  EXPECT_EQ(archive.status().error(), ArchiveError::NoArchive);
}

// The cut is not essential: the index is complete before it. The file then keeps its size and
// bytesReclaimed says so.
TEST(Cleanup, FailedCutStillSucceedsAndCountsWhatWasReclaimed) {
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  ArchiveBuilder input;
  input.Member("a", Content('a', 100)).Gap(1000).Member("b", Content('b', 100));
  ASSERT_TRUE(input.WriteTo(path));
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  uint32_t reclaimed = 7;
  {
    // The inner scope limits the injected failure to the cleanup; the file is closed and read back
    // without it.
    FaultInjector faults;
    faults.FailTruncate();
    EXPECT_TRUE(archive.Cleanup(reclaimed));
    // One attempt is made and its failure is not retried.
    EXPECT_EQ(faults.Truncates(), 1);
  }
  EXPECT_EQ(reclaimed, 0u);
  archive.CloseFile();
  std::string compact =
      ArchiveBuilder().Member("a", Content('a', 100)).Member("b", Content('b', 100)).Build();
  std::string after = ReadWholeFile(path);
  EXPECT_EQ(after.size(), input.Build().size());
  // Only the front part is compared. What lies behind the new terminator is left over from before
  // the cut and belongs to no member.
  EXPECT_TRUE(SameBytes(after.substr(0, compact.size()), compact));
}

// --- MoveBlock on its own ---

struct MoveCase {
  const char* label;
  uint32_t destination;
  uint32_t source;
  uint32_t length;
  bool succeeds;
};

class MoveBlockRule : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveBlockRule, RefusesUpwardMovesBeforeLookingAtTheLength) {
  const MoveCase& c = GetParam();
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  std::string before = ArchiveBuilder().Member("a", Content('a', 200)).Build();
  ASSERT_TRUE(WriteWholeFile(path, before));
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  FaultInjector faults;
  EXPECT_EQ(MoveBlock(FileOf(archive), c.destination, c.source, c.length, nullptr), c.succeeds);
  EXPECT_EQ(faults.Writes(), 0);
  EXPECT_EQ(faults.Reads(), 0);
  archive.CloseFile();
  EXPECT_EQ(ReadWholeFile(path), before);
}

// A destination equal to the source counts as not downward and is refused, so the rule is
// destination < source. The empty moves show that a length of 0 does not excuse a wrong direction.
INSTANTIATE_TEST_SUITE_P(Cases, MoveBlockRule,
                         ::testing::Values(MoveCase{"SamePlaceEmpty", 50, 50, 0, false},
                                           MoveCase{"UpwardEmpty", 60, 50, 0, false},
                                           MoveCase{"Upward", 60, 50, 10, false},
                                           MoveCase{"DownwardEmpty", 40, 50, 0, true}),
                         [](const ::testing::TestParamInfo<MoveCase>& info) {
                           return info.param.label;
                         });

// Source and destination overlap by far more than one copy block: the bytes arrive intact, in
// blocks of 64 KiB, each read once and written once.
TEST(MoveBlock, MovesOverlappingRangesInWholeBlocks) {
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  const uint32_t length = 150000;
  ArchiveBuilder builder;
  builder.Gap(1000).Member("big", Content('g', length));
  std::string before = builder.Build();
  ASSERT_TRUE(WriteWholeFile(path, before));
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  const uint32_t source = archive.headerSize() + 1000;
  {
    FaultInjector faults;
    EXPECT_TRUE(MoveBlock(FileOf(archive), archive.headerSize(), source, length, nullptr));
    EXPECT_EQ(faults.Reads(), 3);
    EXPECT_EQ(faults.Writes(), 3);
  }
  archive.CloseFile();
  std::string after = ReadWholeFile(path);
  std::string expected = before;
  expected.replace(source - 1000, length, Content('g', length));
  EXPECT_TRUE(SameBytes(after, expected));
}

// --- moves larger than one read ---

// A block larger than any single read, then thousands of small ones (more to one read than it
// gathers) with holes between some of them, an empty one and a last one behind a wide hole:
// every way of cleaning it (bare, in steps, through one copy of everything) leaves exactly the
// compacted archive.
ArchiveBuilder ManyBlocks(bool holes) {
  // The same calls without the holes give the expected result, so the two variants cannot drift
  // apart in names, contents or order.
  ArchiveBuilder b;
  if (holes) b.Gap(10);
  b.Member("big", Content('B', (5u << 20) + 3));
  for (int i = 0; i < 6000; ++i) {
    // The sizes run from 1 to 400 and repeat, and a hole of 5 to 11 bytes follows one member in
    // three. Runs of touching blocks thus alternate with holes, and the distance to move grows
    // along the file.
    b.Member("s/" + std::to_string(i), Content(static_cast<char>('a' + i % 26), 1 + i % 400));
    if (holes && i % 3 == 0) b.Gap(5 + i % 7);
  }
  b.Member("empty", "");
  if (holes) b.Gap(1000);
  return b.Member("last", Content('L', 70000));
}

TEST(CleanupOfManyBlocks, LeavesTheCompactedArchiveInEveryMode) {
  struct Way {
    const char* label;
    EditMode mode;
    uint32_t stepBytes;
  };
  // The members hold about 6.5 MB together. A step of 1 MiB is smaller than the first block alone,
  // while 1 GiB is larger than everything.
  const Way ways[] = {{"bare", EditMode::Bare, 0},
                      {"in steps", EditMode::Protected, 0},
                      {"in small steps", EditMode::Protected, 1u << 20},
                      {"through one copy", EditMode::Protected, 1u << 30}};
  const std::string expected = ManyBlocks(false).Build();
  for (const Way& way : ways) {
    SCOPED_TRACE(way.label);
    Scratch scratch;
    std::string path = scratch.Path("a.rfa");
    ASSERT_TRUE(WriteWholeFile(path, ManyBlocks(true).Build()));
    Archive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    // Has to be set on the open archive before Cleanup is called, which takes only the mode as an
    // argument.
    archive.cleanupStepBytes = way.stepBytes;
    uint32_t reclaimed = 0;
    EXPECT_TRUE(archive.Cleanup(reclaimed, way.mode)) << ArchiveErrorText(archive.status().error());
    archive.CloseFile();
    EXPECT_TRUE(SameBytes(ReadWholeFile(path), expected));
  }
}

// --- FindFirstGap and FindTrailingSlack on sorted blocks ---

TEST(FindFirstGap, ReportsTheFirstPlaceWhereABlockDoesNotFollowItsPredecessor) {
  struct Row {
    const char* label;
    std::vector<std::pair<uint32_t, uint32_t>> blocks;  // offset, size, sorted by offset
    uint32_t indexOffset;
    bool gap;
    uint32_t start;
    uint32_t entry;
    bool slack;
    uint32_t slackEnd;
  };
  const Row rows[] = {
      {"Contiguous", {{20, 5}, {25, 0}, {25, 10}}, 35, false, 0, 0, false, 0},
      {"SlackOnly", {{20, 5}, {25, 10}}, 50, false, 0, 0, true, 35},
      {"HoleAtFront", {{30, 5}, {35, 5}}, 40, true, 20, 0, false, 0},
      {"FirstInsideHeader", {{10, 5}, {35, 5}}, 40, true, 20, 0, false, 0},
      {"HoleBetween", {{20, 5}, {25, 5}, {40, 5}}, 60, true, 30, 2, true, 45},
      {"StartsBeforePredecessorEnds", {{20, 10}, {25, 10}}, 35, true, 30, 1, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Archive archive;
    FileOf(archive).headerSize = 20;
    FileOf(archive).header.indexOffset = row.indexOffset;
    std::vector<uint32_t> order, start, size;
    for (size_t i = 0; i < row.blocks.size(); ++i) {
      order.push_back(static_cast<uint32_t>(i));
      start.push_back(row.blocks[i].first);
      size.push_back(row.blocks[i].second);
    }
    const SortedBlocks sorted{RawIndex{}, order.data(), start.data(), size.data()};
    FileOf(archive).entryCount = static_cast<uint32_t>(order.size());
    uint32_t gapStart = 0;
    uint32_t entry = 0;
    EXPECT_EQ(FindFirstGap(FileOf(archive), sorted, gapStart, entry), row.gap);
    if (row.gap) {
      EXPECT_EQ(gapStart, row.start);
      EXPECT_EQ(entry, row.entry);
    }
    uint32_t slackEnd = 0;
    EXPECT_EQ(FindTrailingSlack(FileOf(archive), sorted, slackEnd), row.slack);
    if (row.slack) {
      EXPECT_EQ(slackEnd, row.slackEnd);
    }
  }
}

// --- errors part-way: the archive reads as before, or as after the moves ---

// Several moves: one into a hole without overlap, one of three copy blocks that overlaps its own
// source, an empty member, and one of a single block that overlaps its source.
ArchiveBuilder MovingFixture() {
  ArchiveBuilder b;
  // Offsets before and after: a 1018 to 18, dir/big 1368 to 318, c 151368 to 150318, z 151568 to
  // 150518, d 151578 to 150518. The index lists them in another order, so an index written before
  // or after the moves can be told apart by more than its offsets.
  b.Gap(1000);
  BuiltEntry a = Put(b, "a", Content('a', 300));
  b.Gap(50);
  BuiltEntry big = Put(b, "dir/big", Content('g', 150000));
  BuiltEntry c = Put(b, "c", Content('c', 200));
  BuiltEntry z = At("z", b.DataEnd(), 0);
  b.Gap(10);
  BuiltEntry d = Put(b, "d", Content('d', 5000));
  return b.Entry(d).Entry(a).Entry(big).Entry(z).Entry(c).Trailing("old tail");
}

ArchiveBuilder MovingFixtureCompacted() {
  ArchiveBuilder b;
  b.Member("a", Content('a', 300)).Member("dir/big", Content('g', 150000));
  b.Member("c", Content('c', 200));
  // DataEnd is read after c has been added, so z stands where d begins, as an empty block between
  // two others does.
  b.Entry(At("z", b.DataEnd(), 0));
  return b.Member("d", Content('d', 5000));
}

// Only the index moves down, onto part of where it stood.
ArchiveBuilder SlackFixture() {
  ArchiveBuilder b;
  // The data ends at 368 and the index stands at 378, so it moves by 10 bytes and overlaps its old
  // place. No member moves, which leaves the index as the one thing a fault can damage.
  BuiltEntry a = Put(b, "a", Content('a', 300));
  BuiltEntry x = Put(b, "b", Content('b', 50));
  return b.Gap(10).Entry(x).Entry(a).Trailing("t");
}

ArchiveBuilder SlackFixtureCompacted() {
  return ArchiveBuilder().Member("a", Content('a', 300)).Member("b", Content('b', 50));
}

enum class Fault {
  ReadFails,
  ReadShort,
  WriteShortOnce,
  WriteTinyOnce,
  WriteNothingOnce,
  DiskFullFrom,
  ShortThenDiskFull
};

struct FaultKind {
  const char* label;
  Fault fault;
  bool persistent;  // later writes fail too, so nothing can be put right
};

const FaultKind kFaults[] = {
    {"ReadFails", Fault::ReadFails, false},
    {"ReadShort", Fault::ReadShort, false},
    {"WriteShortOnce", Fault::WriteShortOnce, false},
    {"WriteTinyOnce", Fault::WriteTinyOnce, false},
    {"WriteNothingOnce", Fault::WriteNothingOnce, false},
    {"DiskFullFrom", Fault::DiskFullFrom, true},
    {"ShortThenDiskFull", Fault::ShortThenDiskFull, true},
};

// Sets up one fault at call k, counted from 0. The number after k is how many bytes that call
// still lets through; the last argument of ShortWriteAt says whether the writes after it fail as
// well.
void Arm(FaultInjector& faults, Fault fault, int k) {
  switch (fault) {
    case Fault::ReadFails: faults.ShortReadAt(k, 0); break;
    case Fault::ReadShort: faults.ShortReadAt(k, 3); break;
    // 3000 bytes reach past the distance that the overlapping blocks move down.
    case Fault::WriteShortOnce: faults.ShortWriteAt(k, 3000, false); break;
    // Seven bytes stay within the distance moved, so such a write stops before it reaches source
    // bytes of an overlapping block.
    case Fault::WriteTinyOnce: faults.ShortWriteAt(k, 7, false); break;
    case Fault::WriteNothingOnce: faults.ShortWriteAt(k, 0, false); break;
    case Fault::DiskFullFrom: faults.FailWritesFrom(k); break;
    case Fault::ShortThenDiskFull: faults.ShortWriteAt(k, 3000, true); break;
  }
}

void CollectProblem(const VerifyProblem&, void* count) { ++*static_cast<int*>(count); }

// Every member reads its own bytes, and the checks find nothing wrong.
void ExpectReadable(const std::string& path, const std::map<std::string, std::string>& members) {
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  ASSERT_EQ(archive.entryCount(), members.size());
  std::string bytes = ReadWholeFile(path);
  std::map<std::string, std::string> seen;
  EntryRecord entry;
  EntryWalk walk(archive);
  while (walk.Next(entry)) {
    ASSERT_LE(uint64_t(entry.dataOffset) + entry.storedSize, bytes.size()) << entry.name;
    seen[entry.name] = bytes.substr(entry.dataOffset, entry.storedSize);
  }
  EXPECT_EQ(seen.size(), members.size());
  for (const auto& member : members) {
    EXPECT_TRUE(seen[member.first] == member.second) << member.first << " reads other bytes";
  }
  uint32_t problems = 0;
  int counted = 0;
  EXPECT_TRUE(archive.Verify(CollectProblem, &counted, problems));
  EXPECT_EQ(problems, 0u);
  archive.CloseFile();
}

struct FaultFixture {
  const char* label;
  ArchiveBuilder (*input)();
  ArchiveBuilder (*compacted)();
};

class CleanupFaults : public ::testing::TestWithParam<FaultFixture> {};

// For every read and every write of the cleanup in turn: a cleanup that fails reclaims nothing
// and leaves an archive whose members read exactly as before (only a disk that takes no more
// writes may leave it inconsistent, and then says so); a later cleanup gives the same bytes as
// one that never failed.
TEST_P(CleanupFaults, EveryMemberStillReadsItsBytes) {
  const FaultFixture& fixture = GetParam();
  const std::string original = fixture.input().Build();
  const std::string compacted = fixture.compacted().Build();
  std::map<std::string, std::string> members;
  // Kept in a variable so that the builder lives as long as the loop over its entries.
  const ArchiveBuilder input = fixture.input();
  for (const BuiltEntry& e : input.Entries()) {
    // Cut from the built file at the entry's own offset, so the contents need not be listed a
    // second time. An empty member gives an empty string.
    members[e.name] = original.substr(e.dataOffset, e.storedSize);
  }

  for (const FaultKind& kind : kFaults) {
    bool reachedTheEnd = false;
    // k moves the fault one call further in each round, starting again from the original file. The
    // loop ends with the first round in which the cleanup made no call number k, so the number of
    // calls does not have to be known here.
    for (int k = 0; !reachedTheEnd; ++k) {
      SCOPED_TRACE(std::string(kind.label) + " at call " + std::to_string(k));
      // Stops the test if the end is not reached, instead of letting it run forever.
      ASSERT_LT(k, 100);
      Scratch scratch;
      std::string path = scratch.Path("a.rfa");
      ASSERT_TRUE(WriteWholeFile(path, original));
      Archive archive;
      ASSERT_TRUE(archive.Open(path.c_str()));
      uint32_t reclaimed = 1;
      bool cleaned;
      int writesMade;
      {
        FaultInjector faults;
        Arm(faults, kind.fault, k);
        cleaned = archive.Cleanup(reclaimed);
        writesMade = faults.Writes();
        bool isRead = kind.fault == Fault::ReadFails || kind.fault == Fault::ReadShort;
        // Calls are counted from 0, so a count of k or less means that call k was not made. With 5
        // reads, for example, k = 5 is the first round without a fault. The count is taken here
        // because the injector ends with this scope.
        reachedTheEnd = (isRead ? faults.Reads() : faults.Writes()) <= k;
      }
      archive.CloseFile();
      if (cleaned) {
        // The call was past the last one, or asked for fewer bytes than the fault lets through.
        EXPECT_TRUE(SameBytes(ReadWholeFile(path), compacted));
        continue;
      }
      EXPECT_EQ(reclaimed, 0u);
      if (archive.status().error() == ArchiveError::LeftInconsistent) {
        // After a single failure later writes work again, so the cleanup must be able to restore a
        // readable state. Only the two kinds that keep failing may end this way; the members are
        // then not checked.
        EXPECT_TRUE(kind.persistent) << "a single failure could not be put right";
        continue;
      }
      // A failure before the first write must leave the identical file. After a write, only what
      // the members read is compared, since blocks may already have moved.
      if (writesMade == 0) {
        EXPECT_EQ(ReadWholeFile(path), original);
      }
      ExpectReadable(path, members);

      Archive again;
      ASSERT_TRUE(again.Open(path.c_str()));
      // The value reclaimed is not checked here: the failed run may have changed the layout, so it
      // can differ from that of an undisturbed cleanup. The final bytes may not.
      EXPECT_TRUE(again.Cleanup(reclaimed));
      again.CloseFile();
      EXPECT_TRUE(SameBytes(ReadWholeFile(path), compacted));
    }
  }
}

// The first fixture puts faults into block moves as well as the index write, the second into the
// index write alone.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, CleanupFaults,
    ::testing::Values(FaultFixture{"SeveralMoves", MovingFixture, MovingFixtureCompacted},
                      FaultFixture{"IndexOnly", SlackFixture, SlackFixtureCompacted}),
    [](const ::testing::TestParamInfo<FaultFixture>& info) { return info.param.label; });

// A disk that takes no writes at all: the first move writes nothing, and the archive is left
// byte for byte as it was, with the write failure as the reason rather than damage.
TEST(CleanupFaults, FullDiskFromTheStartLeavesTheFileAsItWas) {
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  std::string original = MovingFixture().Build();
  ASSERT_TRUE(WriteWholeFile(path, original));
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  uint32_t reclaimed = 1;
  {
    FaultInjector faults;
    // Call 0 is the first write, so not a single byte of the cleanup reaches the file.
    faults.FailWritesFrom(0);
    EXPECT_FALSE(archive.Cleanup(reclaimed));
  }
  // Nothing was changed, so the status must not be LeftInconsistent. The archive error says which
  // step failed and the file error says why.
  EXPECT_EQ(archive.status().error(), ArchiveError::WriteFailed);
  EXPECT_EQ(archive.status().fileError(), FileError::DiskFull);
  archive.CloseFile();
  EXPECT_EQ(ReadWholeFile(path), original);
}

}  // namespace
