// The progress reports of the copy loops: what extraction, insert and cleanup tell a listener as
// their bytes move, and that listening changes nothing they do, on success or failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "pellmor/create.h"
#include "support/archive_builder.h"
#include "support/fault_injector.h"
#include "support/opened_archive.h"
#include "support/trace_capture.h"

namespace {

struct Report {
  uint64_t done;
  uint64_t total;
};

void Record(void* context, uint64_t done, uint64_t total) {
  static_cast<std::vector<Report>*>(context)->push_back({done, total});
}

// --- fixtures ---

template <uint32_t Size>
ArchiveBuilder OneMember() {
  return ArchiveBuilder().Member("m", Content('m', Size)).Member("z", "tail");
}

// The first member starts after a hole, so both move; the new index lands on bytes the archive
// reads, so a crash-safe cleanup copies them aside first.
ArchiveBuilder FrontHole() {
  return ArchiveBuilder()
      .Gap(1000)
      .Member("a", Content('a', 100000))
      .Member("b", Content('b', 150000));
}

// A hole wide enough for both moving blocks, of 100,000 and 120,000 bytes, and the new index:
// they move straight into it.
ArchiveBuilder LargeBlocksMoveIntoAHole() {
  return ArchiveBuilder()
      .Member("a", Content('a', 100))
      .Gap(400000)
      .Member("b", Content('b', 100000))
      .Member("c", Content('c', 120000));
}

// Slack before the index only: the index moves down, no member data does.
ArchiveBuilder TrailingSlack() {
  return ArchiveBuilder().Member("a", Content('a', 70000)).Gap(5000);
}

// --- operations ---

constexpr uint32_t kSourceSize = 200000;

struct Outcome {
  bool result = false;
  ArchiveError error = ArchiveError::None;
  FileError fileError = FileError::None;
  uint32_t errorEntry = 0;
  uint32_t reclaimed = 0;
  std::string archiveBytes;
  std::string outputBytes;
  std::vector<std::string> traces;
};

using Operation = bool (*)(OpenedArchive& opened, uint32_t& reclaimed, EditMode mode);

std::string OutputPath(OpenedArchive& opened) { return opened.scratch.Path("out"); }
std::string SourcePath(OpenedArchive& opened) { return opened.scratch.Path("source"); }

bool Extract(OpenedArchive& opened, uint32_t&, EditMode) {
  return opened.archive.ExtractFile(OutputPath(opened).c_str(), "m");
}
bool InsertNew(OpenedArchive& opened, uint32_t&, EditMode mode) {
  return opened.archive.InsertFile("new", SourcePath(opened).c_str(), mode);
}
bool InsertReplacing(OpenedArchive& opened, uint32_t&, EditMode mode) {
  return opened.archive.InsertFile("m", SourcePath(opened).c_str(), mode);
}
bool CleanUp(OpenedArchive& opened, uint32_t& reclaimed, EditMode mode) {
  return opened.archive.Cleanup(reclaimed, mode);
}
// A new archive at the output path, of the source alone: its whole data read in one block.
bool Create(OpenedArchive& opened, uint32_t&, EditMode) {
  ArchiveCreation made(opened.archive);
  ArchiveHeader header = {};
  CopyBytes(header.versionText, "RFA Test", 9);
  header.versionLength = 8;
  return made.Begin(OutputPath(opened).c_str(), header, false) && made.Plan(1, 6, kSourceSize) &&
         made.Add("source", 6, SourcePath(opened).c_str(), kSourceSize) && made.Commit();
}

struct ProgressCase {
  const char* label;
  ArchiveBuilder (*fixture)();
  Operation operation;
  bool crashSafe;
  void (*arm)(FaultInjector& faults);  // nullptr: no fault
  bool succeeds;
  uint64_t total;     // the total every report names; 0: no report at all
  size_t maxReports;  // the 64 KiB blocks that the operation copies
};
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.label; }

// Runs the case on a fresh copy of its fixture, with the reports recorded into `reports` or,
// for nullptr, with no listener installed.
Outcome RunCase(const ProgressCase& c, std::vector<Report>* reports) {
  Outcome outcome;
  OpenedArchive opened(c.fixture());
  EXPECT_TRUE(opened.opened);
  EXPECT_TRUE(WriteWholeFile(SourcePath(opened), Content('s', kSourceSize)));
  if (reports != nullptr) opened.archive.progress().SetReport(Record, reports);
  {
    TraceCapture trace;
    std::unique_ptr<FaultInjector> faults;
    if (c.arm != nullptr) {
      faults.reset(new FaultInjector);
      c.arm(*faults);
    }
    outcome.result =
        c.operation(opened, outcome.reclaimed, c.crashSafe ? EditMode::Protected : EditMode::Bare);
    outcome.traces = trace.Messages();
  }
  outcome.error = opened.archive.status().error();
  outcome.fileError = opened.archive.status().fileError();
  outcome.errorEntry = opened.archive.status().entry();
  opened.archive.CloseFile();
  outcome.archiveBytes = opened.Bytes();
  if (FileExists(OutputPath(opened))) outcome.outputBytes = ReadWholeFile(OutputPath(opened));
  return outcome;
}

class CopyProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(CopyProgress, ReportsEveryBlockUpToTheTotal) {
  const ProgressCase& c = GetParam();
  std::vector<Report> reports;
  Outcome outcome = RunCase(c, &reports);
  ASSERT_EQ(outcome.result, c.succeeds) << ArchiveErrorText(outcome.error);

  if (c.succeeds && c.total == 0) {
    EXPECT_TRUE(reports.empty());
  }
  if (c.succeeds && c.total != 0) {
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().done, c.total);
  }
  EXPECT_LE(reports.size(), c.maxReports);
  uint64_t before = 0;
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].total, c.total) << "report " << i;
    EXPECT_GT(reports[i].done, before) << "report " << i;
    EXPECT_LE(reports[i].done - before, 65536u) << "report " << i;
    EXPECT_LE(reports[i].done, reports[i].total) << "report " << i;
    before = reports[i].done;
  }
  if (!c.succeeds && !reports.empty()) {
    EXPECT_LT(reports.back().done, c.total);
  }
}

TEST_P(CopyProgress, ChangesNothingTheOperationDoes) {
  const ProgressCase& c = GetParam();
  std::vector<Report> reports;
  Outcome heard = RunCase(c, &reports);
  Outcome quiet = RunCase(c, nullptr);
  EXPECT_EQ(heard.result, quiet.result);
  EXPECT_EQ(heard.error, quiet.error);
  EXPECT_EQ(heard.fileError, quiet.fileError);
  EXPECT_EQ(heard.errorEntry, quiet.errorEntry);
  EXPECT_EQ(heard.reclaimed, quiet.reclaimed);
  EXPECT_TRUE(heard.archiveBytes == quiet.archiveBytes) << "the archive files differ";
  EXPECT_TRUE(heard.outputBytes == quiet.outputBytes) << "the extracted files differ";
  EXPECT_EQ(heard.traces, quiet.traces);
}

// Block counts: 300000 bytes take five blocks, 200000 four, 150000 three, 120000 and 100000 two.
INSTANTIATE_TEST_SUITE_P(
    Extract, CopyProgress,
    ::testing::Values(
        ProgressCase{"Empty", OneMember<0>, Extract, true, nullptr, true, 0, 0},
        ProgressCase{"OneByte", OneMember<1>, Extract, true, nullptr, true, 1, 1},
        ProgressCase{"JustUnderABlock", OneMember<65535>, Extract, true, nullptr, true, 65535, 1},
        ProgressCase{"OneBlock", OneMember<65536>, Extract, true, nullptr, true, 65536, 1},
        ProgressCase{"JustOverABlock", OneMember<65537>, Extract, true, nullptr, true, 65537, 2},
        ProgressCase{"FiveBlocks", OneMember<300000>, Extract, true, nullptr, true, 300000, 5},
        // A large member goes in blocks of kLargeCopyBlockSize, told in 64 KiB steps.
        ProgressCase{"DiskFullAtTheThirdBlock", OneMember<2 * kLargeCopyBlockSize + 300000>,
                     Extract, true, [](FaultInjector& f) { f.FailWritesFrom(2); }, false,
                     2 * kLargeCopyBlockSize + 300000, 2 * kLargeCopyBlockSize / 65536}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return info.param.label; });

INSTANTIATE_TEST_SUITE_P(
    Insert, CopyProgress,
    ::testing::Values(
        ProgressCase{"New", OneMember<100>, InsertNew, true, nullptr, true, kSourceSize, 4},
        ProgressCase{"Replacing", OneMember<100>, InsertReplacing, true, nullptr, true, kSourceSize,
                     4},
        ProgressCase{"Bare", OneMember<100>, InsertNew, false, nullptr, true, kSourceSize, 4},
        ProgressCase{"DiskFullInTheData", OneMember<100>, InsertNew, true,
                     [](FaultInjector& f) { f.ShortWriteAt(1, 100); }, false, kSourceSize, 1}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return info.param.label; });

// A protected cleanup copies each moving block twice (aside, then down), so its total is twice
// the bytes that move.
INSTANTIATE_TEST_SUITE_P(
    Cleanup, CopyProgress,
    ::testing::Values(
        ProgressCase{"Protected", FrontHole, CleanUp, true, nullptr, true, 500000, 10},
        ProgressCase{"Direct", LargeBlocksMoveIntoAHole, CleanUp, true, nullptr, true, 220000, 4},
        ProgressCase{"Bare", FrontHole, CleanUp, false, nullptr, true, 250000, 5},
        ProgressCase{"OnlyTheIndexMoves", TrailingSlack, CleanUp, true, nullptr, true, 0, 0},
        ProgressCase{"NothingToDo", OneMember<70000>, CleanUp, true, nullptr, true, 0, 0},
        // The fourth write is the move: the copies, the index naming them and the header go
        // before it.
        ProgressCase{"ProtectedDiskFullWhileMoving", FrontHole, CleanUp, true,
                     [](FaultInjector& f) { f.FailWritesFrom(3); }, false, 500000, 10},
        // The interrupted move overwrote the front of its own source and is finished on the way
        // out; those bytes count too, and the reports still end below the total.
        ProgressCase{"BareShortWriteMidMove", FrontHole, CleanUp, false,
                     [](FaultInjector& f) { f.ShortWriteAt(1, 4000, false); }, false, 250000, 5}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return info.param.label; });

// rfa create reads up to 1 MiB of a source at once; the report still hears of 64 KiB steps.
INSTANTIATE_TEST_SUITE_P(Create, CopyProgress,
                         ::testing::Values(ProgressCase{"OneSource", OneMember<100>, Create, true,
                                                        nullptr, true, kSourceSize, 4}),
                         [](const ::testing::TestParamInfo<ProgressCase>& info) {
                           return info.param.label;
                         });

// The meter on its own: units inside a unit belong to it, and a unit begun afterwards starts
// afresh.
TEST(ProgressMeter, NestedUnitsCountTowardsTheOuterTotal) {
  std::vector<Report> reports;
  ProgressMeter meter;
  meter.SetReport(Record, &reports);
  {
    ProgressUnit outer(meter, 300);
    {
      ProgressUnit inner(meter, 100);
      meter.Advance(100);
    }
    {
      ProgressUnit inner(meter, 200);
      meter.Advance(150);
      meter.Advance(50);
    }
    meter.Advance(10);  // past the total: nothing grows, nothing is said
  }
  {
    ProgressUnit next(meter, 40);
    meter.Advance(40);
  }
  meter.Advance(0);
  std::vector<std::pair<uint64_t, uint64_t>> heard;
  for (const Report& r : reports) heard.emplace_back(r.done, r.total);
  std::vector<std::pair<uint64_t, uint64_t>> expected = {
      {100, 300}, {250, 300}, {300, 300}, {40, 40}};
  EXPECT_EQ(heard, expected);
}

}  // namespace
