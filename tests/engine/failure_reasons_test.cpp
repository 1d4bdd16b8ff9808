// Every kind of file call that can fail reaches the caller as the reason of its failure: the
// fault injector fails opens, directory opens, replacements, closes and the other calls with a
// FileError of its choosing, and the operation that made the call reports that FileError in its
// status. A failure in the cleanup after a first one (a temporary file that cannot be removed, a
// close after the failure) never takes the first one's place.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "engine/new_archive.h"
#include "support/archive_builder.h"
#include "support/fault_injector.h"
#include "support/opened_archive.h"

namespace {

enum class Operation {
  OpenArchive,    // a second Archive opens the archive
  ExtractNew,     // a member into a file of a directory named by its path
  ExtractOver,    // a member over a file that exists, replaced through a new file beside it
  ExtractFolder,  // a folder into a destination, its level made below it
  InsertSource,   // a file inserted from disk
  CreateInPlace,  // a new archive written whole and put in the place of an existing one
  CreateNew,      // a new archive written whole and put where no file is
};

struct Fault {
  FileCall call;
  FileError error;
  int k;
  int count;
};

struct ReasonCase {
  const char* label;
  Operation operation;
  std::vector<Fault> faults;
  ArchiveError error;
  FileError reason;
};
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.label; }

constexpr int kAll = FaultInjector::kEveryLater;

const ReasonCase kCases[] = {
    {"ArchiveCannotBeOpened",
     Operation::OpenArchive,
     {{FileCall::Open, FileError::AccessDenied, 0, kAll}},
     ArchiveError::OpenFailed,
     FileError::AccessDenied},
    {"DestinationCannotBeOpened",
     Operation::ExtractNew,
     {{FileCall::DirectoryOpen, FileError::AccessDenied, 0, kAll}},
     ArchiveError::OutputFailed,
     FileError::AccessDenied},
    {"LevelCannotBeMade",
     Operation::ExtractFolder,
     {{FileCall::DirectoryOpen, FileError::ReadOnly, 1, kAll}},
     ArchiveError::OutputFailed,
     FileError::ReadOnly},
    {"OutputCannotBeCreated",
     Operation::ExtractNew,
     {{FileCall::OpenIn, FileError::DiskFull, 0, kAll}},
     ArchiveError::OutputFailed,
     FileError::DiskFull},
    {"OutputCannotTakeTheOldName",
     Operation::ExtractOver,
     {{FileCall::ReplaceIn, FileError::InUse, 0, kAll}},
     ArchiveError::OutputWriteFailed,
     FileError::InUse},
    // The new file's close fails, the old file's that follows succeeds. (The first close is of
    // the handle that made the new file, which is then opened again to be held.)
    {"OutputCloseFailsBeforeItsReplacement",
     Operation::ExtractOver,
     {{FileCall::Close, FileError::DiskFull, 1, 1}},
     ArchiveError::OutputWriteFailed,
     FileError::DiskFull},
    {"OutputsTemporaryCannotBeRemovedEither",
     Operation::ExtractOver,
     {{FileCall::ReplaceIn, FileError::InUse, 0, kAll},
      {FileCall::RemoveIn, FileError::AccessDenied, 0, kAll}},
     ArchiveError::OutputWriteFailed,
     FileError::InUse},
    {"SourceCannotBeOpened",
     Operation::InsertSource,
     {{FileCall::Open, FileError::AccessDenied, 0, kAll}},
     ArchiveError::SourceFailed,
     FileError::AccessDenied},
    // The source is closed again after its stamp could not be taken.
    {"SourceCannotBeMeasured",
     Operation::InsertSource,
     {{FileCall::Stamp, FileError::AccessDenied, 0, kAll}},
     ArchiveError::SourceFailed,
     FileError::AccessDenied},
    {"NewArchivesTemporaryCannotBeCreated",
     Operation::CreateInPlace,
     {{FileCall::Open, FileError::ReadOnly, 0, kAll}},
     ArchiveError::OutputFailed,
     FileError::ReadOnly},
    {"NewArchiveCannotBePutInPlace",
     Operation::CreateInPlace,
     {{FileCall::Replace, FileError::AccessDenied, 0, kAll}},
     ArchiveError::OutputFailed,
     FileError::AccessDenied},
    {"NewArchiveCannotTakeAFreePath",
     Operation::CreateNew,
     {{FileCall::PlaceNew, FileError::AccessDenied, 0, kAll}},
     ArchiveError::OutputFailed,
     FileError::AccessDenied},
    {"NewArchivesTemporaryCannotBeRemovedEither",
     Operation::CreateInPlace,
     {{FileCall::Replace, FileError::InUse, 0, kAll},
      {FileCall::Remove, FileError::AccessDenied, 0, kAll}},
     ArchiveError::OutputFailed,
     FileError::InUse},
};

class FailureReasons : public ::testing::TestWithParam<ReasonCase> {
 protected:
  FailureReasons()
      : opened(ArchiveBuilder().Member("b.txt", "beta").Member("f/a.txt", "alpha")),
        out(opened.scratch.Path("out")),
        source(opened.scratch.Path("source.txt")),
        created(opened.scratch.Path("created.rfa")) {}

  void SetUp() override {
    ASSERT_TRUE(opened.opened);
    ASSERT_TRUE(std::filesystem::create_directory(out));
    ASSERT_TRUE(WriteWholeFile(out + "/old.txt", "old"));
    ASSERT_TRUE(WriteWholeFile(source, "source"));
    ASSERT_TRUE(ArchiveBuilder().WriteTo(created));
  }

  // Runs the operation; its Archive's status afterwards.
  Status Run(Operation operation) {
    switch (operation) {
      case Operation::OpenArchive: {
        Archive other;
        EXPECT_FALSE(other.Open(opened.path.c_str(), ArchiveMode::Read));
        return other.status();
      }
      case Operation::ExtractNew:
        EXPECT_FALSE(opened.archive.ExtractFile((out + "/new.txt").c_str(), "b.txt"));
        break;
      case Operation::ExtractOver:
        EXPECT_FALSE(opened.archive.ExtractFile((out + "/old.txt").c_str(), "b.txt"));
        break;
      case Operation::ExtractFolder:
        EXPECT_FALSE(opened.archive.ExtractFolder(out.c_str(), "", "f"));
        break;
      case Operation::InsertSource:
        EXPECT_FALSE(opened.archive.InsertFile("new.txt", source.c_str()));
        break;
      case Operation::CreateInPlace:
      case Operation::CreateNew: {
        bool inPlace = operation == Operation::CreateInPlace;
        std::string path = inPlace ? created : opened.scratch.Path("new.rfa");
        Archive made;
        ArchiveCreation archive(made);
        ArchiveHeader header = {};
        std::memcpy(header.versionText, "RFA Test", 8);
        header.versionLength = 8;
        EXPECT_FALSE(archive.Begin(path.c_str(), header, inPlace) && archive.Plan(0, 0, 0) &&
                     archive.Commit());
        // Its status until the NewArchive, which cleans up, is gone.
        return made.status();
      }
    }
    return opened.archive.status();
  }

  OpenedArchive opened;
  std::string out;
  std::string source;
  std::string created;
};

TEST_P(FailureReasons, NameTheCallThatFailed) {
  const ReasonCase& c = GetParam();
  std::string oldOutput = ReadWholeFile(out + "/old.txt");
  std::string oldCreated = ReadWholeFile(created);
  Status status;
  {
    FaultInjector faults;
    for (const Fault& fault : c.faults)
      faults.FailCalls(fault.call, fault.error, fault.k, fault.count);
    status = Run(c.operation);
  }
  EXPECT_EQ(status.error(), c.error) << ArchiveErrorText(status.error());
  EXPECT_EQ(status.fileError(), c.reason) << FileErrorText(status.fileError());
  // What was there before is left as it was.
  EXPECT_EQ(ReadWholeFile(out + "/old.txt"), oldOutput);
  EXPECT_EQ(ReadWholeFile(created), oldCreated);
}

INSTANTIATE_TEST_SUITE_P(Calls, FailureReasons, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReasonCase>& info) {
                           return info.param.label;
                         });

}  // namespace
