// rfa insert: puts disk files into an archive, each under a folder plus its file name; a member
// of that name is replaced.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"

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

}  // namespace

int CommandInsert(int argc, char** argv) {
  const char* usage = "rfa insert [--into FOLDER] ARCHIVE FILE...";
  Options options;
  if (!options.Parse(argc, argv, {{0, "into", true}}, usage)) return kExitUsage;
  if (options.operands.size() < 2) return UsageError(usage, "insert needs an archive and a file");

  std::string folder = options.Has("into") ? options.Value("into") : "";
  if (!folder.empty() && folder[0] == '/') {
    return UsageError(usage, "--into takes a folder inside the archive, without a leading \"/\"");
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';

  const char* path = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, path)) return kExitFailure;
  int status = kExitOk;
  for (size_t i = 1; i < options.operands.size(); ++i) {
    const char* file = options.operands[i];
    const char* fileName = FileNameOf(file);
    if (*fileName == '\0') {
      std::fprintf(stderr, "rfa: %s: no file name\n", file);
      status = kExitFailure;
      continue;
    }
    std::string name = folder + fileName;
    if (!archive.InsertFile(name.c_str(), file)) status = ReportFailure(file, archive);
  }
  return status;
}
