// The walk of the PATHs to pack.
#include "pellmor/pack_list.h"

#include <algorithm>
#include <numeric>

#include "engine/format.h"
#include "engine/names.h"
#include "engine/paths.h"
#include "pellmor/status.h"

namespace {

std::string Joined(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (EndsWithPathSeparator(directory.c_str())) return directory + name;
  return directory + kPathSeparator + name;
}

// The member name that PATH gives: its levels with "/" between them, empty and "." levels
// dropped. False, with the reason, for an absolute PATH or one with a ".." level.
bool NameOfPath(const std::string& path, std::string& name, const char*& reason) {
  std::string plain = path;
#if defined(_WIN32)
  // The separators are characters: the second byte of a double-byte one is none.
  for (const char* p = plain.c_str(); *p != '\0';) {
    const char* next = NextCharacter(p);
    if (*p == '\\' && next == p + 1) plain[static_cast<size_t>(p - plain.c_str())] = '/';
    p = next;
  }
  if (plain.size() >= 2 && plain[1] == ':') {
    reason = "absolute path refused";
    return false;
  }
#endif
  if (!plain.empty() && plain[0] == '/') {
    reason = "absolute path refused";
    return false;
  }
  name.clear();
  size_t start = 0;
  while (start <= plain.size()) {
    size_t end = plain.find('/', start);
    if (end == std::string::npos) end = plain.size();
    std::string level = plain.substr(start, end - start);
    if (level == "..") {
      reason = "path with a \"..\" level refused";
      return false;
    }
    if (!level.empty() && level != ".") {
      if (!name.empty()) name += '/';
      name += level;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

ArchiveError PackList::NameProblem(const std::string& name) {
  return MemberPathProblem(name.c_str());
}

void PackList::Problem(const std::string& subject, const std::string& reason) {
  problems_.push_back(subject + ": " + reason);
}

bool PackList::NameRefused(const std::string& subject, const std::string& name) {
  ArchiveError problem = NameProblem(name);
  if (problem == ArchiveError::None) return false;
  Problem(subject, ArchiveErrorText(problem));
  return true;
}

void PackList::Add(const std::string& path, const std::string& folder, bool recursive) {
  std::string name;
  const char* reason = nullptr;
  if (!NameOfPath(path, name, reason)) {
    Problem(path, reason);
    return;
  }
  if (leaveOut_ && !(folder + name).empty() && leaveOut_(folder + name)) return;
  // A directory's name is checked here once, rather than in each name below it.
  std::string rootName = folder + name;
  if (!rootName.empty() && rootName.back() == '/') rootName.pop_back();
  if (!rootName.empty() && NameRefused(path, rootName)) return;
  std::string disk = DiskPathOf(path);
  PathInfo info;
  if (!PathInfoOf(disk.c_str(), followLinks_, info)) {
    Problem(path, FileErrorText(FileLastError()));
    return;
  }
  uint32_t root = static_cast<uint32_t>(roots_.size());
  if (info.kind == PathKind::Directory && recursive) {
    std::string below = folder + name;
    if (name.empty() && !below.empty()) below.pop_back();  // PATH "." into a folder
    roots_.push_back(Root{disk, below.size()});
    std::vector<PathInfo> parents{info};
    // Without -L each level is opened within the one above it and never through a link, so
    // that a link put in the place of a level while the walk runs leads it nowhere.
    DirectoryHandle level = kNoDirectory;
    if (!followLinks_) {
      level = DirectoryOpen(kNoDirectory, disk.c_str(), false);
      if (level == kNoDirectory) {
        Problem(path, FileErrorText(FileLastError()));
        return;
      }
    }
    Walk(level, disk, below, root, parents);
    DirectoryClose(level);
    return;
  }
  if (info.kind == PathKind::File) {
    // A file PATH stands for itself; its name has no part below the root.
    roots_.push_back(Root{disk, folder.size() + name.size()});
    AddFile(disk, folder + name, root, info);
    return;
  }
  if (info.kind == PathKind::Directory) {
    Problem(path, "is a directory");
  } else if (info.kind == PathKind::Link) {
    Problem(path, "symbolic link (-L follows links)");
  } else {
    Problem(path, "not a regular file");
  }
}

void PackList::Walk(DirectoryHandle level, const std::string& disk, const std::string& name,
                    uint32_t root, std::vector<PathInfo>& parents) {
  std::vector<std::string> children;
  auto collect = [](void* context, const char* child) {
    static_cast<std::vector<std::string>*>(context)->push_back(child);
    return true;
  };
  bool listed = level != kNoDirectory ? ListDirectoryIn(level, collect, &children)
                                      : ListDirectory(disk.c_str(), collect, &children);
  if (!listed) {
    Problem(disk, std::string("cannot read directory: ") + FileErrorText(FileLastError()));
    return;
  }
  std::sort(children.begin(), children.end());
  for (const std::string& child : children) {
    std::string childDisk = Joined(disk, child);
    std::string childName = name.empty() ? child : name + "/" + child;
    if (leaveOut_ && leaveOut_(childName)) continue;
    if (NameRefused(childDisk, childName)) continue;
    PathInfo info;
    bool known = level != kNoDirectory ? PathInfoIn(level, child.c_str(), info)
                                       : PathInfoOf(childDisk.c_str(), followLinks_, info);
    if (!known) {
      Problem(childDisk, FileErrorText(FileLastError()));
      continue;
    }
    switch (info.kind) {
      case PathKind::File: AddFile(childDisk, childName, root, info); break;
      case PathKind::Link: Problem(childDisk, "symbolic link (-L follows links)"); break;
      case PathKind::Other: Problem(childDisk, "not a regular file"); break;
      case PathKind::Directory: {
        // Followed links can lead back up the tree; each directory is entered once per branch.
        bool loop = std::any_of(parents.begin(), parents.end(),
                                [&](const PathInfo& parent) { return SameFile(parent, info); });
        if (loop) {
          Problem(childDisk, "symbolic link loop");
          break;
        }
        DirectoryHandle below = kNoDirectory;
        if (level != kNoDirectory) {
          below = DirectoryOpen(level, child.c_str(), false);
          if (below == kNoDirectory) {
            FileError reason = FileLastError();
            Problem(childDisk, reason == FileError::IsLink ? "symbolic link (-L follows links)"
                                                           : FileErrorText(reason));
            break;
          }
        }
        parents.push_back(info);
        Walk(below, childDisk, childName, root, parents);
        parents.pop_back();
        DirectoryClose(below);
        break;
      }
    }
  }
}

void PackList::AddFile(const std::string& disk, const std::string& name, uint32_t root,
                       const PathInfo& info) {
  if (skip_ && skip_(info)) return;
  if (name.empty()) {
    Problem(disk, "no member name");
    return;
  }
  if (name.size() > kMaxWriteNameLength) {
    Problem(disk, "member name longer than 250 bytes");
    return;
  }
  if (info.size >= kMaxFilePosition) {
    Problem(disk, FileErrorText(FileError::TooLarge));
    return;
  }
  if (checkReadable_ && !PathIsReadable(disk.c_str())) {
    Problem(disk, std::string("cannot read: ") + FileErrorText(FileLastError()));
    return;
  }
  items_.push_back(Item{name, root, static_cast<uint32_t>(info.size), info.volume, info.file,
                        info.modified, info.changed});
}

void PackList::Sort() {
  std::vector<size_t> order(items_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return items_[a].name < items_[b].name; });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (size_t i : order) {
    if (!sorted.empty() && sorted.back().name == items_[i].name) {
      if (!SameFile(sorted.back().Found(), items_[i].Found())) {
        Problem(items_[i].name, "two files for one member name");
      }
      continue;
    }
    sorted.push_back(std::move(items_[i]));
  }
  items_ = std::move(sorted);
}

void PackList::SortWithinEachPath() {
  std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
    return a.root != b.root ? a.root < b.root : a.name < b.name;
  });
}

std::string PackList::DiskPathOf(const std::string& path) const { return Joined(directory_, path); }

std::string PackList::DiskPath(const Item& item) const {
  const Root& root = roots_[item.root];
  if (item.name.size() == root.nameLength) return root.disk;
  // The rest of the name below the root, levels turned into disk levels; an empty root name
  // (PATH ".") has no "/" in front of its rest.
  size_t from = root.nameLength == 0 ? 0 : root.nameLength + 1;
  std::string rest = item.name.substr(from);
  if (kPathSeparator != '/') std::replace(rest.begin(), rest.end(), '/', kPathSeparator);
  return Joined(root.disk, rest);
}

uint64_t PackList::NameBytes() const {
  uint64_t total = 0;
  for (const Item& item : items_) total += item.name.size();
  return total;
}

uint64_t PackList::DataBytes() const {
  uint64_t total = 0;
  for (const Item& item : items_) total += item.size;
  return total;
}
