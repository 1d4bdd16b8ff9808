// rfa cat: members' bytes to standard output, one after the other, exactly as stored.
#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/commands.h"
#include "cli/selection.h"
#include "engine/archive_internals.h"
#include "engine/format.h"
#include "support/support.h"

namespace {

enum class Copied { Ok, ReadFailed, WriteFailed };

struct Block {
  std::string name;  // up to its first zero byte, for messages
  uint32_t dataOffset;
  uint32_t storedSize;
};

// The entry's block onto stdout, in 64 KiB pieces.
Copied CopyToOutput(Archive& archive, const Block& entry, MemoryBlock& buffer) {
  ArchiveFile& file = FileOf(archive);
  uint32_t remaining = entry.storedSize;
  if (!file.Seek(entry.dataOffset)) return Copied::ReadFailed;
  while (remaining > 0) {
    uint32_t n = remaining < kCopyBlockSize ? remaining : kCopyBlockSize;
    if (file.Read(buffer.data(), n) != n) return Copied::ReadFailed;
    if (std::fwrite(buffer.data(), 1, n, stdout) != n) return Copied::WriteFailed;
    remaining -= n;
  }
  return Copied::Ok;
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
  MemoryBlock buffer(kCopyBlockSize);
  if (buffer.data() == nullptr) {
    std::fprintf(stderr, "rfa: %s\n", ArchiveErrorText(ArchiveError::NoMemory));
    return kExitFailure;
  }
  bool wildcards = !options.Has("no-wildcards");
  int status = kExitOk;
  for (size_t i = 1; i < options.operands.size(); ++i) {
    NameOperand operand(archive, options.operands[i], wildcards);
    // The entries first, then their bytes: a walk reads the index, a copy moves the position.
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
      std::fprintf(stderr, "rfa: %s: %s\n", operand.text().c_str(), operand.NothingReason());
      status = kExitFailure;
      continue;
    }
    for (const Block& entry : picked) {
      Copied copied = CopyToOutput(archive, entry, buffer);
      if (copied == Copied::WriteFailed) return kExitFailure;  // main reports the write error
      if (copied == Copied::ReadFailed) {
        FileError reason = FileLastError();
        std::fprintf(stderr, "rfa: %s: %s%s%s\n", entry.name.c_str(),
                     ArchiveErrorText(ArchiveError::ReadFailed),
                     reason != FileError::None ? ": " : "",
                     reason != FileError::None ? FileErrorText(reason) : "");
        status = kExitFailure;
      }
    }
  }
  return status;
}
