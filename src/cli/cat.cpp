// rfa cat: members' bytes to standard output, one after the other, exactly as stored.
#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/commands.h"
#include "cli/console_text.h"
#include "cli/selection.h"
#include "support/support.h"

namespace {

// What a copy needs of a picked entry, kept small for selections of many members.
struct Block {
  std::string name;  // up to its first zero byte, for messages
  uint32_t dataOffset;
  uint32_t storedSize;
};

bool PutOnStdout(void*, const void* bytes, uint32_t n) {
  return std::fwrite(bytes, 1, n, stdout) == n;
}

}  // namespace

int CommandCat(int argc, char** argv) {
  Options options;
  if (!options.Parse(argc, argv, "cat")) return options.exitStatus;
  if (options.operands.size() < 2)
    return UsageError(options.usage(), "cat needs an archive and a name");
#if defined(_WIN32)
  // Member bytes go out unchanged: no "\n" becomes "\r\n", and a 0x1A is no end of anything.
  _setmode(_fileno(stdout), _O_BINARY);
#endif

  const char* path = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, path, ArchiveMode::Read, options)) return kExitFailure;
  bool wildcards = !options.Has("no-wildcards");
  bool verbose = options.Has("verbose");
  int status = kExitOk;
  for (size_t i = 1; i < options.operands.size(); ++i) {
    NameOperand operand(archive, options.operands[i], wildcards);
    // The entries first, then their bytes.
    std::vector<Block> picked;
    bool complete = WalkIndex(archive, [&](const EntryRecord& record) {
      if (operand.Selects(record)) {
        picked.push_back(Block{record.name, record.dataOffset, record.storedSize});
      }
    });
    if (!complete) {
      status = ReportFailure(path, archive);
      break;
    }
    if (!operand.SelectedAny()) {
      Complain(operand.text(), operand.NothingReason());
      status = kExitFailure;
      continue;
    }
    for (const Block& block : picked) {
      if (verbose) ShowName(stderr, block.name);
      EntryRecord entry = {};
      entry.dataOffset = block.dataOffset;
      entry.storedSize = block.storedSize;
      if (archive.ReadMember(entry, MemberSink{PutOnStdout, nullptr})) continue;
      ArchiveError error = archive.status().error();
      if (error == ArchiveError::OutputWriteFailed) return kExitFailure;  // main reports it
      if (error == ArchiveError::NoMemory) {
        std::fprintf(stderr, "rfa: %s\n", ArchiveErrorText(ArchiveError::NoMemory));
        return kExitFailure;
      }
      FileError reason = archive.status().fileError();
      Complain(block.name, std::string(ArchiveErrorText(ArchiveError::ReadFailed)) +
                               (reason != FileError::None ? ": " : "") +
                               (reason != FileError::None ? FileErrorText(reason) : ""));
      status = kExitFailure;
    }
  }
  return status;
}
