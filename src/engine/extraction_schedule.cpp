// The planned outputs' records, their numbered directories, and the order of their writes.
#include "engine/extraction_schedule.h"

#include <algorithm>
#include <cstring>

namespace {

// Makes room for `needed` bytes in `block`, of which the first `used` are kept; the block grows
// by doubling from `first` bytes, so that a plan of tens of thousands of outputs is copied only a
// few times.
bool Reserve(MemoryBlock& block, size_t used, size_t needed, size_t first) {
  if (needed <= block.size()) return true;
  size_t wanted = block.size() < first ? first : block.size() * 2;
  while (wanted < needed) wanted *= 2;
  MemoryBlock larger;
  if (!larger.Take(wanted)) return false;
  if (used > 0) CopyBytes(larger.data(), block.data(), used);
  block.Swap(larger);
  return true;
}

size_t DirectoryLength(const char* relative) {
  const char* slash = FindLastChar(relative, '/');
  return slash != nullptr ? static_cast<size_t>(slash - relative) + 1 : 0;
}

}  // namespace

bool ExtractionSchedule::StoreText(const char* text, size_t n, uint32_t& at) {
  uint64_t needed = uint64_t{textsUsed_} + n + 1;
  if (needed > 0xFFFFFFFFu || !Reserve(texts_, textsUsed_, static_cast<size_t>(needed), 1024)) {
    return false;
  }
  char* texts = static_cast<char*>(texts_.data());
  CopyBytes(texts + textsUsed_, text, n);
  texts[textsUsed_ + n] = '\0';
  at = textsUsed_;
  textsUsed_ = static_cast<uint32_t>(needed);
  return true;
}

const char* ExtractionSchedule::DirectoryText(uint32_t directory) const {
  const Directory* directories = static_cast<const Directory*>(directories_.data());
  return static_cast<const char*>(texts_.data()) + directories[directory].text;
}

bool ExtractionSchedule::NumberDirectory(const char* text, uint32_t length, uint32_t& number) {
  Directory* directories = static_cast<Directory*>(directories_.data());
  // Outputs of one directory mostly follow one another in the plan.
  if (lastDirectory_ < directoryCount_ && directories[lastDirectory_].length == length &&
      std::memcmp(DirectoryText(lastDirectory_), text, length) == 0) {
    number = lastDirectory_;
    return true;
  }
  // At most half full, so that every probe ends soon at an empty slot.
  if (uint64_t{directoryCount_ + 1} * 2 > slotCount_) {
    uint32_t count = slotCount_ != 0 ? slotCount_ * 2 : 64;
    MemoryBlock larger;
    if (!larger.Take(sizeof(uint32_t) * count)) return false;  // zero-filled: every slot empty
    uint32_t* slots = static_cast<uint32_t*>(larger.data());
    for (uint32_t d = 0; d < directoryCount_; ++d) {
      uint32_t i = HashBytes(DirectoryText(d), directories[d].length) & (count - 1);
      while (slots[i] != 0) i = (i + 1) & (count - 1);
      slots[i] = d + 1;
    }
    slots_.Swap(larger);
    slotCount_ = count;
  }
  uint32_t* slots = static_cast<uint32_t*>(slots_.data());
  uint32_t i = HashBytes(text, length) & (slotCount_ - 1);
  for (; slots[i] != 0; i = (i + 1) & (slotCount_ - 1)) {
    uint32_t d = slots[i] - 1;
    if (directories[d].length == length && std::memcmp(DirectoryText(d), text, length) == 0) {
      number = lastDirectory_ = d;
      return true;
    }
  }
  uint32_t at;
  if (!Reserve(directories_, sizeof(Directory) * directoryCount_,
               sizeof(Directory) * (directoryCount_ + 1), 64 * sizeof(Directory)) ||
      !StoreText(text, length, at)) {
    return false;
  }
  directories = static_cast<Directory*>(directories_.data());
  directories[directoryCount_] = Directory{at, length};
  slots[i] = directoryCount_ + 1;
  number = lastDirectory_ = directoryCount_++;
  return true;
}

bool ExtractionSchedule::Add(const char* relative, const EntryRecord& entry, uint32_t number,
                             bool inCopy) {
  if (count_ >= kOwn - 1) return false;
  size_t directoryLength = DirectoryLength(relative);
  const char* ownName = relative + directoryLength;
  uint32_t directory;
  if (!NumberDirectory(relative, static_cast<uint32_t>(directoryLength), directory) ||
      !Reserve(records_, sizeof(Record) * count_, sizeof(Record) * (count_ + 1),
               256 * sizeof(Record))) {
    return false;
  }
  // The member's name is read again from the index copy where its last level is the output's
  // file name (every output of rfa extract and of the C library); only other outputs keep
  // their own.
  uint32_t member = number;
  const char* entryOwn = entry.name + DirectoryLength(entry.name);
  if (!inCopy || TextCompare(entryOwn, ownName) != 0) {
    uint32_t fileName;
    uint32_t name;
    if (!Reserve(owns_, sizeof(Own) * ownCount_, sizeof(Own) * (ownCount_ + 1), 16 * sizeof(Own)) ||
        !StoreText(ownName, TextLength(ownName), fileName) ||
        !StoreText(entry.name, TextLength(entry.name), name)) {
      return false;
    }
    static_cast<Own*>(owns_.data())[ownCount_] =
        Own{entry.dataOffset, entry.storedSize, fileName, name};
    member = kOwn | ownCount_++;
  }
  Records()[count_++] = Record{member, directory, 0, 0};
  return true;
}

bool ExtractionSchedule::MemberOf(size_t output, const IndexCache* copy, EntryRecord& scratch,
                                  Member& into) const {
  const Record& record = Records()[output];
  if ((record.member & kOwn) != 0) {
    const Own& own = static_cast<const Own*>(owns_.data())[record.member & ~kOwn];
    into = Member{static_cast<const char*>(texts_.data()) + own.fileName, own.dataOffset,
                  own.storedSize};
    return true;
  }
  if (copy == nullptr || record.member >= copy->Readable()) return false;
  copy->Fill(record.member, scratch);
  into =
      Member{scratch.name + DirectoryLength(scratch.name), scratch.dataOffset, scratch.storedSize};
  return true;
}

const char* ExtractionSchedule::NameOf(size_t output, const IndexCache* copy,
                                       EntryRecord& scratch) const {
  const Record& record = Records()[output];
  if ((record.member & kOwn) != 0) {
    const Own& own = static_cast<const Own*>(owns_.data())[record.member & ~kOwn];
    return static_cast<const char*>(texts_.data()) + own.name;
  }
  if (copy == nullptr || record.member >= copy->Readable()) return nullptr;
  copy->Fill(record.member, scratch);
  return scratch.name;
}

void ExtractionSchedule::SetOutcome(size_t output, const Status& outcome) {
  Record& record = Records()[output];
  record.error = static_cast<uint16_t>(outcome.error());
  record.fileError = static_cast<uint16_t>(outcome.fileError());
}

void ExtractionSchedule::SetPending(size_t output) { Records()[output].error = kPending; }

Status ExtractionSchedule::Outcome(size_t output) const {
  const Record& record = Records()[output];
  return Status(static_cast<ArchiveError>(record.error), static_cast<FileError>(record.fileError));
}

uint32_t ExtractionSchedule::SizeOf(size_t output, const IndexCache* copy) const {
  EntryRecord scratch;
  Member member;
  return MemberOf(output, copy, scratch, member) ? member.storedSize : 0;
}

bool ExtractionSchedule::Arrange(unsigned workers, const IndexCache* copy) {
  Disarrange();
  const uint32_t directories = directoryCount_;
  // A counting sort by directory number: the outputs of one directory keep the plan's order.
  // `start` holds where each directory's run begins, `next` where its next output goes.
  MemoryBlock start;
  MemoryBlock next;
  if (!start.Take(sizeof(uint32_t) * (directories + 1)) ||
      !next.Take(sizeof(uint32_t) * (directories + 1)) || !order_.Take(sizeof(uint32_t) * count_)) {
    Disarrange();
    return false;
  }
  uint32_t* begin = static_cast<uint32_t*>(start.data());
  uint32_t* fill = static_cast<uint32_t*>(next.data());
  uint32_t* order = static_cast<uint32_t*>(order_.data());
  const Record* records = Records();
  for (size_t i = 0; i < count_; ++i) ++begin[records[i].directory + 1];
  for (uint32_t d = 0; d < directories; ++d) begin[d + 1] += begin[d];
  CopyBytes(fill, begin, sizeof(uint32_t) * directories);
  for (size_t i = 0; i < count_; ++i)
    order[fill[records[i].directory]++] = static_cast<uint32_t>(i);

  // A directory's run is one job unless its bytes exceed a share of them all, so that no thread
  // is left with a long tail of large members while the others wait. Its outputs are otherwise
  // made in the plan's order by one writer: where the file system takes two names for one file
  // (a short name on Windows), the one made first is the plan's first, whatever the workers.
  uint64_t total = 0;
  for (size_t i = 0; i < count_; ++i) total += SizeOf(i, copy);
  const uint64_t byteShare = std::max<uint64_t>(total / (8 * uint64_t{workers}), 1u << 20);
  size_t jobs = 0;
  for (int pass = 0; pass < 2; ++pass) {
    // The first pass counts the jobs, the second records them.
    if (pass == 1 && !jobs_.Take(sizeof(Job) * jobs)) {
      Disarrange();
      return false;
    }
    Job* out = static_cast<Job*>(jobs_.data());
    jobs = 0;
    for (uint32_t d = 0; d < directories; ++d) {
      uint64_t bytes = 0;
      uint32_t first = begin[d];
      for (uint32_t at = begin[d]; at < begin[d + 1]; ++at) {
        bytes += SizeOf(order[at], copy);
        if (bytes >= byteShare || at + 1 == begin[d + 1]) {
          if (pass == 1) out[jobs] = Job{d, first, at + 1 - first};
          ++jobs;
          first = at + 1;
          bytes = 0;
        }
      }
    }
  }
  jobCount_ = jobs;
  return true;
}

void ExtractionSchedule::Disarrange() {
  order_.Release();
  jobs_.Release();
  jobCount_ = 0;
}
