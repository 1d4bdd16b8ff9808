// The crash recorder together with the fault injector: whichever of the two is made first, the
// record holds what reached the file, so that it replays to the file as the faults left it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/file.h"
#include "support/archive_builder.h"
#include "support/crash_replay.h"
#include "support/fault_injector.h"
#include "support/scratch.h"

namespace {

class RecorderWithInjector : public ::testing::TestWithParam<bool> {};

TEST_P(RecorderWithInjector, RecordsWhatTheInjectorLetsThrough) {
  const bool injectorFirst = GetParam();
  Scratch scratch;
  const std::string path = scratch.Path("f.bin");
  const std::string before = "0123456789ab";
  ASSERT_TRUE(WriteWholeFile(path, before));
  FileHandle file = FileOpen(path.c_str(), kFileReadWrite, FileCreation::OpenExisting);
  ASSERT_NE(file, kNoFile);
  std::unique_ptr<FaultInjector> injector;
  std::unique_ptr<CrashRecorder> recorder;
  if (injectorFirst) injector = std::make_unique<FaultInjector>();
  recorder = std::make_unique<CrashRecorder>(file);
  if (!injectorFirst) injector = std::make_unique<FaultInjector>();
  injector->ShortWriteAt(1, 2, false);  // the second write moves 2 bytes of 4
  injector->FailFlush();

  EXPECT_EQ(FileWrite(file, "AAAA", 4), 4u);
  EXPECT_EQ(FileWrite(file, "BBBB", 4), 2u);
  EXPECT_EQ(FileWrite(file, "CCCC", 4), 4u);
  EXPECT_FALSE(FileFlush(file));  // refused before the disk: no flush to count on
  ASSERT_TRUE(FileSeek(file, 5));
  EXPECT_TRUE(FileTruncateHere(file));

  const std::vector<FileOperation> operations = recorder->Operations();
  EXPECT_EQ(recorder->Flushes(), 0);
  recorder.reset();
  injector.reset();
  ASSERT_TRUE(FileClose(file));
  ASSERT_EQ(operations.size(), 4u);
  EXPECT_EQ(operations[1].position, 4u);
  EXPECT_EQ(operations[1].bytes, "BB");
  EXPECT_EQ(operations[2].position, 6u);
  EXPECT_EQ(ApplyOperations(before, operations, operations.size()), ReadWholeFile(path));
  EXPECT_EQ(ReadWholeFile(path), "AAAAB");
}

INSTANTIATE_TEST_SUITE_P(Order, RecorderWithInjector, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "InjectorFirst" : "RecorderFirst");
                         });

}  // namespace
