// rfa insert: puts disk files into an archive, each under a folder plus its file name; a member
// of that name is replaced.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/progress.h"

namespace {

// The part of a disk path after its last separator; Windows takes "\" as well as "/".
const char* FileNameOf(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
#if defined(_WIN32)
    if (*p == '\\') name = p + 1;
#endif
    if (*p == '/') name = p + 1;
  }
  return name;
}

// The size of a file to insert, for the progress line's total; 0 when it cannot be learned (the
// insert itself then reports why).
uint64_t SizeOfFile(const char* path) {
  FileHandle file = FileOpen(path, kFileRead, FileCreation::OpenExisting);
  if (file == kNoFile) return 0;
  uint32_t size = FileSize(file);
  FileClose(file);
  return size != kFileSizeError ? size : 0;
}

}  // namespace

int CommandInsert(int argc, char** argv) {
  const char* usage = "rfa insert [--into FOLDER] [--[no-]progress] ARCHIVE FILE...";
  Options options;
  if (!options.Parse(argc, argv, {{0, "into", true}, kProgressOption, kNoProgressOption}, usage)) {
    return kExitUsage;
  }
  if (options.operands.size() < 2) return UsageError(usage, "insert needs an archive and a file");

  std::string folder = options.Has("into") ? options.Value("into") : "";
  if (!folder.empty() && folder[0] == '/') {
    return UsageError(usage, "--into takes a folder inside the archive, without a leading \"/\"");
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';

  const char* path = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, path)) return kExitFailure;
  ProgressLine line(ProgressModeOf(options), StderrIsTerminal());
  std::vector<uint64_t> sizes(options.operands.size(), 0);
  if (line.Enabled()) {
    uint64_t total = 0;
    for (size_t i = 1; i < options.operands.size(); ++i) {
      sizes[i] = SizeOfFile(options.operands[i]);
      total += sizes[i];
    }
    line.Expect(total);
    line.Attach(archive);
  }
  int status = kExitOk;
  for (size_t i = 1; i < options.operands.size(); ++i) {
    const char* file = options.operands[i];
    const char* fileName = FileNameOf(file);
    if (*fileName == '\0') {
      line.Clear();
      std::fprintf(stderr, "rfa: %s: no file name\n", file);
      status = kExitFailure;
    } else if (!archive.InsertFile((folder + fileName).c_str(), file)) {
      line.Clear();
      status = ReportFailure(file, archive);
    }
    line.Completed(sizes[i]);
  }
  line.Finish();
  return status;
}
