// Comparison of two sides by content: the names in byte order, merged; for a name on both sides,
// the sizes first and, when they agree, the bytes, read through the member copy loop on one side
// and at the same positions on the other.
#include "pellmor/compare.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <cstring>

#include "engine/archive_internals.h"
#include "engine/file.h"
#include "engine/member_copy.h"
#include "pellmor/entry_walk.h"

struct ContentSide::Held {
  ArchiveFile* file = nullptr;     // an archive's side
  std::unique_ptr<PackList> list;  // a folder's side
  std::vector<Item> items;
  std::string names;  // an archive's: the names of `items`, back to back
  std::vector<std::string> problems;
};

ContentSide::ContentSide(Archive& archive) : ContentSide(FileOf(archive)) {}

ContentSide::ContentSide(ArchiveFile& file) : held_(new Held) { held_->file = &file; }

ContentSide::ContentSide(const std::string& directory, const std::string& prefix,
                         PackList::Skip skip, PackList::LeaveOut leaveOut)
    : held_(new Held) {
  held_->list.reset(new PackList(directory, false, std::move(skip)));
  if (leaveOut) held_->list->SetLeaveOut(std::move(leaveOut));
  held_->list->Add(".", prefix, true);
}

ContentSide::~ContentSide() = default;

bool ContentSide::IsArchive() const { return held_->file != nullptr; }

const std::vector<std::string>& ContentSide::Problems() const { return held_->problems; }

const std::vector<ContentSide::Item>& ContentSide::Items() const { return held_->items; }

namespace {

bool NameBefore(const ContentSide::Item& a, const ContentSide::Item& b) { return a.name < b.name; }

}  // namespace

bool ContentSide::Load(const NameFilter& filter) {
  std::vector<Item>& items = held_->items;
  items.clear();
  if (held_->list) {
    PackList& list = *held_->list;
    list.Sort();
    held_->problems = list.Problems();
    if (!held_->problems.empty()) return false;
    const std::vector<PackList::Item>& found = list.Items();
    for (uint32_t k = 0; k < found.size(); ++k) {
      if (filter && !filter(found[k].name)) continue;
      items.push_back(Item{found[k].name, found[k].size, 0, k});
    }
    return true;  // sorted by the walk
  }
  EntryWalk walk(*held_->file);
  EntryRecord record;
  std::string& names = held_->names;
  names.clear();
  std::vector<size_t> starts;
  while (walk.Next(record)) {
    std::string name(record.name);
    if (filter && !filter(name)) continue;
    starts.push_back(names.size());
    names += name;
    items.push_back(Item{std::string_view(), record.storedSize, record.dataOffset, walk.Place()});
  }
  starts.push_back(names.size());
  // Views into the store once it has stopped growing.
  for (size_t k = 0; k < items.size(); ++k) {
    items[k].name = std::string_view(names.data() + starts[k], starts[k + 1] - starts[k]);
  }
  if (walk.Failed()) return held_->file->Fail(walk.status());
  // The side holds what it needs; the archive's copy of its index goes until a lookup or an edit
  // reads it again, so that two sides never hold two copies.
  if (IndexCache* copy = held_->file->IndexCopy()) copy->Drop();
  // The first entry of each name stands for it: sorted stably, the later ones dropped.
  std::stable_sort(items.begin(), items.end(), NameBefore);
  items.erase(std::unique(items.begin(), items.end(),
                          [](const Item& a, const Item& b) { return a.name == b.name; }),
              items.end());
  return true;
}

const ContentSide::Item* ContentSide::Find(const std::string& name) const {
  const std::vector<Item>& items = held_->items;
  auto at = std::lower_bound(items.begin(), items.end(), Item{std::string_view(name), 0, 0, 0},
                             NameBefore);
  return at != items.end() && at->name == name ? &*at : nullptr;
}

std::string ContentSide::DiskPathOf(const Item& item) const {
  if (!held_->list) return std::string();
  return held_->list->DiskPath(held_->list->Items()[item.place]);
}

PathInfo ContentSide::FoundOf(const Item& item) const {
  return held_->list->Items()[item.place].Found();
}

ArchiveFile* ContentSide::archiveFile() const { return held_->file; }

namespace {

// Where an item's bytes are read from: the archive's handle at the member's offset, or the
// item's file opened for the comparison and closed after it.
class OpenedBytes {
 public:
  OpenedBytes(const ContentSide& side, const ContentSide::Item& item) : offset_(item.dataOffset) {
    if (side.archiveFile() != nullptr) {
      handle_ = side.archiveFile()->fileHandle;
    } else {
      handle_ = FileOpen(side.DiskPathOf(item).c_str(), kFileRead, FileCreation::OpenExisting);
      owned_ = true;
    }
  }
  ~OpenedBytes() {
    if (owned_ && handle_ != kNoFile) FileClose(handle_);
  }
  OpenedBytes(const OpenedBytes&) = delete;
  OpenedBytes& operator=(const OpenedBytes&) = delete;

  bool IsOpen() const { return handle_ != kNoFile; }
  FileHandle handle() const { return handle_; }
  uint32_t offset() const { return offset_; }
  // How a failure to read these bytes is told: the archive's or a source file's.
  ArchiveError readError() const {
    return owned_ ? ArchiveError::SourceFailed : ArchiveError::ReadFailed;
  }

 private:
  FileHandle handle_ = kNoFile;
  uint32_t offset_;
  bool owned_ = false;
};

// Takes each block of one side and holds it against the same bytes of the other.
struct Matcher {
  const OpenedBytes& other;
  MemoryBlock& buffer;
  uint32_t done = 0;
  bool differs = false;
  bool otherFailed = false;

  bool operator()(const void* bytes, uint32_t n) {
    if (FileReadAt(other.handle(), other.offset() + done, buffer.data(), n) != n) {
      otherFailed = true;
      return false;
    }
    if (std::memcmp(bytes, buffer.data(), n) != 0) {
      differs = true;
      return false;
    }
    done += n;
    return true;
  }
};

// Two items of the same size, the bytes of `a` read through the member copy loop and held
// against those of `b`. The buffers are the comparing thread's own.
enum class Verdict : unsigned char { Same, Differ, Failed };
Verdict CompareBytes(const ContentSide& sideA, const ContentSide::Item& a, const ContentSide& sideB,
                     const ContentSide::Item& b, MemoryBlock& bufferA, MemoryBlock& bufferB,
                     const ProgressMeter* stop, Status& failure) {
  OpenedBytes bytesA(sideA, a);
  if (!bytesA.IsOpen()) {
    failure = Status(ArchiveError::SourceFailed, FileLastError());
    return Verdict::Failed;
  }
  OpenedBytes bytesB(sideB, b);
  if (!bytesB.IsOpen()) {
    failure = Status(ArchiveError::SourceFailed, FileLastError());
    return Verdict::Failed;
  }
  const size_t block = a.size > kCopyBlockSize ? kLargeCopyBlockSize : kCopyBlockSize;
  if (bufferB.size() < block && !bufferB.Take(block)) {
    failure = Status(ArchiveError::NoMemory);
    return Verdict::Failed;
  }
  Matcher matcher{bytesB, bufferB};
  Status copied = CopyMemberBytes(bytesA.handle(), bytesA.offset(), a.size, bufferA,
                                  SinkTo(matcher), nullptr, stop);
  if (copied.ok()) return Verdict::Same;
  if (matcher.differs) return Verdict::Differ;
  if (matcher.otherFailed) {
    failure = Status(bytesB.readError(), FileLastError());
  } else if (copied.error() == ArchiveError::ReadFailed) {
    failure = Status(bytesA.readError(), copied.fileError());
  } else {
    failure = copied;
  }
  return Verdict::Failed;
}

// The names on both sides whose sizes agree, compared by a few threads at once: most of the
// time goes to opening small files, which threads overlap. Each thread takes runs of pairs in
// order and has its own two buffers (at most 512 KiB). Once `stop` (an archive side's meter) is
// stopped, every pair not yet compared fails with Cancelled.
class ParallelComparison {
 public:
  struct Pair {
    const ContentSide::Item* a;
    const ContentSide::Item* b;
    Verdict verdict;
    Status failure;
  };

  ParallelComparison(const ContentSide& sideA, const ContentSide& sideB, std::vector<Pair>& pairs,
                     const ProgressMeter* stop)
      : sideA_(sideA), sideB_(sideB), pairs_(pairs), stop_(stop) {}

  void Run() {
    constexpr unsigned kMaxThreads = 8;
    constexpr size_t kPairsPerThread = 64;  // fewer pairs than this are not worth a thread
    unsigned wanted = std::thread::hardware_concurrency();
    if (wanted > kMaxThreads) wanted = kMaxThreads;
    if (wanted > pairs_.size() / kPairsPerThread) {
      wanted = static_cast<unsigned>(pairs_.size() / kPairsPerThread);
    }
    std::thread threads[kMaxThreads];
    unsigned started = 0;
    for (; started < wanted; ++started) {
      // A thread that the system will not start leaves its work to the others and this one.
      try {
        threads[started] = std::thread([this] { Work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    Work();
    for (unsigned t = 0; t < started; ++t) threads[t].join();
  }

 private:
  void Work() {
    constexpr size_t kRun = 32;
    MemoryBlock bufferA;
    MemoryBlock bufferB;
    for (;;) {
      size_t from = next_.fetch_add(kRun);
      if (from >= pairs_.size()) return;
      size_t to = from + kRun < pairs_.size() ? from + kRun : pairs_.size();
      for (size_t k = from; k < to; ++k) {
        Pair& pair = pairs_[k];
        if (stop_ != nullptr && stop_->stopped()) {
          pair.verdict = Verdict::Failed;
          pair.failure = Status(ArchiveError::Cancelled);
          continue;
        }
        pair.verdict =
            CompareBytes(sideA_, *pair.a, sideB_, *pair.b, bufferA, bufferB, stop_, pair.failure);
      }
    }
  }

  const ContentSide& sideA_;
  const ContentSide& sideB_;
  std::vector<Pair>& pairs_;
  const ProgressMeter* stop_;
  std::atomic<size_t> next_{0};
};

}  // namespace

bool CompareContents(ContentSide& a, ContentSide& b, std::vector<ContentChange>& changes,
                     Status& failure, std::string& failedName, const NameVisit& visit) {
  const std::vector<ContentSide::Item>& old = a.Items();
  const std::vector<ContentSide::Item>& now = b.Items();
  // The names on one side only and the sizes that differ are known from the lists; the pairs
  // left are compared byte for byte, then every change goes out in the order of the names.
  std::vector<ParallelComparison::Pair> pairs;
  size_t i = 0;
  size_t j = 0;
  while (i < old.size() && j < now.size()) {
    if (old[i].name < now[j].name) {
      ++i;
    } else if (now[j].name < old[i].name) {
      ++j;
    } else {
      if (old[i].size == now[j].size && old[i].size > 0) {
        pairs.push_back(ParallelComparison::Pair{&old[i], &now[j], Verdict::Same, Status()});
      }
      ++i;
      ++j;
    }
  }
  ArchiveFile* archive = a.archiveFile() != nullptr ? a.archiveFile() : b.archiveFile();
  ParallelComparison(a, b, pairs, archive != nullptr ? &archive->progress : nullptr).Run();
  for (const ParallelComparison::Pair& pair : pairs) {
    if (pair.verdict == Verdict::Failed) {
      failure = pair.failure;
      failedName = std::string(pair.a->name);
      return false;
    }
  }

  size_t p = 0;
  i = 0;
  j = 0;
  while (i < old.size() || j < now.size()) {
    if (visit)
      visit(j == now.size() || (i < old.size() && old[i].name < now[j].name) ? old[i].name
                                                                             : now[j].name);
    if (j == now.size() || (i < old.size() && old[i].name < now[j].name)) {
      changes.push_back(
          ContentChange{ContentChange::Removed, std::string(old[i].name), 0, old[i].size});
      ++i;
      continue;
    }
    if (i == old.size() || now[j].name < old[i].name) {
      changes.push_back(
          ContentChange{ContentChange::Added, std::string(now[j].name), now[j].size, 0});
      ++j;
      continue;
    }
    bool same = old[i].size == now[j].size;
    if (p < pairs.size() && pairs[p].a == &old[i]) {
      same = pairs[p++].verdict == Verdict::Same;
    }
    if (!same) {
      changes.push_back(ContentChange{ContentChange::Modified, std::string(old[i].name),
                                      now[j].size, old[i].size});
    }
    ++i;
    ++j;
  }
  return true;
}
