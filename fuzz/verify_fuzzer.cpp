// Archive checks: VerifyArchive and "rfa verify" on any input. Every problem reported must be a
// real one, and an archive reported clean must really be safe to edit: the whole index reads,
// every block lies in the data area apart from every other, and every entry is the one that a
// lookup of its name finds.
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "engine/archive_internals.h"
#include "memory_files/memory_files.h"
#include "engine/verify.h"
#include "fuzz_support.h"

namespace {

struct Reported {
  const Archive* archive;
  std::vector<VerifyProblem> problems;
};

uint64_t End(const EntryRecord& entry) { return uint64_t{entry.dataOffset} + entry.storedSize; }

void Collect(const VerifyProblem& problem, void* context) {
  Reported& reported = *static_cast<Reported*>(context);
  const Archive& archive = *reported.archive;
  // The records are valid only during the call: check what each problem claims now.
  const EntryRecord* record = problem.record;
  const EntryRecord* other = problem.otherRecord;
  switch (problem.kind) {
    case VerifyProblemKind::EntryUnreadable:
    case VerifyProblemKind::IndexInHeader: FUZZ_CHECK(record == nullptr && other == nullptr); break;
    case VerifyProblemKind::BlockInHeader:
      FUZZ_CHECK(record != nullptr && record->dataOffset < archive.headerSize());
      break;
    case VerifyProblemKind::BlockPastIndex:
      FUZZ_CHECK(record != nullptr && End(*record) > archive.header().indexOffset);
      break;
    case VerifyProblemKind::BlockOverflow:
      FUZZ_CHECK(record != nullptr && End(*record) > 0xFFFFFFFFu);
      break;
    case VerifyProblemKind::BlockOverlap:
      FUZZ_CHECK(record != nullptr && other != nullptr && problem.entry != problem.other);
      FUZZ_CHECK(record->storedSize != 0 && other->storedSize != 0);
      FUZZ_CHECK(record->dataOffset < End(*other) && other->dataOffset < End(*record));
      break;
    case VerifyProblemKind::DuplicateName:
      FUZZ_CHECK(record != nullptr && other != nullptr && problem.other < problem.entry);
      FUZZ_CHECK(std::strcmp(record->name, other->name) == 0);
      break;
    case VerifyProblemKind::NameTooLong:
      FUZZ_CHECK(record != nullptr && record->nameLength > kMaxWriteNameLength);
      break;
  }
  reported.problems.push_back(problem);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartWith(data, size);
  Archive archive;
  if (!archive.Open(kFuzzArchivePath)) {
    FUZZ_CHECK(FuzzRunCommand(CommandVerify, {kFuzzArchivePath}) == kExitFailure);
    return 0;
  }
  std::vector<SeenEntry> seen = FuzzWalk(archive, false);
  bool wholeIndex = seen.size() == archive.entryCount();

  Reported reported{&archive, {}};
  uint32_t problems = 0;
  FUZZ_CHECK(archive.Verify(Collect, &reported, problems));
  FUZZ_CHECK(problems == reported.problems.size());
  bool unreadableReported = false;
  for (const VerifyProblem& problem : reported.problems) {
    if (problem.kind == VerifyProblemKind::EntryUnreadable) {
      unreadableReported = true;
      FUZZ_CHECK(problem.entry == seen.size());
    } else if (problem.kind != VerifyProblemKind::IndexInHeader) {
      FUZZ_CHECK(problem.entry < seen.size());
    }
  }
  FUZZ_CHECK(unreadableReported == !wholeIndex);

  if (problems == 0) {
    // Clean: check every promise again the slow way.
    FUZZ_CHECK(archive.header().indexOffset >= archive.headerSize());
    MemoryBlock block;
    EntryRecord* entries = nullptr;
    FUZZ_CHECK(FileOf(archive).LoadIndex(block, entries));
    for (uint32_t i = 0; i < archive.entryCount(); ++i) {
      const EntryRecord& a = entries[i];
      FUZZ_CHECK(a.nameLength <= kMaxWriteNameLength);
      FUZZ_CHECK(a.dataOffset >= archive.headerSize() && End(a) <= archive.header().indexOffset);
      for (uint32_t j = i + 1; j < archive.entryCount(); ++j) {
        const EntryRecord& b = entries[j];
        bool shareBytes = a.storedSize != 0 && b.storedSize != 0 && a.dataOffset < End(b) &&
                          b.dataOffset < End(a);
        FUZZ_CHECK(!shareBytes);
      }
      EntryRecord found;
      FUZZ_CHECK(archive.FindFile(a.name, found) != nullptr);
      FUZZ_CHECK(found.entryPos == a.entryPos);
    }
  }

  // The command reports the same verdict. It opens the archive itself, so this one lets go.
  archive.CloseFile();
  int status = FuzzRunCommand(CommandVerify, {kFuzzArchivePath});
  FUZZ_CHECK(status == (problems == 0 ? kExitOk : kExitFailure));

  std::string after;
  FUZZ_CHECK(MemoryFileGet(kFuzzArchivePath, after));
  FUZZ_CHECK(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0));
  return 0;
}
