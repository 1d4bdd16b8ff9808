// Crash simulation: recording through a wrapper of the file system table, replay of the crash
// model, and the check of each state with the engine.
#include "support/crash_replay.h"

#include <utility>

#include "engine/archive_internals.h"
#include "engine/archive_internals.h"
#include "support/archive_builder.h"

namespace {

// Turns the recorded file operations of one edit into the files a crash could leave, and has the
// engine read each of them. CrashRecorder notes writes, truncations and flushes on their way down.
// CrashStates replays them through Apply on an in-memory image, dropping, isolating or tearing the
// unflushed ones, and EveryCrashReadsOldOrNew writes each result to the scratch file and judges it
// with ReadArchive. Apply leaves the image alone on a flush, because CrashStates itself tracks
// what is durable.
void Apply(std::string& image, const FileOperation& operation) {
  switch (operation.kind) {
    case FileOperation::Kind::Write:
      // string::replace throws when its start lies past the end, so the image grows first: 4 bytes
      // at position 10 of a 6-byte image make it 14 long, with zeros at 6 to 9.
      if (image.size() < operation.position + operation.bytes.size()) {
        image.resize(operation.position + operation.bytes.size(), '\0');
      }
      image.replace(operation.position, operation.bytes.size(), operation.bytes);
      break;
    case FileOperation::Kind::Truncate: image.resize(operation.position, '\0'); break;
    case FileOperation::Kind::Flush: break;
  }
}

// The part of a write that lies before (keepHead) or after its sector boundary `boundary`.
FileOperation Torn(const FileOperation& write, uint32_t boundary, bool keepHead) {
  // A write of 600 bytes at 500 torn at 512 splits after 12 bytes: the head is 12 bytes at 500,
  // the tail 588 bytes at 512. The boundary must lie inside the write, since one below its
  // position would wrap the unsigned subtraction.
  uint32_t split = boundary - write.position;
  if (keepHead) return {FileOperation::Kind::Write, write.position, write.bytes.substr(0, split)};
  return {FileOperation::Kind::Write, boundary, write.bytes.substr(split)};
}

// The sector boundaries strictly inside a write.
std::vector<uint32_t> Boundaries(const FileOperation& write) {
  std::vector<uint32_t> inside;
  uint32_t end = write.position + static_cast<uint32_t>(write.bytes.size());
  // Starts at the first boundary past the write's start and stops short of its end, so a write is
  // not torn where it begins or ends: 600 bytes at 500 give 512 and 1024, while 512 bytes at 512
  // give none.
  for (uint32_t b = (write.position / kSectorSize + 1) * kSectorSize; b < end; b += kSectorSize) {
    inside.push_back(b);
  }
  return inside;
}

std::string Describe(const FileOperation& operation) {
  switch (operation.kind) {
    case FileOperation::Kind::Write:
      return "write of " + std::to_string(operation.bytes.size()) + " at " +
             std::to_string(operation.position);
    case FileOperation::Kind::Truncate:
      return "truncation to " + std::to_string(operation.position);
    case FileOperation::Kind::Flush: break;
  }
  return "flush";
}

void CollectProblem(const VerifyProblem& problem, void* context) {
  auto* first = static_cast<std::string*>(context);
  // The text doubles as the "nothing seen yet" flag, so the caller must pass an empty string as
  // context; later problems leave the first one standing.
  if (first->empty()) {
    *first = "problem kind " + std::to_string(static_cast<int>(problem.kind)) + " at entry " +
             std::to_string(problem.entry);
  }
}

std::string Show(const MemberContents& members) {
  std::string text;
  for (const auto& member : members) {
    text += " " + member.first + "(" + std::to_string(member.second.size()) + ")";
  }
  return text.empty() ? " (none)" : text;
}

}  // namespace

CrashRecorder::CrashRecorder(FileHandle file) : WriteLimiter(Place::NextToBackEnd), file_(file) {}

// Writes to other files pass without being counted or recorded. The bytes are copied here because
// the caller's buffer need not outlive the call.
uint32_t CrashRecorder::Allowed(FileHandle file, uint32_t position, const void* data, uint32_t n) {
  if (file != file_) return n;
  // The counter moves on for a refused write too, so exactly one write fails; with failAt_ at -1
  // none does, as the count starts at 0.
  if (writes_++ == failAt_) return 0;
  operations_.push_back(
      {FileOperation::Kind::Write, position, std::string(static_cast<const char*>(data), n)});
  return n;
}

bool CrashRecorder::truncateHere(FileHandle file) {
  uint32_t position = 0;
  if (file == file_) {
    // A truncation cuts at the file's current position, which the call does not carry, so it is
    // asked for first. If it cannot be had, the truncation fails without touching the file, as the
    // record could not describe it.
    if (!Below().position(file, position)) return false;
    operations_.push_back({FileOperation::Kind::Truncate, position, std::string()});
  }
  return Below().truncateHere(file);
}

bool CrashRecorder::flush(FileHandle file) {
  if (file == file_) {
    operations_.push_back({FileOperation::Kind::Flush, 0, std::string()});
    ++flushes_;
  }
  return Below().flush(file);
}

std::string ApplyOperations(std::string image, const std::vector<FileOperation>& operations,
                            size_t count) {
  for (size_t i = 0; i < count && i < operations.size(); ++i) Apply(image, operations[i]);
  return image;
}

std::vector<CrashState> CrashStates(const std::string& before,
                                    const std::vector<FileOperation>& operations) {
  std::vector<CrashState> states;
  const size_t n = operations.size();
  std::string prefix = before;
  std::string durable = before;  // the file as of the last flush within the prefix
  size_t flushedUpTo = 0;        // operations [0, flushedUpTo) are on the disk
  // Runs to n inclusive, so the finished edit is a state too. For write, flush, write, each within
  // one sector, k = 0 and k = 2 give only the killed state, while k = 1 and k = 3 add three power
  // losses each, ten states in all.
  for (size_t k = 0; k <= n; ++k) {
    states.push_back(
        {"killed after " + std::to_string(k) + " of " + std::to_string(n) + " operations", prefix});
    // Power lost at this point: the operations since the last flush, each in its own way.
    const std::string lossAt = "power lost after " + std::to_string(k) + " operations, ";
    // Right after a flush, or before the first operation, nothing is pending and a power loss
    // would leave the same bytes as the kill above.
    if (k > flushedUpTo) {
      states.push_back({lossAt + "every unflushed operation lost", durable});
      for (size_t i = flushedUpTo; i < k; ++i) {
        const FileOperation& op = operations[i];
        std::string alone = durable;
        Apply(alone, op);
        states.push_back({lossAt + "only operation " + std::to_string(i) + " (" + Describe(op) +
                              ") reached the disk",
                          alone});
        std::string without = durable;
        // The remaining operations keep their recorded order, because a later write may overlap an
        // earlier one or follow a truncation.
        for (size_t j = flushedUpTo; j < k; ++j) {
          if (j != i) Apply(without, operations[j]);
        }
        states.push_back(
            {lossAt + "operation " + std::to_string(i) + " (" + Describe(op) + ") lost", without});
        if (op.kind != FileOperation::Kind::Write) continue;
        std::vector<uint32_t> inside = Boundaries(op);
        if (inside.empty()) continue;
        // With a single boundary all three picks are the same one, and with two the middle equals
        // the last; the repeated states cost time but change no verdict.
        for (uint32_t boundary : {inside.front(), inside[inside.size() / 2], inside.back()}) {
          for (bool keepHead : {true, false}) {
            std::string torn = durable;
            for (size_t j = flushedUpTo; j < k; ++j) {
              // Only operation i is torn; the other pending ones are applied whole, so a failure
              // points at this one write.
              Apply(torn, j == i ? Torn(op, boundary, keepHead) : operations[j]);
            }
            states.push_back({lossAt + "operation " + std::to_string(i) + " (" + Describe(op) +
                                  ") torn at " + std::to_string(boundary) +
                                  (keepHead ? ", head kept" : ", tail kept"),
                              torn});
          }
        }
      }
    }
    if (k == n) break;
    Apply(prefix, operations[k]);
    // Moving flushedUpTo past the flush means the pending range never holds a flush, only writes
    // and truncations.
    if (operations[k].kind == FileOperation::Kind::Flush) {
      durable = prefix;
      flushedUpTo = k + 1;
    }
  }
  return states;
}

::testing::AssertionResult ReadArchive(const std::string& path, MemberContents& members) {
  members.clear();
  Archive archive;
  if (!archive.Open(path.c_str())) {
    return ::testing::AssertionFailure()
           << "does not open: " << ArchiveErrorText(archive.status().error());
  }
  std::string problem;
  uint32_t problems = 0;
  if (!archive.Verify(CollectProblem, &problem, problems)) {
    // Each return after a successful Open closes the file first, since an Archive keeps it open
    // and the next state is written to the same path.
    archive.CloseFile();
    return ::testing::AssertionFailure() << "cannot be checked";
  }
  if (problems != 0) {
    archive.CloseFile();
    return ::testing::AssertionFailure() << problems << " problems, the first " << problem;
  }
  EntryRecord entry;
  std::vector<std::pair<std::string, uint32_t>> blocks;
  std::vector<uint32_t> sizes;
  EntryWalk walk(archive);
  // Names, offsets and sizes are gathered before any member is read, so the seeks below do not mix
  // with the walk on the same open archive.
  while (walk.Next(entry)) {
    blocks.push_back({entry.name, entry.dataOffset});
    sizes.push_back(entry.storedSize);
  }
  // Next also returns false when the walk fails, so only the comparison with the entry count tells
  // a complete walk from one that broke off.
  if (blocks.size() != archive.entryCount()) {
    archive.CloseFile();
    return ::testing::AssertionFailure() << "the walk stops at entry " << blocks.size();
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::string bytes(sizes[i], '\0');
    // An empty member needs only the seek to succeed; for others a short read counts as a failure.
    if (!FileOf(archive).Seek(blocks[i].second) ||
        (sizes[i] != 0 && FileOf(archive).Read(&bytes[0], sizes[i]) != sizes[i])) {
      archive.CloseFile();
      return ::testing::AssertionFailure() << "member " << blocks[i].first << " cannot be read";
    }
    members[blocks[i].first] = bytes;
  }
  archive.CloseFile();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult EveryCrashReadsOldOrNew(const std::string& beforeBytes,
                                                   const std::string& afterBytes,
                                                   const std::vector<FileOperation>& operations,
                                                   const std::string& scratchPath) {
  // Checked first, because states built from an incomplete record would prove nothing about the
  // real edit.
  if (ApplyOperations(beforeBytes, operations, operations.size()) != afterBytes) {
    return ::testing::AssertionFailure() << "the record does not replay to the file's end state";
  }
  MemberContents before;
  MemberContents after;
  // Both end states go through the same reader as the crash states, so the comparison below is
  // like with like, and an archive that was already unreadable is reported as such.
  if (!WriteWholeFile(scratchPath, beforeBytes)) return ::testing::AssertionFailure() << "write";
  ::testing::AssertionResult readBefore = ReadArchive(scratchPath, before);
  if (!readBefore) return ::testing::AssertionFailure() << "before: " << readBefore.message();
  if (!WriteWholeFile(scratchPath, afterBytes)) return ::testing::AssertionFailure() << "write";
  ::testing::AssertionResult readAfter = ReadArchive(scratchPath, after);
  if (!readAfter) return ::testing::AssertionFailure() << "after: " << readAfter.message();

  std::vector<CrashState> states = CrashStates(beforeBytes, operations);
  for (const CrashState& state : states) {
    if (!WriteWholeFile(scratchPath, state.bytes)) return ::testing::AssertionFailure() << "write";
    MemberContents members;
    ::testing::AssertionResult read = ReadArchive(scratchPath, members);
    if (!read) return ::testing::AssertionFailure() << state.label << ": " << read.message();
    // The maps are compared whole: a state with one member's new bytes beside another's old ones
    // matches neither and fails, even though it opens and verifies.
    if (members != before && members != after) {
      return ::testing::AssertionFailure()
             << state.label << ": members" << Show(members) << " are neither the old"
             << Show(before) << " nor the new" << Show(after);
    }
  }
  return ::testing::AssertionSuccess() << states.size() << " states";
}
