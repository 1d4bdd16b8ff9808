// An insert or a new archive whose source another program writes while it is copied: the member
// would hold a mix of old and new bytes, or stop at the old size, so the reader fails with
// SourceChanged and the archive reads as before, or none is made. The change is made from a wrapper
// of the archive's writes, at the moment the member's data starts to go in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/archive_internals.h"
#include "engine/file_system.h"
#include "engine/format.h"
#include "pellmor/create.h"
#include "support/archive_builder.h"
#include "support/opened_archive.h"

namespace {

namespace fs = std::filesystem;

// What the wrapper does to the source, once, at the first write to the archive at `at`.
struct Change {
  std::string path;
  uint32_t at = 0;
  bool append = false;    // else overwrite its first byte
  bool timeBack = false;  // and give it back the time it had before
  bool done = false;
  bool worked = false;
};
Change change;

class ChangeSourceBeforeWrite : public WriteLimiter {
  uint32_t Allowed(FileHandle, uint32_t position, const void*, uint32_t n) override {
    if (!change.done && position == change.at) {
      change.done = true;
      fs::file_time_type time = fs::last_write_time(fs::path(change.path));
      std::fstream out(change.path, std::ios::binary | std::ios::in | std::ios::out);
      if (change.append) out.seekp(0, std::ios::end);
      out.write("!", 1);
      out.flush();
      change.worked = out.good();
      out.close();
      std::error_code failed;
      if (change.worked && change.timeBack) {
        fs::last_write_time(fs::path(change.path), time, failed);
      }
      change.worked = change.worked && !failed;
    }
    return n;
  }
};

enum class Reader { Insert, Create };

struct ChangeCase {
  const char* label;
  Reader reader;
  bool append;
  bool timeBack;
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

class SourceChanges : public ::testing::TestWithParam<ChangeCase> {};

// An insert into an archive, or the making of a new one, from a source that changes while it is
// read: either fails with SourceChanged and leaves the archive as it was, or makes none.
TEST_P(SourceChanges, FailTheReaderAndLeaveTheArchiveAsBefore) {
  const ChangeCase& c = GetParam();
  OpenedArchive opened(ArchiveBuilder().Member("a", "alpha").Member("b", "beta"));
  ASSERT_TRUE(opened.opened);
  std::string source = opened.scratch.Path("log.txt");
  const uint32_t size = 3u << 20;
  // Larger than the buffer that the insert fills before it writes, so that a write to the archive
  // happens while the source is still being read.
  ASSERT_TRUE(WriteWholeFile(source, std::string(size, 'x')));
  // An old time, so that any write now shows in it, however coarse the clock of the file system.
  fs::last_write_time(fs::path(source), fs::file_time_type::clock::now() - std::chrono::hours(48));
  std::string before = opened.Bytes();
  const std::string made = opened.scratch.Path("new.rfa");
  ArchiveHeader header = {};
  std::memcpy(header.versionText, "RFA Test", 8);
  header.versionLength = 8;
  // A new archive's data goes out first, right behind the header, which is written last.
  uint32_t firstWrite = c.reader == Reader::Insert ? opened.archive.header().indexOffset
                                                   : header.versionLength + kHeaderFixedSize;
  change = Change{source, firstWrite, c.append, c.timeBack};

  bool read;
  Archive other;
  {
    ArchiveCreation creation(other);
    ChangeSourceBeforeWrite changing;
    if (c.reader == Reader::Insert) {
      read = opened.archive.InsertFile("log.txt", source.c_str());
    } else {
      read = creation.Begin(made.c_str(), header, false) && creation.Plan(1, 7, size) &&
             creation.Add("log.txt", 7, source.c_str(), size) && creation.Commit();
    }
  }
  ASSERT_TRUE(change.done);
  if (!change.worked) {
    // Windows lets nobody write a file while it is open to be read without write sharing, as
    // the insert opens it: the source cannot change under it.
    EXPECT_TRUE(read);
    GTEST_SKIP() << "the source could not be written while it was read";
  }
  EXPECT_FALSE(read);
  const Archive& reader = c.reader == Reader::Insert ? opened.archive : other;
  EXPECT_EQ(reader.status().error(), ArchiveError::SourceChanged)
      << ArchiveErrorText(reader.status().error());
  opened.archive.CloseFile();
  EXPECT_EQ(opened.Bytes(), before);
  EXPECT_FALSE(fs::exists(made));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SourceChanges,
    ::testing::Values(ChangeCase{"InsertedGrows", Reader::Insert, true, false},
                      ChangeCase{"InsertedRewrittenInPlace", Reader::Insert, false, false},
                      ChangeCase{"InsertedRewrittenWithItsTimeSetBack", Reader::Insert, false,
                                 true},
                      ChangeCase{"PackedGrows", Reader::Create, true, false},
                      ChangeCase{"PackedRewrittenInPlace", Reader::Create, false, false},
                      ChangeCase{"PackedRewrittenWithItsTimeSetBack", Reader::Create, false, true}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.label; });

}  // namespace
