// An insert whose source another program writes while it is copied: the member would hold a mix
// of old and new bytes, or stop at the old size, so the insert fails with SourceChanged and the
// archive reads as before. The change is made from a wrapper of the archive's writes, at the moment
// the member's data starts to go in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/archive_internals.h"
#include "engine/file_system.h"
#include "support/archive_builder.h"
#include "support/opened_archive.h"

namespace {

namespace fs = std::filesystem;

// What the wrapper does to the source, once, at the first write to the archive at `at`.
struct Change {
  std::string path;
  uint32_t at = 0;
  bool append = false;  // else overwrite its first byte
  bool done = false;
  bool worked = false;
};
Change change;

class ChangeSourceBeforeWrite : public WriteLimiter {
  uint32_t Allowed(FileHandle, uint32_t position, const void*, uint32_t n) override {
    if (!change.done && position == change.at) {
      change.done = true;
      std::fstream out(change.path, std::ios::binary | std::ios::in | std::ios::out);
      if (change.append) out.seekp(0, std::ios::end);
      out.write("!", 1);
      out.flush();
      change.worked = out.good();
    }
    return n;
  }
};

struct ChangeCase {
  const char* label;
  bool append;
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

class SourceChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(SourceChanges, FailTheInsertAndLeaveTheArchiveAsBefore) {
  OpenedArchive opened(ArchiveBuilder().Member("a", "alpha").Member("b", "beta"));
  ASSERT_TRUE(opened.opened);
  std::string source = opened.scratch.Path("log.txt");
  // Larger than the buffer that the insert fills before it writes, so that a write to the archive
  // happens while the source is still being read.
  ASSERT_TRUE(WriteWholeFile(source, std::string(3 << 20, 'x')));
  // An old time, so that any write now shows in it, however coarse the clock of the file system.
  fs::last_write_time(fs::path(source), fs::file_time_type::clock::now() - std::chrono::hours(48));
  std::string before = opened.Bytes();
  change = Change{source, opened.archive.header().indexOffset, GetParam().append};

  bool inserted;
  {
    ChangeSourceBeforeWrite changing;
    inserted = opened.archive.InsertFile("log.txt", source.c_str());
  }
  ASSERT_TRUE(change.done);
  if (!change.worked) {
    // Windows lets nobody write a file while it is open to be read without write sharing, as
    // the insert opens it: the source cannot change under it.
    EXPECT_TRUE(inserted);
    GTEST_SKIP() << "the source could not be written while the insert read it";
  }
  EXPECT_FALSE(inserted);
  EXPECT_EQ(opened.archive.status().error(), ArchiveError::SourceChanged);
  opened.archive.CloseFile();
  EXPECT_EQ(opened.Bytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Changes, SourceChanges,
                         ::testing::Values(ChangeCase{"Grows", true},
                                           ChangeCase{"RewrittenInPlace", false}),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) {
                           return info.param.label;
                         });

}  // namespace
