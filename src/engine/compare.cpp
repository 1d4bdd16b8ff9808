// Comparison of two sides by content: the names in byte order, merged; for a name on both sides,
// the sizes first and, when they agree, the bytes, read through the member copy loop on one side
// and at the same positions on the other.
#include "pellmor/compare.h"

#include <algorithm>
#include <cstring>

#include "engine/archive_internals.h"
#include "engine/file.h"
#include "engine/member_copy.h"
#include "pellmor/entry_walk.h"

struct ContentSide::Held {
  ArchiveFile* file = nullptr;     // an archive's side
  std::unique_ptr<PackList> list;  // a folder's side
  std::vector<Item> items;
  std::vector<std::string> problems;
  MemoryBlock buffer;  // the copy loop's, kept from one member to the next
};

ContentSide::ContentSide(Archive& archive) : ContentSide(FileOf(archive)) {}

ContentSide::ContentSide(ArchiveFile& file) : held_(new Held) { held_->file = &file; }

ContentSide::ContentSide(const std::string& directory, const std::string& prefix,
                         PackList::Skip skip)
    : held_(new Held) {
  held_->list.reset(new PackList(directory, false, std::move(skip)));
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
  while (walk.Next(record)) {
    std::string name(record.name);
    if (filter && !filter(name)) continue;
    items.push_back(Item{std::move(name), record.storedSize, record.dataOffset, walk.Place()});
  }
  if (walk.Failed()) return held_->file->Fail(walk.status());
  // The first entry of each name stands for it: sorted stably, the later ones dropped.
  std::stable_sort(items.begin(), items.end(), NameBefore);
  items.erase(std::unique(items.begin(), items.end(),
                          [](const Item& a, const Item& b) { return a.name == b.name; }),
              items.end());
  return true;
}

const ContentSide::Item* ContentSide::Find(const std::string& name) const {
  const std::vector<Item>& items = held_->items;
  auto at = std::lower_bound(items.begin(), items.end(), Item{name, 0, 0, 0}, NameBefore);
  return at != items.end() && at->name == name ? &*at : nullptr;
}

std::string ContentSide::DiskPathOf(const Item& item) const {
  if (!held_->list) return std::string();
  return held_->list->DiskPath(held_->list->Items()[item.place]);
}

namespace {

// Where an item's bytes are read from: the archive's handle at the member's offset, or the
// item's file opened for the comparison and closed after it.
class OpenedBytes {
 public:
  OpenedBytes(ArchiveFile* archive, const std::string& disk, uint32_t offset) : offset_(offset) {
    if (archive != nullptr) {
      handle_ = archive->fileHandle;
    } else {
      handle_ = FileOpen(disk.c_str(), kFileRead, FileCreation::OpenExisting);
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

}  // namespace

bool ContentSide::SameBytes(const Item& mine, ContentSide& other, const Item& theirs, bool& same,
                            Status& failure) {
  same = false;
  OpenedBytes a(held_->file, DiskPathOf(mine), mine.dataOffset);
  if (!a.IsOpen()) {
    failure = Status(ArchiveError::SourceFailed, FileLastError());
    return false;
  }
  OpenedBytes b(other.held_->file, other.DiskPathOf(theirs), theirs.dataOffset);
  if (!b.IsOpen()) {
    failure = Status(ArchiveError::SourceFailed, FileLastError());
    return false;
  }
  MemoryBlock& otherBuffer = other.held_->buffer;
  const size_t block = mine.size > kCopyBlockSize ? kLargeCopyBlockSize : kCopyBlockSize;
  if (otherBuffer.size() < block && !otherBuffer.Take(block)) {
    failure = Status(ArchiveError::NoMemory);
    return false;
  }
  Matcher matcher{b, otherBuffer};
  Status copied =
      CopyMemberBytes(a.handle(), a.offset(), mine.size, held_->buffer, SinkTo(matcher), nullptr);
  if (copied.ok() || matcher.differs) {
    same = copied.ok();
    return true;
  }
  failure = matcher.otherFailed                          ? Status(b.readError(), FileLastError())
            : copied.error() == ArchiveError::ReadFailed ? Status(a.readError(), copied.fileError())
                                                         : copied;
  return false;
}

bool CompareContents(ContentSide& a, ContentSide& b, std::vector<ContentChange>& changes,
                     Status& failure, std::string& failedName) {
  const std::vector<ContentSide::Item>& old = a.Items();
  const std::vector<ContentSide::Item>& now = b.Items();
  size_t i = 0;
  size_t j = 0;
  while (i < old.size() || j < now.size()) {
    if (j == now.size() || (i < old.size() && old[i].name < now[j].name)) {
      changes.push_back(ContentChange{ContentChange::Removed, old[i].name, 0, old[i].size});
      ++i;
      continue;
    }
    if (i == old.size() || now[j].name < old[i].name) {
      changes.push_back(ContentChange{ContentChange::Added, now[j].name, now[j].size, 0});
      ++j;
      continue;
    }
    bool same = old[i].size == now[j].size;
    if (same && old[i].size > 0 && !a.SameBytes(old[i], b, now[j], same, failure)) {
      failedName = old[i].name;
      return false;
    }
    if (!same) {
      changes.push_back(
          ContentChange{ContentChange::Modified, old[i].name, now[j].size, old[i].size});
    }
    ++i;
    ++j;
  }
  return true;
}
