// A disk that takes no more bytes (the fault injector fails every write from the first on):
// extraction and every edit report the full disk as the reason, and the archive is left byte for
// byte as it was. Whether the disk says in advance that it is full is covered where the room for
// the protection is checked (crash_safety_test.cpp), and on a real small file system by the rfa
// suite (tests/cli/full_disk_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "engine/archive_internals.h"
#include "support/archive_builder.h"
#include "support/fault_injector.h"
#include "support/scratch.h"

namespace {

ArchiveBuilder Fixture() {
  return ArchiveBuilder()
      .Gap(40)
      .Member("f/a", Content('a', 300))
      .Member("f/b", Content('b', 70000))
      .Gap(500)
      .Member("c", Content('c', 2000))
      .Trailing("stale");
}

// A hole that takes the one block behind it and the index: the cleanup writes nothing but data
// and index into it.
ArchiveBuilder OneBlockMovesIntoAHole() {
  return ArchiveBuilder().Member("a", "aaaa").Gap(6000).Member("b", Content('b', 1000));
}

struct FullCase {
  const char* label;
  ArchiveBuilder (*fixture)();
  bool (*run)(Archive& archive, const Scratch& scratch);
  ArchiveError error;
};
void PrintTo(const FullCase& c, std::ostream* os) { *os << c.label; }

class FullDisk : public ::testing::TestWithParam<FullCase> {};

TEST_P(FullDisk, IsTheReasonAndTheArchiveStaysAsItWas) {
  const FullCase& c = GetParam();
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  ASSERT_TRUE(WriteWholeFile(scratch.Path("new.bin"), Content('n', 70000)));
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::path(scratch.Path("out"))));
  std::string before = c.fixture().Build();
  ASSERT_TRUE(WriteWholeFile(path, before));
  Archive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  {
    FaultInjector faults;
    faults.FailWritesFrom(0);
    EXPECT_FALSE(c.run(archive, scratch));
  }
  EXPECT_EQ(archive.status().error(), c.error);
  EXPECT_EQ(archive.status().fileError(), FileError::DiskFull);
  archive.CloseFile();
  EXPECT_EQ(ReadWholeFile(path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FullDisk,
    ::testing::Values(FullCase{"ExtractFolder", Fixture,
                               [](Archive& a, const Scratch& s) {
                                 return a.ExtractFolder(s.Path("out/").c_str(), "", "f");
                               },
                               ArchiveError::OutputWriteFailed},
                      FullCase{"Insert", Fixture,
                               [](Archive& a, const Scratch& s) {
                                 return a.InsertFile("new", s.Path("new.bin").c_str());
                               },
                               ArchiveError::WriteFailed},
                      FullCase{"Replace", Fixture,
                               [](Archive& a, const Scratch& s) {
                                 return a.InsertFile("c", s.Path("new.bin").c_str());
                               },
                               ArchiveError::WriteFailed},
                      FullCase{"Remove", Fixture,
                               [](Archive& a, const Scratch&) { return a.RemoveFile("f/b"); },
                               ArchiveError::WriteFailed},
                      FullCase{"CleanupThroughCopies", Fixture,
                               [](Archive& a, const Scratch&) {
                                 uint32_t reclaimed = 0;
                                 return a.Cleanup(reclaimed);
                               },
                               ArchiveError::WriteFailed},
                      FullCase{"CleanupIntoAHole", OneBlockMovesIntoAHole,
                               [](Archive& a, const Scratch&) {
                                 uint32_t reclaimed = 0;
                                 return a.Cleanup(reclaimed);
                               },
                               ArchiveError::WriteFailed}),
    [](const ::testing::TestParamInfo<FullCase>& info) { return info.param.label; });

}  // namespace
