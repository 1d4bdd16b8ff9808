// What extraction does with a hostile or failing destination. Nothing is ever created or written
// through a symbolic link that lies below the destination, wherever it lies and whether it
// dangles or not, while links above it (the user's own choice of directory) are followed; and an
// output file that did not reach the disk whole is never reported as extracted.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <system_error>

#include "engine/archive_internals.h"
#include "engine/file_system.h"
#include "support/archive_builder.h"
#include "support/fault_injector.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

// scratch/a.rfa, the destination scratch/out/, and scratch/outside/ holding one file that no
// extraction may touch.
class ExtractDestination : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::create_directories(fs::path(scratch.Path("out"))));
    ASSERT_TRUE(fs::create_directories(fs::path(scratch.Path("outside"))));
    ASSERT_TRUE(WriteWholeFile(scratch.Path("outside/victim"), "precious"));
    destination = scratch.Path("out/");
    archivePath = scratch.Path("a.rfa");
    ASSERT_TRUE(ArchiveBuilder()
                    .Member("f/a.txt", "a")
                    .Member("f/sub/b.txt", "b")
                    .Member("f/sub/deeper/c.txt", "c")
                    .WriteTo(archivePath));
    ASSERT_TRUE(archive.Open(archivePath.c_str()));
    outsideBefore = ListTree(scratch.Path("outside"));
  }

  // A link at `relative` below scratch pointing at `target` (absolute, or relative to the
  // link's directory). Skips the test where the platform cannot make one here.
  void Link(const std::string& relative, const std::string& target, bool directory) {
    fs::path at(scratch.Path(relative));
    fs::create_directories(at.parent_path());
    std::error_code error;
    if (directory) {
      fs::create_directory_symlink(fs::path(target), at, error);
    } else {
      fs::create_symlink(fs::path(target), at, error);
    }
    if (error || !fs::is_symlink(fs::symlink_status(at, error))) {
      GTEST_SKIP() << "this platform cannot make symbolic links here";
    }
  }

  void ExpectOutsideUntouched() {
    EXPECT_EQ(ListTree(scratch.Path("outside")), outsideBefore);
    EXPECT_EQ(ReadWholeFile(scratch.Path("outside/victim")), "precious");
  }

  Scratch scratch;
  Archive archive;
  std::string destination;
  std::string archivePath;
  std::set<std::string> outsideBefore;
};

// Where a link lies below the destination and where it leads. Every case extracts folder f.
struct LinkCase {
  const char* label;
  const char* link;    // below scratch
  const char* target;  // "@" stands for scratch/outside
  bool directory;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.label; }

class ExtractFolderThroughLink : public ExtractDestination,
                                 public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ExtractFolderThroughLink, IsRefusedAndWritesNothingWhereTheLinkLeads) {
  const LinkCase& c = GetParam();
  std::string target = c.target;
  if (target.rfind('@', 0) == 0) target = scratch.Path("outside") + target.substr(1);
  Link(c.link, target, c.directory);
  if (IsSkipped()) return;

  EXPECT_FALSE(archive.ExtractFolder(destination.c_str(), "", "f"));
  EXPECT_EQ(archive.status().error(), ArchiveError::OutputFailed);
  EXPECT_EQ(archive.status().fileError(), FileError::IsLink);
  ExpectOutsideUntouched();
  std::error_code error;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(fs::path(scratch.Path(c.link)), error)));
}

INSTANTIATE_TEST_SUITE_P(
    Placements, ExtractFolderThroughLink,
    ::testing::Values(
        // The folder's own directory, which extraction would enter first.
        LinkCase{"FolderDirectory", "out/f", "@", true},
        // A level below the folder: the members before it are extracted, then the walk stops.
        LinkCase{"SubLevel", "out/f/sub", "@", true},
        LinkCase{"DeepestLevel", "out/f/sub/deeper", "@", true},
        // A dangling link as a level: mkdir would fail on it and the level below would be made
        // wherever it points.
        LinkCase{"DanglingLevel", "out/f/sub", "@/new-dir", true},
        // The output file itself, pointing at a file outside or at one that does not exist yet.
        LinkCase{"OutputFile", "out/f/a.txt", "@/victim", false},
        LinkCase{"DanglingOutputFile", "out/f/a.txt", "@/created-through-link", false},
        // Even a link that stays inside the destination is not entered: what it points to is
        // not what the member's name says.
        LinkCase{"LinkInsideTheDestination", "out/f/sub", "../elsewhere", true}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.label; });

TEST_F(ExtractDestination, OutputFileThatIsALinkIsNotEmptiedOrWritten) {
  Link("out/m", scratch.Path("outside/victim"), false);
  if (IsSkipped()) return;
  EXPECT_FALSE(archive.ExtractFile(scratch.Path("out/m").c_str(), "f/a.txt"));
  EXPECT_EQ(archive.status().error(), ArchiveError::OutputFailed);
  EXPECT_EQ(archive.status().fileError(), FileError::IsLink);
  ExpectOutsideUntouched();
}

TEST_F(ExtractDestination, LevelsMadeBeforeTheLinkStayAndLaterMembersAreNotExtracted) {
  Link("out/f/sub", scratch.Path("outside"), true);
  if (IsSkipped()) return;
  EXPECT_FALSE(archive.ExtractFolder(destination.c_str(), "", "f"));
  EXPECT_EQ(ReadWholeFile(scratch.Path("out/f/a.txt")), "a");
  EXPECT_FALSE(FileExists(scratch.Path("outside/b.txt")));
  EXPECT_FALSE(DirectoryExists(scratch.Path("outside/deeper")));
}

TEST_F(ExtractDestination, ADestinationReachedThroughALinkIsTheUsersChoiceAndIsFollowed) {
  Link("via", scratch.Path("out"), true);
  if (IsSkipped()) return;
  std::string viaLink = scratch.Path("via/");
  ASSERT_TRUE(archive.ExtractFolder(viaLink.c_str(), "", "f"));
  EXPECT_EQ(ReadWholeFile(scratch.Path("out/f/sub/deeper/c.txt")), "c");
  ExpectOutsideUntouched();
}

TEST_F(ExtractDestination, CreatingRefusesALinkWhileOpeningAnExistingFileFollowsIt) {
  Link("out/link", scratch.Path("outside/victim"), false);
  if (IsSkipped()) return;
  std::string link = scratch.Path("out/link");
  EXPECT_EQ(FileOpen(link.c_str(), kFileWrite, FileCreation::CreateAlways), kNoFile);
  EXPECT_EQ(FileLastError(), FileError::IsLink);
  // An archive or a source file may be reached through a link.
  FileHandle read = FileOpen(link.c_str(), kFileRead, FileCreation::OpenExisting);
  ASSERT_NE(read, kNoFile);
  EXPECT_EQ(FileSize(read), 8u);
  EXPECT_TRUE(FileClose(read));
  // In a directory held open, a link is never followed, whatever the creation.
  DirectoryHandle out = DirectoryOpen(kNoDirectory, scratch.Path("out").c_str(), false);
  ASSERT_NE(out, kNoDirectory);
  for (FileCreation creation :
       {FileCreation::OpenExisting, FileCreation::CreateAlways, FileCreation::CreateNew}) {
    EXPECT_EQ(FileOpenIn(out, "link", kFileRead, creation), kNoFile);
    EXPECT_EQ(FileLastError(),
              creation == FileCreation::CreateNew ? FileError::Exists : FileError::IsLink);
  }
  PathInfo info;
  ASSERT_TRUE(PathInfoIn(out, "link", info));
  EXPECT_EQ(info.kind, PathKind::Link);
  EXPECT_TRUE(DirectoryClose(out));
  ExpectOutsideUntouched();
}

// Another program swaps a level for a link between the moment extraction looked at it and the
// moment it creates the files below: a back end that does what the platform's does, except that
// right after the level "sub" was opened it moves that directory aside and plants a link to the
// outside in its place. What was opened is what is written into: the members land in the
// directory that was checked, now under its new name, and nothing where the link leads.
class SwapAfterOpen : public FileSystemWrapper {
 public:
  SwapAfterOpen(const std::string& level, const std::string& aside, const std::string& target)
      : level_(level), aside_(aside), target_(target) {}
  bool Planted() const { return planted_; }

  DirectoryHandle directoryOpen(DirectoryHandle parent, const char* name, bool create) override {
    DirectoryHandle opened = Below().directoryOpen(parent, name, create);
    if (opened != kNoDirectory && !swapped_ && std::string(name) == "sub") {
      swapped_ = true;
      std::error_code error;
      fs::rename(fs::path(level_), fs::path(aside_), error);
      // Windows holds an open level in place: it cannot be moved, so there is nothing to swap.
      if (!error) fs::create_directory_symlink(fs::path(target_), fs::path(level_), error);
      planted_ = !error;
    }
    return opened;
  }

 private:
  std::string level_, aside_, target_;
  bool swapped_ = false;
  bool planted_ = false;
};

TEST_F(ExtractDestination, ALevelSwappedForALinkAfterItWasOpenedIsStillTheOneWrittenInto) {
  bool planted;
  {
    SwapAfterOpen swap(scratch.Path("out/f/sub"), scratch.Path("out/f/moved"),
                       scratch.Path("outside"));
    EXPECT_TRUE(archive.ExtractFolder(destination.c_str(), "", "f"));
    planted = swap.Planted();
  }
  ExpectOutsideUntouched();
  if (!planted) GTEST_SKIP() << "the open level could not be swapped for a link here";
  EXPECT_EQ(ReadWholeFile(scratch.Path("out/f/moved/b.txt")), "b");
  EXPECT_EQ(ReadWholeFile(scratch.Path("out/f/moved/deeper/c.txt")), "c");
  EXPECT_EQ(ReadWholeFile(scratch.Path("out/f/a.txt")), "a");
}

// A close that reports lost data (a quota or a network file system reports it only there) fails
// the member: the file may hold every byte in the page cache and still not on the disk.
TEST_F(ExtractDestination, AFailedCloseOfTheOutputFailsTheMember) {
  FaultInjector faults;
  faults.FailClose();
  EXPECT_FALSE(archive.ExtractFile(scratch.Path("out/a").c_str(), "f/a.txt"));
  EXPECT_EQ(archive.status().error(), ArchiveError::OutputWriteFailed);
  EXPECT_FALSE(archive.ExtractFolder(destination.c_str(), "", "f"));
  EXPECT_EQ(archive.status().error(), ArchiveError::OutputWriteFailed);
}

}  // namespace
