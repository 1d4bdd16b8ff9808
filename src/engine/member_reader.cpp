// The copy of a member's bytes out of the archive, in blocks, read at their positions.
#include "engine/member_copy.h"

static_assert(ProgressMeter::kReportStep == kCopyBlockSize, "progress is told of copy blocks");

Status CopyMemberBytes(FileHandle archive, uint32_t offset, uint32_t size, MemoryBlock& buffer,
                       const MemberSink& sink, ProgressMeter* progress, const ProgressMeter* stop) {
  if (stop == nullptr) stop = progress;
  // Small members go through one block; the first member larger than that takes the large
  // buffer, which then serves every member after it.
  size_t wanted = size > kCopyBlockSize ? kLargeCopyBlockSize : kCopyBlockSize;
  if (buffer.size() < wanted) {
    MemoryBlock larger;
    if (!larger.Take(wanted)) return Status(ArchiveError::NoMemory);
    buffer.Swap(larger);
  }
  const uint32_t block = static_cast<uint32_t>(buffer.size());
  uint32_t at = offset;
  uint32_t remaining = size;
  Status copied;
  if (progress != nullptr) progress->Begin(remaining);
  while (copied.ok() && remaining != 0) {
    uint32_t n = remaining < block ? remaining : block;
    if (FileReadAt(archive, at, buffer.data(), n) != n) {
      copied = Status(ArchiveError::ReadFailed, FileLastError());
      break;
    }
    // A sink need not be a file primitive, which sets the last error on every call.
    FileSetLastError(FileError::None);
    if (!sink.put(sink.target, buffer.data(), n)) {
      copied = Status(ArchiveError::OutputWriteFailed, FileLastError());
      break;
    }
    at += n;
    remaining -= n;
    if (progress != nullptr) progress->AdvanceInSteps(n);
    if (stop != nullptr && stop->stopped() && remaining != 0) {
      copied = Status(ArchiveError::Cancelled);
      break;
    }
  }
  if (progress != nullptr) progress->End();
  return copied;
}

bool ReadMember(ArchiveFile& file, MemoryBlock& buffer, const EntryRecord& entry,
                const MemberSink& sink) {
  if (!file.IsOpen()) return file.Fail(ArchiveError::NoArchive);
  Status copied = CopyMemberBytes(file.fileHandle, entry.dataOffset, entry.storedSize, buffer, sink,
                                  &file.progress);
  return copied.ok() ? file.Succeed() : file.Fail(copied);
}
