// rfa cleanup and rfa verify as a user runs them: output, exit status and the problem lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

// Cleanup has to count precisely the bytes that no header, block or index covers, and succeed even
// when there are none. The loop checks only the report; the run after it checks the file itself.
TEST(RfaCleanup, ReportsReclaimedBytesAndCompacts) {
  struct Row {
    const char* label;
    ArchiveBuilder input;
    const char* out;
  };
  const Row rows[] = {
      {"Hole", ArchiveBuilder().Member("a", "12345").Gap(1000).Member("b/c", "678"),
       "reclaimed: 1000\n"},
      {"Compact", ArchiveBuilder().Member("a", "12345").Member("b/c", "678"), "reclaimed: 0\n"},
      {"NoEntries", ArchiveBuilder(), "reclaimed: 0\n"},
      // What lies after the index belongs to nothing (cleanup_limits_test.cpp).
      {"NoEntriesBytesAfter", ArchiveBuilder().Trailing("zz"), "reclaimed: 2\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Scratch scratch;
    ASSERT_TRUE(row.input.WriteTo(scratch.Path("a.rfa")));
    // The archive is given by its bare name and rfa runs inside the scratch directory, so messages
    // name it a.rfa wherever that directory lies.
    RunResult result = RunRfa({"cleanup", "a.rfa"}, scratch.Dir());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, "");
  }
  // The directory of each row went away with its loop pass, so the Hole row is built again here.
  Scratch scratch;
  ASSERT_TRUE(rows[0].input.WriteTo(scratch.Path("a.rfa")));
  ASSERT_EQ(RunRfa({"cleanup", "a.rfa"}, scratch.Dir()).status, 0);
  // Equality with an archive built without the gap shows more than a shorter file: the offsets
  // stored in header and index must have followed the moved bytes.
  EXPECT_EQ(ReadWholeFile(scratch.Path("a.rfa")),
            ArchiveBuilder().Member("a", "12345").Member("b/c", "678").Build());
}

TEST(RfaCleanup, FailuresGiveTheReasonAndStatusOne) {
  struct Row {
    const char* label;
    ArchiveBuilder input;
    const char* errBeginning;
  };
  ArchiveBuilder overlapping;
  // With the 18-byte header, a and b both claim bytes 18 to 23. The gap leaves 4 bytes to reclaim,
  // so cleanup has work to do and must still refuse.
  overlapping.Member("a", "123456").Entry(At("b", 18, 6)).Gap(4);
  const Row rows[] = {
      {"DamagedLayout", overlapping, "rfa: a.rfa: damaged archive layout\n"},
      {"NameTooLong", ArchiveBuilder().Gap(3).Member(std::string(251, 'n'), "x"),
       "rfa: a.rfa: name longer than 250 bytes\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Scratch scratch;
    std::string before = row.input.Build();
    ASSERT_TRUE(WriteWholeFile(scratch.Path("a.rfa"), before));
    RunResult result = RunRfa({"cleanup", "a.rfa"}, scratch.Dir());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, row.errBeginning);
    // A refusal must come before the first write: the file stays byte for byte as it was.
    EXPECT_EQ(ReadWholeFile(scratch.Path("a.rfa")), before);
  }
  Scratch scratch;
  RunResult missing = RunRfa({"cleanup", "none.rfa"}, scratch.Dir());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("rfa: none.rfa: cannot open archive", 0), 0u) << missing.err;
  EXPECT_EQ(RunRfa({"cleanup"}, scratch.Dir()).status, 2);
  // Neither file exists in this directory, so status 2 instead of 1 shows that the argument count
  // is judged before an archive is opened.
  EXPECT_EQ(RunRfa({"cleanup", "a.rfa", "b.rfa"}, scratch.Dir()).status, 2);
}

TEST(RfaVerify, SoundArchiveIsOk) {
  Scratch scratch;
  ASSERT_TRUE(ArchiveBuilder().Member("a", "1").Member("b/c", "22").WriteTo(scratch.Path("a.rfa")));
  // t is the alias of verify and must give the same output.
  for (const char* command : {"verify", "t"}) {
    RunResult result = RunRfa({command, "a.rfa"}, scratch.Dir());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "a.rfa: ok, 2 entries\n");
    EXPECT_EQ(result.err, "");
  }
}

// Verify does not stop at the first problem. Lines about single entries come first in index order,
// then those that compare entries, which is why entry 3 precedes entry 2 in the Names row.
TEST(RfaVerify, OneLinePerProblem) {
  struct Row {
    const char* label;
    ArchiveBuilder input;
    std::string err;
  };
  ArchiveBuilder overlap;
  // The gap moves the index to 168. Without it the index would stand at 118, and a/b, which ends
  // at 150, would also be reported as running past it.
  overlap.Member("a/c", std::string(100, 'x')).Gap(50);
  overlap.Entry(At("a/b", 100, 50));
  ArchiveBuilder bounds;
  bounds.Member("ok", "12345").Entry(At("early", 4, 2)).Entry(At("late", 20, 10));
  // 21 + 4294967295 is 4294967316, which wraps to 20 in 32 bits and would seem to end before the
  // index at 23. The sum therefore needs a wider type.
  bounds.Entry(At("huge", 21, 0xFFFFFFFFu));
  ArchiveBuilder names;
  names.Member("x", "1").Member("q\"\\\n", "2").Member("x", "3").Member(std::string(251, 'n'), "4");
  BuiltEntry unreadable = At("u", 18, 0);
  // The index claims 300 bytes for a one-byte name, so nothing from this entry on can be located.
  unreadable.nameLengthOverride = 300;
  ArchiveBuilder cut;
  cut.Member("a", "1").Entry(unreadable);
  const Row rows[] = {
      {"Overlap", overlap,
       "rfa: a.rfa: entry 1 \"a/b\": block 100+50 overlaps entry 0 \"a/c\" block 18+100\n"},
      {"Bounds", bounds,
       "rfa: a.rfa: entry 1 \"early\": block 4+2 starts inside the header (18 bytes)\n"
       "rfa: a.rfa: entry 2 \"late\": block 20+10 runs past the index at 23\n"
       "rfa: a.rfa: entry 3 \"huge\": block 21+4294967295 ends beyond the 4 GiB limit of "
       "positions\n"
       "rfa: a.rfa: entry 2 \"late\": block 20+10 overlaps entry 0 \"ok\" block 18+5\n"
       "rfa: a.rfa: entry 3 \"huge\": block 21+4294967295 overlaps entry 2 \"late\" block 20+10\n"},
      {"Names", names,
       "rfa: a.rfa: entry 3 \"" + std::string(251, 'n') +
           "\": name of 251 bytes cannot be written back (at most 250)\n"
           "rfa: a.rfa: entry 2 \"x\": same name as entry 0\n"},
      {"Unreadable", cut, "rfa: a.rfa: entry 1: unreadable, and so is every entry after it\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Scratch scratch;
    std::string before = row.input.Build();
    ASSERT_TRUE(WriteWholeFile(scratch.Path("a.rfa"), before));
    RunResult result = RunRfa({"verify", "a.rfa"}, scratch.Dir());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(ReadWholeFile(scratch.Path("a.rfa")), before);
  }
}

// Names are bytes; quotes, backslashes and control bytes are escaped so each problem stays on
// one line.
TEST(RfaVerify, EscapesNamesInProblemLines) {
  Scratch scratch;
  ArchiveBuilder b;
  // An odd name alone is no problem, as entry 1 of the Names row shows; the duplicate is there to
  // force a line that quotes it.
  b.Member("q\"\\\n", "2").Member("q\"\\\n", "3");
  ASSERT_TRUE(b.WriteTo(scratch.Path("a.rfa")));
  RunResult result = RunRfa({"verify", "a.rfa"}, scratch.Dir());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: a.rfa: entry 1 \"q\\\"\\\\\\x0a\": same name as entry 0\n");
}

TEST(RfaVerify, ArchiveThatDoesNotOpen) {
  Scratch scratch;
  ASSERT_TRUE(WriteWholeFile(scratch.Path("a.rfa"), "no separator here"));
  RunResult result = RunRfa({"verify", "a.rfa"}, scratch.Dir());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: a.rfa: not an archive\n");
  EXPECT_EQ(RunRfa({"verify"}, scratch.Dir()).status, 2);
}

}  // namespace
