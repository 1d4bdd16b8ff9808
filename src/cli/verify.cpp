// rfa verify: lists every problem that would make editing the archive unsafe, one line each.
//
//   rfa: ARCHIVE: entry N "NAME": <problem>     for a problem of one entry (N counts from 0 in
//                                               index order; blocks are shown as offset+size)
//   rfa: ARCHIVE: <problem>                     for a problem of the index as a whole
//
// Problem lines go to stderr like every other failure; a clean archive gets "ARCHIVE: ok" and
// its entry count on stdout.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/console_text.h"
#include "pellmor/archive.h"
#include "pellmor/verify.h"

namespace {

struct Context {
  const char* path;
  const Archive* archive;
};

void PrintProblem(const VerifyProblem& problem, void* opaque) {
  const Context& context = *static_cast<const Context*>(opaque);
  const Archive& archive = *context.archive;
  Complain(context.path,
           VerifyProblemText(problem, archive.header().indexOffset, archive.headerSize()));
}

}  // namespace

int CommandVerify(int argc, char** argv) {
  Options options;
  if (!options.Parse(argc, argv, "verify")) return options.exitStatus;
  if (options.operands.size() != 1) return UsageError(options.usage(), "verify needs one archive");
  const char* path = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, path, ArchiveMode::Read, options)) return kExitFailure;
  Context context = {path, &archive};
  uint32_t problems = 0;
  if (!archive.Verify(PrintProblem, &context, problems)) {
    return ReportFailure(path, archive);
  }
  if (problems > 0) return kExitFailure;
  ShowLine(stdout, "", path,
           ": ok, " + std::to_string(archive.entryCount()) +
               (archive.entryCount() == 1 ? " entry" : " entries"));
  return kExitOk;
}
