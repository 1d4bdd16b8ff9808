// The benchmark's view of what crash safety costs: runs one edit on an archive as rfa ships it
// ("safe"), with the same protection but without its flushes ("unflushed"), or as the bare
// sequence without any protection ("bare"), which nothing but this tool can reach. Not a tool
// for users: the last two can leave an archive that does not open after a crash.
//
//   edit_cost MODE insert ARCHIVE FILE       FILE goes in under its file name
//   edit_cost MODE remove ARCHIVE NAME
//   edit_cost MODE cleanup ARCHIVE
//   MODE: safe | unflushed | bare
//
// Prints the flushes made and the time they took (flushes N, flush-seconds S) on stderr; exits
// 0 when the edit succeeded.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "engine/archive_internals.h"
#include "engine/file.h"
#include "engine/file_system.h"

namespace {

int flushes = 0;
double flushSeconds = 0;

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times every flush from its call to its return; nothing else is watched.
class FlushTiming : public FileSystemWrapper {
 public:
  bool flush(FileHandle file) override {
    ++flushes;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool flushed = Below().flush(file);
    flushSeconds += Since(started);
    return flushed;
  }
};

int Usage() {
  std::fputs(
      "usage: edit_cost safe|unflushed|bare insert ARCHIVE FILE | remove ARCHIVE NAME | "
      "cleanup ARCHIVE\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string mode = argv[1];
  const std::string operation = argv[2];
  Archive archive;
  EditMode editMode = EditMode::Protected;
  if (mode == "bare") {
    editMode = EditMode::Bare;
  } else if (mode == "unflushed") {
    editMode = EditMode::Unflushed;
  } else if (mode != "safe") {
    return Usage();
  }
  if (!archive.Open(argv[3])) {
    std::fprintf(stderr, "edit_cost: %s: %s\n", argv[3],
                 ArchiveErrorText(archive.status().error()));
    return 1;
  }
  std::optional<FlushTiming> timing(std::in_place);
  bool done;
  if (operation == "insert" && argc == 5) {
    done = archive.InsertFile(FileNameOf(argv[4]), argv[4], editMode);
  } else if (operation == "remove" && argc == 5) {
    done = archive.RemoveFile(argv[4], editMode);
  } else if (operation == "cleanup" && argc == 4) {
    uint32_t reclaimed = 0;
    done = archive.Cleanup(reclaimed, editMode);
  } else {
    return Usage();
  }
  archive.CloseFile();
  timing.reset();
  std::fprintf(stderr, "flushes %d, flush-seconds %.6f\n", flushes, flushSeconds);
  if (!done) {
    std::fprintf(stderr, "edit_cost: %s failed: %s\n", operation.c_str(),
                 ArchiveErrorText(archive.status().error()));
    return 1;
  }
  return 0;
}
