// Opening archives: the header rule, the count limit and what a failed Open leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/opened_archive.h"
#include "support/scratch.h"
#include "support/trace_capture.h"

namespace {

// One version text and what Open must make of it. The header size is the text plus a two-space
// separator plus 8 bytes of words, so "V" gives 1 + 2 + 8 = 11. A refused header reports size 0.
struct HeaderCase {
  const char* label;
  std::string version;
  bool opens;
  uint32_t headerSize;
};

class HeaderRule : public ::testing::TestWithParam<HeaderCase> {};

// The same case data drives both outcomes: a refused version must leave size, open state and count
// as if nothing had been opened, while an accepted one is also checked for its text and for where
// the data starts.
TEST_P(HeaderRule, FindsTheSeparator) {
  const HeaderCase& c = GetParam();
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  ASSERT_TRUE(ArchiveBuilder().Version(c.version).Member("x", "data").WriteTo(path));
  Archive archive;
  EXPECT_EQ(archive.Open(path.c_str()), c.opens);
  EXPECT_EQ(archive.headerSize(), c.headerSize);
  EXPECT_EQ(archive.IsOpen(), c.opens);
  EXPECT_EQ(archive.entryCount(), c.opens ? 1u : 0u);
  if (c.opens) {
    EXPECT_EQ(archive.header().versionLength, c.version.size());
    // Built with an explicit length because a version may contain a zero byte; a plain C string
    // comparison would end at the first byte of "\0X".
    EXPECT_EQ(std::string(archive.header().versionText, c.version.size()), c.version);
    EXPECT_EQ(archive.header().versionText[c.version.size()], '\0');
    EntryRecord record;
    // The lookup fills the record with the only member, whose data is therefore the first thing
    // after the header.
    ASSERT_NE(archive.FindFile("x", record), nullptr);
    EXPECT_EQ(record.dataOffset, c.headerSize);  // the data area begins right after the header
    archive.CloseFile();
  }
}

// The separator has to end within the first 128 bytes: 126 characters plus two spaces just fit,
// 127 do not. A pair of spaces at the very start counts as text, so "  ab" is a version of length
// 4 and a header of 4 + 2 + 8 = 14. The labels become test names, so they must be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(
    Versions, HeaderRule,
    ::testing::Values(HeaderCase{"OneByte", "V", true, 11},
                      HeaderCase{"LeadingSpace", " ", true, 11},
                      HeaderCase{"LeadingPairIsText", "  ab", true, 14},
                      HeaderCase{"Longest", std::string(126, 'v'), true, 136},
                      HeaderCase{"SingleSpacesBelongToText", "R F A 1", true, 17},
                      HeaderCase{"ZeroByteFirst", std::string("\0X", 2), true, 12},
                      HeaderCase{"TooLong", std::string(127, 'v'), false, 0}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return info.param.label; });

// A good archive is opened first so that there is state to lose: its count of 1 must not survive
// the refused Open.
TEST(Open, RefusesCountAboveLimitAndLeavesNoArchive) {
  Scratch scratch;
  std::string good = scratch.Path("good.rfa");
  std::string bad = scratch.Path("bad.rfa");
  ASSERT_TRUE(ArchiveBuilder().Member("x", "1").WriteTo(good));
  ASSERT_TRUE(ArchiveBuilder().Count(65536).WriteTo(bad));
  Archive archive;
  ASSERT_TRUE(archive.Open(good.c_str()));
  EXPECT_FALSE(archive.Open(bad.c_str()));
  EXPECT_FALSE(archive.IsOpen());
  EXPECT_EQ(archive.entryCount(), 0u);
  EXPECT_EQ(archive.status().error(), ArchiveError::TooManyEntries);
}

struct RawHeaderCase {
  const char* label;
  std::string bytes;  // the whole file
  // Tells the two ways of failing apart, since both end in the same NotArchive error.
  bool versionErrorTraced;
};

// ReadHeader gives up without the version trace when the file ends early, and with it when 128
// bytes hold no separator.
TEST(ReadHeader, FailsOnShortAndSeparatorlessFiles) {
  // The short files stop before a full header: "RFA  " with 7 bytes after it has 12 of the 13 it
  // needs. In the last two a pair does exist, but only from byte 128 on, just past the searched
  // range; the lone spaces in "a b c d " do not add up to a pair.
  const RawHeaderCase cases[] = {
      {"Empty", "", false},
      {"EndsBeforeSeparator", "RFA 1", false},
      {"EndsInsideSeparator", "RFA 1 ", false},
      {"LeadingPairOnly", "  ", false},
      {"EndsInsideWords", "RFA  " + std::string(7, '\0'), false},
      {"NoPairIn128Bytes", std::string(128, 'v') + "  " + std::string(12, '\0'), true},
      {"SpacedOut", std::string("a b c d ") + std::string(120, 'e') + "  " + std::string(8, '\0'),
       true},
  };
  for (const RawHeaderCase& c : cases) {
    Scratch scratch;
    std::string path = scratch.Path("a.rfa");
    ASSERT_TRUE(WriteWholeFile(path, c.bytes));
    Archive archive;
    // Set up before Open so that it catches the messages Open sends.
    TraceCapture trace;
    EXPECT_FALSE(archive.Open(path.c_str())) << c.label;
    EXPECT_EQ(archive.status().error(), ArchiveError::NotArchive) << c.label;
    EXPECT_EQ(trace.Saw("Version error\n"), c.versionErrorTraced) << c.label;
    // Expected in every case, after the version trace where there is one.
    EXPECT_TRUE(trace.Saw("Invalid rfa header\n")) << c.label;
    EXPECT_FALSE(archive.IsOpen()) << c.label;
    EXPECT_EQ(archive.headerSize(), 0u) << c.label;
    EXPECT_EQ(archive.header().versionText[0], '\0') << c.label << ": a failed header lingers";
  }
}

struct CountCase {
  const char* label;
  ArchiveBuilder builder;
  bool opens;
  // Separates a count that is too large from one that could not be read; the trace is the same for
  // both.
  ArchiveError reason;
};

TEST(Open, TakesCountsUpTo65535) {
  // "Limit" declares 65535 entries but holds none and still opens, so Open checks the count
  // without reading the entries. "CountCut" leaves 3 bytes of the 4-byte count.
  const CountCase cases[] = {
      {"Zero", ArchiveBuilder(), true, ArchiveError::None},
      {"Limit", ArchiveBuilder().Count(65535), true, ArchiveError::None},
      {"OneAbove", ArchiveBuilder().Count(65536), false, ArchiveError::TooManyEntries},
      {"AllOnes", ArchiveBuilder().Count(0xFFFFFFFFu), false, ArchiveError::TooManyEntries},
      {"IndexPastTheEnd", ArchiveBuilder().Member("x", "1").IndexOffset(4000), false,
       ArchiveError::CountUnreadable},
      {"IndexBeyond2To31", ArchiveBuilder().IndexOffset(0x80000000u), false,
       ArchiveError::CountUnreadable},
      {"CountCut", ArchiveBuilder().CutIndexAfter(3), false, ArchiveError::CountUnreadable},
  };
  for (const CountCase& c : cases) {
    Scratch scratch;
    std::string path = scratch.Path("a.rfa");
    ASSERT_TRUE(c.builder.WriteTo(path)) << c.label;
    Archive archive;
    TraceCapture trace;
    EXPECT_EQ(archive.Open(path.c_str()), c.opens) << c.label;
    EXPECT_EQ(archive.status().error(), c.reason) << c.label;
    EXPECT_EQ(archive.IsOpen(), c.opens) << c.label;
    EXPECT_EQ(trace.Saw("Too many files\n"), !c.opens) << c.label;
    if (!c.opens) {
      EXPECT_EQ(archive.entryCount(), 0u) << c.label;
      EXPECT_EQ(archive.headerSize(), 0u) << c.label;
    }
    if (archive.IsOpen()) archive.CloseFile();
  }
}

TEST(Open, TracesVersionAndCount) {
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  ASSERT_TRUE(ArchiveBuilder().Version("RFA 2").Member("a", "1").Member("b", "2").WriteTo(path));
  Archive archive;
  TraceCapture trace;
  ASSERT_TRUE(archive.Open(path.c_str()));
  // The whole list is compared, so an additional or reordered message fails the test too.
  EXPECT_EQ(trace.Messages(),
            (std::vector<std::string>{"Version is \"RFA 2\"\n", "Number of files: 2\n"}));
  trace.Clear();
  // This Open also closes the archive opened above, and the single message expected shows that
  // closing it traces nothing.
  EXPECT_FALSE(archive.Open(scratch.Path("missing.rfa").c_str()));
  EXPECT_EQ(trace.Messages(), (std::vector<std::string>{"Could not open file\n"}));
  EXPECT_EQ(archive.status().error(), ArchiveError::OpenFailed);
  EXPECT_EQ(archive.status().fileError(), FileError::NotFound);
}

struct NextOpenCase {
  const char* label;
  // Creates the second file where the case needs one and returns its path; a plain function
  // pointer is enough because the lambdas capture nothing.
  std::string (*next)(const Scratch& scratch);  // the path of the second Open
};

// Whatever the second Open meets, the archive that was open before is closed: afterwards it can
// be opened for writing by anyone.
TEST(Open, ClosesThePreviousArchiveInEveryCase) {
  const NextOpenCase cases[] = {
      {"Missing", [](const Scratch& s) { return s.Path("missing.rfa"); }},
      {"NotAnArchive",
       [](const Scratch& s) {
         WriteWholeFile(s.Path("text.txt"), "plain text, no separator");
         return s.Path("text.txt");
       }},
      {"TooManyEntries",
       [](const Scratch& s) {
         ArchiveBuilder().Count(65536).WriteTo(s.Path("big.rfa"));
         return s.Path("big.rfa");
       }},
      {"AnotherArchive",
       [](const Scratch& s) {
         ArchiveBuilder().Member("other", "2").WriteTo(s.Path("other.rfa"));
         return s.Path("other.rfa");
       }},
      {"TheSameArchive", [](const Scratch& s) { return s.Path("first.rfa"); }},
  };
  for (const NextOpenCase& c : cases) {
    Scratch scratch;
    std::string first = scratch.Path("first.rfa");
    ASSERT_TRUE(ArchiveBuilder().Member("x", "1").Member("y", "2").WriteTo(first));
    std::string second = c.next(scratch);
    Archive archive;
    ASSERT_TRUE(archive.Open(first.c_str())) << c.label;
    bool reopened = archive.Open(second.c_str());
    // When the same archive was opened again it is rightly held, so the write test would fail for
    // a good reason and is skipped.
    if (second != first) {
      // Opening for writing is refused while an Archive holds the file, so success here proves
      // that the old handle is gone.
      FileHandle writer = FileOpen(first.c_str(), kFileReadWrite, FileCreation::OpenExisting);
      EXPECT_NE(writer, kNoFile) << c.label << ": the first archive is still held";
      if (writer != kNoFile) FileClose(writer);
    }
    if (!reopened) {
      EXPECT_FALSE(archive.IsOpen()) << c.label;
      EXPECT_EQ(archive.entryCount(), 0u) << c.label;
    } else {
      // The first archive has two members and the other one has one, so the count shows which of
      // them is open now.
      EXPECT_EQ(archive.entryCount(), second == first ? 2u : 1u) << c.label;
      archive.CloseFile();
    }
  }
}

// While an archive is open, others may read it, but nobody may open it for writing, and it
// cannot be taken as a read-only source by this program either.
TEST(Open, TheOpenArchiveIsSharedForReadingOnly) {
  OpenedArchive fixture(ArchiveBuilder().Member("x", "1"));
  ASSERT_TRUE(fixture.opened);
  const char* path = fixture.path.c_str();
  EXPECT_EQ(FileOpen(path, kFileReadWrite, FileCreation::OpenExisting), kNoFile);
  // Read straight after the refused call, before another file call can replace the error.
  EXPECT_EQ(FileLastError(), FileError::InUse);
  EXPECT_EQ(FileOpen(path, kFileRead, FileCreation::OpenExisting), kNoFile);
  // CreateAlways would empty the file if it got through; the comparison of the bytes at the end
  // shows that it did not.
  EXPECT_EQ(FileOpen(path, kFileWrite, FileCreation::CreateAlways), kNoFile);
  // The refusal also holds between two Archive objects of one process, not just between programs.
  Archive second;
  EXPECT_FALSE(second.Open(path));
  EXPECT_EQ(second.status().error(), ArchiveError::OpenFailed);
  EXPECT_EQ(second.status().fileError(), FileError::InUse);
  EXPECT_EQ(ReadWholeFile(fixture.path), ArchiveBuilder().Member("x", "1").Build())
      << "others can still read it, and nothing was changed";
}

}  // namespace
