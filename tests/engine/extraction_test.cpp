// The extraction writer as its two faces use it: the whole archive in one call (ExtractAll) and
// an extraction planned whole, then written by one thread or several (Extraction): what is
// refused, what lands on disk, and the outcome of each output.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "engine/file_system.h"
#include "support/archive_builder.h"
#include "support/opened_archive.h"
#include "support/scratch.h"
#include "support/trace_capture.h"

namespace {

struct WholeCase {
  const char* label;
  ArchiveBuilder builder;
  bool succeeds;
  ArchiveError error;                 // the status afterwards: the first failure's
  std::set<std::string> extracted;    // below the destination
  std::vector<std::string> failures;  // traced, in index order
};

std::vector<std::string> Failures(const std::vector<std::string>& traces) {
  std::vector<std::string> failed;
  for (const std::string& message : traces) {
    if (message.rfind("Could not extract ", 0) == 0) failed.push_back(message);
  }
  return failed;
}

TEST(ExtractAll, WritesEveryMemberItCanAndReportsTheFirstFailure) {
  const WholeCase cases[] = {
      {"Every member",
       ArchiveBuilder().Member("a/x", "1").Member("b", "2"),
       true,
       ArchiveError::None,
       {"a/", "a/x", "b"},
       {}},
      {"No member", ArchiveBuilder(), true, ArchiveError::None, {}, {}},
      {"An unsafe name and a name twice among good ones",
       ArchiveBuilder().Member("a", "1").Member("../up", "2").Member("a", "3").Member("c/d", "4"),
       false,
       ArchiveError::UnsafeName,
       {"a", "c/", "c/d"},
       {"Could not extract \"../up\"\n", "Could not extract \"a\"\n"}},
      {"A name twice first",
       ArchiveBuilder().Member("a", "1").Member("a", "2").Member("b/", "3"),
       false,
       ArchiveError::Collision,
       {"a"},
       {"Could not extract \"a\"\n", "Could not extract \"b/\"\n"}},
      {"An unreadable entry after good ones",
       ArchiveBuilder().Member("a", "1").Member("b", "2").Count(3),
       false,
       ArchiveError::IndexUnreadable,
       {"a", "b"},
       {}},
  };
  for (const WholeCase& c : cases) {
    OpenedArchive opened(c.builder);
    ASSERT_TRUE(opened.opened) << c.label;
    std::string destination = opened.scratch.Path("out/");
    ASSERT_TRUE(MakeDirectory(destination.c_str())) << c.label;
    TraceCapture trace;
    EXPECT_EQ(opened.archive.ExtractAll(destination.c_str()), c.succeeds) << c.label;
    EXPECT_EQ(opened.archive.status().error(), c.error) << c.label;
    EXPECT_EQ(ListTree(destination), c.extracted) << c.label;
    EXPECT_EQ(Failures(trace.Messages()), c.failures) << c.label;
  }
}

// --- Extraction: planned, then written ---

struct Written {
  std::vector<ArchiveError> outcomes;
  std::vector<FileError> reasons;
};

void Heard(void* context, size_t index, const Status& outcome) {
  Written& written = *static_cast<Written*>(context);
  EXPECT_EQ(index, written.outcomes.size());  // in order, each once
  written.outcomes.push_back(outcome.error());
  written.reasons.push_back(outcome.fileError());
}

ArchiveBuilder PlannedFixture() {
  return ArchiveBuilder()
      .Member("a/one", "1")
      .Member("a/two", "22")
      .Member("b", "333")
      .Member("a/one", "4444")
      .Member("c/../x", "5");
}

struct PlanStep {
  const char* relative;
  const char* name;
  ArchiveError planned;
  uint32_t size;
  const char* earlier;  // after a Collision
};

TEST(Extraction, PlansEveryOutputBeforeWritingAndWritesAlikeWithAnyNumberOfWorkers) {
  const std::string tooLong(kDiskPathCapacity, 'n');
  const PlanStep steps[] = {
      {"a/one", "a/one", ArchiveError::None, 1, nullptr},
      {"two", "a/two", ArchiveError::None, 2, nullptr},
      {"none", "no/such", ArchiveError::NotFound, 0, nullptr},
      {"c/../x", "c/../x", ArchiveError::UnsafeName, 1, nullptr},
      {"two", "b", ArchiveError::Collision, 3, "a/two"},
      {"a", "b", ArchiveError::Collision, 3, "a/one"},  // a file where a directory is
      {tooLong.c_str(), "b", ArchiveError::PathTooLong, 3, nullptr},
      {"deep/b", "b", ArchiveError::None, 3, nullptr},
      {"c/renamed", "a/one", ArchiveError::None, 1, nullptr},  // a file name of its own
  };
  for (unsigned workers : {1u, 4u}) {
    OpenedArchive opened(PlannedFixture());
    ASSERT_TRUE(opened.opened);
    std::string destination = opened.scratch.Path("out");  // no separator: one is added
    ASSERT_TRUE(MakeDirectory(destination.c_str()));
    ExtractionOptions options;
    options.workers = workers;
    Extraction extraction(opened.archive, options);
    ASSERT_TRUE(extraction.SetDestination(destination.c_str()));
    for (const PlanStep& step : steps) {
      uint32_t size = 99;
      Status planned = extraction.Plan(step.relative, step.name, size);
      EXPECT_EQ(planned.error(), step.planned) << step.name << " with " << workers;
      EXPECT_EQ(size, step.size) << step.name;
      if (step.earlier != nullptr) {
        EXPECT_STREQ(extraction.EarlierName(), step.earlier) << step.name;
      }
    }
    EXPECT_EQ(ListTree(destination), std::set<std::string>{}) << "nothing before Write";
    Written written;
    extraction.Write(Heard, &written);
    EXPECT_EQ(written.outcomes, std::vector<ArchiveError>(4, ArchiveError::None)) << workers;
    EXPECT_EQ(ListTree(destination),
              (std::set<std::string>{"a/", "a/one", "two", "deep/", "deep/b", "c/", "c/renamed"}));
    EXPECT_EQ(ReadWholeFile(opened.scratch.Path("out/a/one")), "1");
    EXPECT_EQ(ReadWholeFile(opened.scratch.Path("out/two")), "22");
    EXPECT_EQ(ReadWholeFile(opened.scratch.Path("out/deep/b")), "333");
    EXPECT_EQ(ReadWholeFile(opened.scratch.Path("out/c/renamed")), "1");
    // The names are read again for reports, not kept: an output's own file name or not.
    const char* const names[] = {"a/one", "a/two", "b", "a/one"};
    for (size_t i = 0; i < 4; ++i) {
      const char* name = extraction.PlannedName(i);
      ASSERT_NE(name, nullptr) << i;
      EXPECT_STREQ(name, names[i]) << i;
    }
    EXPECT_EQ(extraction.PlannedName(4), nullptr);
  }
}

// Counts the directories opened (and made) below it, from any thread.
class DirectoryOpens : public FileSystemWrapper {
 public:
  DirectoryHandle directoryOpen(DirectoryHandle parent, const char* name, bool create) override {
    ++opens;
    return FileSystemWrapper::directoryOpen(parent, name, create);
  }
  std::atomic<int> opens{0};
};

// Outputs whose directories take turns in the plan (an index in no folder's order) are written
// directory by directory: each level is made once and a writer enters a directory once for a run
// of its outputs, instead of leaving and entering it again for every output.
TEST(Extraction, EntersEachDirectoryOnceForARunOfItsOutputsWhateverThePlansOrder) {
  constexpr int kDirectories = 4;
  constexpr int kFiles = 40;
  ArchiveBuilder builder;
  for (int f = 0; f < kFiles; ++f) {
    for (int d = 0; d < kDirectories; ++d) {
      std::string name = "x" + std::to_string(d) + "/y/f" + std::to_string(f);
      builder.Member(name, name);
    }
  }
  for (unsigned workers : {1u, 3u}) {
    OpenedArchive opened(builder);
    ASSERT_TRUE(opened.opened);
    std::string destination = opened.scratch.Path("out/");
    ASSERT_TRUE(MakeDirectory(destination.c_str()));
    ExtractionOptions options;
    options.workers = workers;
    Extraction extraction(opened.archive, options);
    ASSERT_TRUE(extraction.SetDestination(destination.c_str()));
    for (int f = 0; f < kFiles; ++f) {
      for (int d = 0; d < kDirectories; ++d) {
        std::string name = "x" + std::to_string(d) + "/y/f" + std::to_string(f);
        uint32_t size;
        ASSERT_TRUE(extraction.Plan(name.c_str(), name.c_str(), size).ok()) << name;
      }
    }
    Written written;
    {
      DirectoryOpens counted;
      extraction.Write(Heard, &written);
      // Two levels for each of the outputs' directories, and a few for each writer's runs.
      EXPECT_LT(counted.opens.load(), kDirectories * kFiles / 4) << workers;
    }
    EXPECT_EQ(written.outcomes,
              std::vector<ArchiveError>(kDirectories * kFiles, ArchiveError::None));
    for (int d = 0; d < kDirectories; ++d) {
      std::string name = "x" + std::to_string(d) + "/y/f" + std::to_string(kFiles - 1);
      EXPECT_EQ(ReadWholeFile(destination + name), name);
    }
  }
}

// An extraction of the archive below out/, where out/b holds "old".
struct OverAnOldFile {
  OverAnOldFile(const ArchiveBuilder& builder, bool keepExisting, unsigned workers)
      : opened(builder),
        destination(opened.scratch.Path("out/")),
        extraction(opened.archive, ExtractionOptions{keepExisting, workers}) {
    ready = opened.opened && MakeDirectory(destination.c_str()) &&
            WriteWholeFile(opened.scratch.Path("out/b"), "old") &&
            extraction.SetDestination(destination.c_str());
  }
  std::string Content(const char* relative) const { return ReadWholeFile(destination + relative); }

  OpenedArchive opened;
  std::string destination;
  Extraction extraction;
  bool ready = false;
};

TEST(Extraction, KeepsOrReplacesWhatLiesAtAnOutput) {
  for (bool keep : {false, true}) {
    for (unsigned workers : {1u, 3u}) {
      OverAnOldFile over(PlannedFixture(), keep, workers);
      ASSERT_TRUE(over.ready);
      Extraction& extraction = over.extraction;
      const std::string& destination = over.destination;
      uint32_t size = 0;
      ASSERT_TRUE(extraction.Plan("b", "b", size).ok());
      ASSERT_TRUE(extraction.Plan("two", "a/two", size).ok());
      Written written;
      extraction.Write(Heard, &written);
      std::string label = std::string(keep ? "keep" : "replace") + " " + std::to_string(workers);
      ASSERT_EQ(written.outcomes.size(), 2u) << label;
      EXPECT_EQ(written.outcomes[0], keep ? ArchiveError::OutputFailed : ArchiveError::None)
          << label;
      EXPECT_EQ(written.reasons[0], keep ? FileError::Exists : FileError::None) << label;
      EXPECT_EQ(written.outcomes[1], ArchiveError::None) << label;
      EXPECT_EQ(over.Content("b"), keep ? "old" : "333") << label;
      EXPECT_EQ(ListTree(destination), (std::set<std::string>{"b", "two"})) << label;
    }
  }
}

TEST(Extraction, RefusesToWriteOverTheOpenArchive) {
  OpenedArchive opened(ArchiveBuilder().Member("a.rfa", "not the archive").Member("x", "y"));
  ASSERT_TRUE(opened.opened);
  std::string before = opened.Bytes();
  for (unsigned workers : {1u, 2u}) {
    FileRemove(opened.scratch.Path("x").c_str());
    ExtractionOptions options;
    options.workers = workers;
    Extraction extraction(opened.archive, options);
    ASSERT_TRUE(extraction.SetDestination(opened.scratch.Dir().c_str()));
    uint32_t size = 0;
    ASSERT_TRUE(extraction.Plan("a.rfa", "a.rfa", size).ok());
    ASSERT_TRUE(extraction.Plan("x", "x", size).ok());
    Written written;
    extraction.Write(Heard, &written);
    EXPECT_EQ(written.outcomes,
              (std::vector<ArchiveError>{ArchiveError::OutputFailed, ArchiveError::None}));
    EXPECT_EQ(written.reasons, (std::vector<FileError>{FileError::InUse, FileError::None}));
    EXPECT_EQ(opened.Bytes(), before);
  }
}

TEST(Extraction, ADestinationThatCannotBeOpenedFailsEveryOutput) {
  OpenedArchive opened(PlannedFixture());
  ASSERT_TRUE(opened.opened);
  Extraction extraction(opened.archive, ExtractionOptions());
  ASSERT_TRUE(extraction.SetDestination(opened.scratch.Path("missing").c_str()));
  uint32_t size = 0;
  ASSERT_TRUE(extraction.Plan("b", "b", size).ok());
  ASSERT_TRUE(extraction.Plan("one", "a/one", size).ok());
  Written written;
  extraction.Write(Heard, &written);
  EXPECT_EQ(written.outcomes, std::vector<ArchiveError>(2, ArchiveError::OutputFailed));
  EXPECT_FALSE(FileExists(opened.scratch.Path("missing")));
}

TEST(Extraction, ADestinationMustFitADiskPath) {
  OpenedArchive opened(PlannedFixture());
  ASSERT_TRUE(opened.opened);
  Extraction extraction(opened.archive, ExtractionOptions());
  EXPECT_FALSE(extraction.SetDestination(std::string(kDiskPathCapacity + 40, 'd').c_str()));
  // Room for the text, its separator and the terminator.
  EXPECT_TRUE(extraction.SetDestination(std::string(kDiskPathCapacity - 2, 'd').c_str()));
  EXPECT_FALSE(extraction.SetDestination(std::string(kDiskPathCapacity - 1, 'd').c_str()));
}

// The archive's progress meter, once stopped (Ctrl-C in rfa, pellmor_cancel), ends every output
// that has not begun, on every thread, with Cancelled: nothing is made for it, and a file that
// lies there keeps its bytes.
TEST(Extraction, AStoppedMeterEndsEveryOutputNotYetBegun) {
  for (unsigned workers : {1u, 3u}) {
    OverAnOldFile over(PlannedFixture(), false, workers);
    ASSERT_TRUE(over.ready);
    uint32_t size = 0;
    for (const char* name : {"a/one", "a/two", "b"}) {
      ASSERT_TRUE(over.extraction.Plan(name, name, size).ok()) << name;
    }
    over.opened.archive.progress().Stop();
    Written written;
    over.extraction.Write(Heard, &written);
    over.opened.archive.progress().Resume();
    EXPECT_EQ(written.outcomes, std::vector<ArchiveError>(3, ArchiveError::Cancelled)) << workers;
    EXPECT_EQ(ListTree(over.destination), std::set<std::string>{"b"}) << workers;
    EXPECT_EQ(over.Content("b"), "old");
  }
  // Stopped while it writes (after the first directory's outputs): what was written stays
  // whole, what follows is not begun.
  OpenedArchive opened(PlannedFixture());
  ASSERT_TRUE(opened.opened);
  std::string destination = opened.scratch.Path("out/");
  ASSERT_TRUE(MakeDirectory(destination.c_str()));
  Extraction extraction(opened.archive, ExtractionOptions());
  ASSERT_TRUE(extraction.SetDestination(destination.c_str()));
  uint32_t size = 0;
  ASSERT_TRUE(extraction.Plan("x/one", "a/one", size).ok());
  ASSERT_TRUE(extraction.Plan("y/two", "a/two", size).ok());
  struct StopAfterFirst {
    Written written;
    ProgressMeter* meter;
  } stopping{Written(), &opened.archive.progress()};
  extraction.Write(
      [](void* context, size_t index, const Status& outcome) {
        auto& self = *static_cast<StopAfterFirst*>(context);
        Heard(&self.written, index, outcome);
        self.meter->Stop();
      },
      &stopping);
  EXPECT_EQ(stopping.written.outcomes,
            (std::vector<ArchiveError>{ArchiveError::None, ArchiveError::Cancelled}));
  EXPECT_EQ(ListTree(destination), (std::set<std::string>{"x/", "x/one", "y/"}));
}

// A missing destination is made with its parents, in one call; one that cannot be is refused
// with the level's reason, and nothing is made.
TEST(Extraction, MakesAMissingDestinationWithItsParents) {
  OpenedArchive opened(PlannedFixture());
  ASSERT_TRUE(opened.opened);
  ASSERT_TRUE(WriteWholeFile(opened.scratch.Path("file"), "a file"));
  ASSERT_TRUE(MakeDirectory(opened.scratch.Path("there").c_str()));
  const struct {
    const char* relative;
    bool made;
    FileError reason;
  } cases[] = {
      {"there", true, FileError::None},      {"new", true, FileError::None},
      {"new/a/b/c/", true, FileError::None}, {"there//deeper///still", true, FileError::None},
      {"file", false, FileError::Exists},    {"file/below/more", false, FileError::Exists},
  };
  for (const auto& c : cases) {
    Extraction extraction(opened.archive, ExtractionOptions());
    ASSERT_TRUE(extraction.SetDestination(opened.scratch.Path(c.relative).c_str()));
    EXPECT_EQ(extraction.MakeDestination(), c.made) << c.relative;
    if (c.made) {
      PathInfo info;
      EXPECT_TRUE(PathInfoOf(opened.scratch.Path(c.relative).c_str(), true, info) &&
                  info.kind == PathKind::Directory)
          << c.relative;
    } else {
      EXPECT_EQ(opened.archive.status().error(), ArchiveError::OutputFailed) << c.relative;
      EXPECT_EQ(opened.archive.status().fileError(), c.reason) << c.relative;
    }
  }
  EXPECT_FALSE(FileExists(opened.scratch.Path("file/below")));
}

// A replacement's temporary file that a stopped run left beside its output (bytes in it, and
// nobody holding it) is removed and its name taken by a planned extraction; not when an output
// of the same extraction bears such a name, and never by the calls one at a time.
TEST(Extraction, TakesOverAStaleTemporaryFileOfItsOwnNaming) {
  const struct {
    const char* label;
    bool planned;
    bool outputNamedSo;
    bool removed;
  } cases[] = {
      {"Planned", true, false, true},
      {"PlannedWithAnOutputOfSuchAName", true, true, false},
      {"OneAtATime", false, false, false},
  };
  for (const auto& c : cases) {
    for (unsigned workers : {1u, 2u}) {
      OverAnOldFile over(ArchiveBuilder().Member("b", "333").Member("x.rfa-part-0", "x"), false,
                         workers);
      ASSERT_TRUE(over.ready);
      ASSERT_TRUE(WriteWholeFile(over.destination + "b.rfa-part-0", "left by a stop"));
      Extraction& extraction = over.extraction;
      std::string label = std::string(c.label) + " " + std::to_string(workers);
      if (c.planned) {
        uint32_t size = 0;
        ASSERT_TRUE(extraction.Plan("b", "b", size).ok());
        if (c.outputNamedSo) {
          ASSERT_TRUE(extraction.Plan("x.rfa-part-0", "x.rfa-part-0", size).ok());
        }
        Written written;
        extraction.Write(Heard, &written);
        EXPECT_EQ(written.outcomes[0], ArchiveError::None) << label;
      } else {
        EXPECT_TRUE(extraction.Item("", "b")) << label;
      }
      EXPECT_EQ(over.Content("b"), "333") << label;
      EXPECT_EQ(FileExists(over.destination + "b.rfa-part-0"), !c.removed) << label;
      EXPECT_FALSE(FileExists(over.destination + "b.rfa-part-1")) << label;
    }
  }
}

}  // namespace
