// The starting point of the insert and remove tests: a builder's archive written into a scratch
// directory, read back as a user of it sees it, and opened for the edit. A failed edit is then
// judged by the bytes it leaves and by what the archive reads afterwards.
#ifndef PELLMOR_TESTS_SUPPORT_EDIT_FIXTURE_H
#define PELLMOR_TESTS_SUPPORT_EDIT_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/archive_builder.h"
#include "support/archive_readback.h"
#include "support/scratch.h"
#include "support/support.h"

class EditTest : public ::testing::Test {
 protected:
  // The scratch directory can only go (on Windows) once the archive's file is closed.
  ~EditTest() override {
    if (archive.IsOpen()) archive.CloseFile();
  }
  // Writes the fixture, reads it back into readBefore and opens it; returns the bytes written.
  std::string OpenFixture(const ArchiveBuilder& builder) {
    if (archive.IsOpen()) archive.CloseFile();
    std::string bytes = builder.Build();
    EXPECT_TRUE(WriteWholeFile(archivePath, bytes));
    readBefore = ReadBack(archivePath);
    EXPECT_TRUE(archive.Open(archivePath.c_str()));
    return bytes;
  }

  Scratch scratch;
  std::string archivePath = scratch.Path("a.rfa");
  std::string readBefore;
  Archive archive;
};

// The archive as ReadBack shows it without its first line: every entry and every member's bytes,
// wherever the header finds the index.
inline std::string Members(const std::string& readBack) {
  return readBack.substr(readBack.find('\n'));
}

// Cuts a source file to 100 bytes while an insert runs, as another program might: when the
// insert reports the size it measured ("Datasize is N" in its trace) for the nth time, between
// measuring that source and copying it. Holds the trace sink while it lives.
class ShrinkingSource {
 public:
  ShrinkingSource(const std::string& path, int nth) {
    path_ = path;
    left_ = nth;
    SetTraceSink(&Seen);
  }
  ~ShrinkingSource() { SetTraceSink(nullptr); }
  ShrinkingSource(const ShrinkingSource&) = delete;
  ShrinkingSource& operator=(const ShrinkingSource&) = delete;

 private:
  static void Seen(const char* message) {
    if (std::string(message).rfind("Datasize is ", 0) == 0 && --left_ == 0) {
      std::filesystem::resize_file(path_, 100);
    }
  }
  inline static std::string path_;
  inline static int left_ = 0;
};

#endif
