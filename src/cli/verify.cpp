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
#include "pellmor/archive.h"

namespace {

// Names are bytes: quotes, backslashes and control bytes are escaped so that each problem stays
// on one line and can be read back.
std::string Quoted(const EntryRecord& entry) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "\"";
  for (uint32_t i = 0; i < entry.nameLength; ++i) {
    unsigned char c = static_cast<unsigned char>(entry.name[i]);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 0x0F];
    } else {
      text += static_cast<char>(c);
    }
  }
  return text + "\"";
}

std::string Block(const EntryRecord& entry) {
  return "block " + std::to_string(entry.dataOffset) + "+" + std::to_string(entry.storedSize);
}

std::string Entry(uint32_t place, const EntryRecord& entry) {
  return "entry " + std::to_string(place) + " " + Quoted(entry);
}

struct Context {
  const char* path;
  const Archive* archive;
};

void PrintProblem(const VerifyProblem& problem, void* opaque) {
  const Context& context = *static_cast<const Context*>(opaque);
  const Archive& archive = *context.archive;
  std::string line;
  switch (problem.kind) {
    case VerifyProblemKind::EntryUnreadable:
      line =
          "entry " + std::to_string(problem.entry) + ": unreadable, and so is every entry after it";
      break;
    case VerifyProblemKind::IndexInHeader:
      line = "index at " + std::to_string(archive.header().indexOffset) +
             " lies inside the header (" + std::to_string(archive.headerSize()) + " bytes)";
      break;
    case VerifyProblemKind::BlockInHeader:
      line = Entry(problem.entry, *problem.record) + ": " + Block(*problem.record) +
             " starts inside the header (" + std::to_string(archive.headerSize()) + " bytes)";
      break;
    case VerifyProblemKind::BlockPastIndex:
      line = Entry(problem.entry, *problem.record) + ": " + Block(*problem.record) +
             " runs past the index at " + std::to_string(archive.header().indexOffset);
      break;
    case VerifyProblemKind::BlockOverflow:
      line = Entry(problem.entry, *problem.record) + ": " + Block(*problem.record) +
             " ends beyond the 4 GiB limit of positions";
      break;
    case VerifyProblemKind::BlockOverlap:
      line = Entry(problem.entry, *problem.record) + ": " + Block(*problem.record) + " overlaps " +
             Entry(problem.other, *problem.otherRecord) + " " + Block(*problem.otherRecord);
      break;
    case VerifyProblemKind::DuplicateName:
      line = Entry(problem.entry, *problem.record) + ": same name as entry " +
             std::to_string(problem.other);
      break;
    case VerifyProblemKind::NameTooLong:
      line = Entry(problem.entry, *problem.record) + ": name of " +
             std::to_string(problem.record->nameLength) +
             " bytes cannot be written back (at most 250)";
      break;
  }
  std::fprintf(stderr, "rfa: %s: %s\n", context.path, line.c_str());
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
  std::printf("%s: ok, %u %s\n", path, archive.entryCount(),
              archive.entryCount() == 1 ? "entry" : "entries");
  return kExitOk;
}
