// The files that rfa create and rfa insert -r pack: the PATH operands walked on the disk, each
// file with the member name it gets, and every problem found on the way, so that all of them can
// be reported before anything is written.
#ifndef PELLMOR_PACK_LIST_H
#define PELLMOR_PACK_LIST_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pellmor/disk_path.h"
#include "pellmor/status.h"

class PackList {
 public:
  struct Item {
    std::string name;  // the member name
    uint32_t root;     // which PATH it was found below
    uint32_t size;
    uint64_t volume;  // with `file`, the file that the walk found (PathInfo)
    uint64_t file;
    int64_t modified;  // its times then
    int64_t changed;

    // What the walk found: a File of `size` bytes, that file, as it was then.
    PathInfo Found() const {
      return PathInfo{PathKind::File, size, volume, file, modified, changed};
    }
  };

  // Whether a file found is one never to pack: the archive being written, its temporary file.
  using Skip = std::function<bool(const PathInfo&)>;

  // PATHs are read relative to `directory` (empty: the current one); with followLinks, symbolic
  // links are followed, else refused. Files for which `skip` says so are left out silently.
  // With checkReadable, a file that its permissions keep from being read is a problem of the
  // walk; without, its open tells, which saves a call per file where all can be read.
  PackList(const std::string& directory, bool followLinks, Skip skip, bool checkReadable = true)
      : directory_(directory),
        followLinks_(followLinks),
        checkReadable_(checkReadable),
        skip_(std::move(skip)) {}

  // Names (as the members would get them) never to pack, nor to walk below: --exclude.
  using LeaveOut = std::function<bool(const std::string& name)>;
  void SetLeaveOut(LeaveOut leaveOut) { leaveOut_ = std::move(leaveOut); }

  // Why a member name is never packed, None when it may be: it is one that extraction on this
  // platform refuses (the unsafe-name rule: a level with ":", "\\" or a control byte, and on
  // Windows a device name, a reserved character, a trailing dot or space). What is packed can so
  // always be extracted again under the same name.
  static ArchiveError NameProblem(const std::string& name);

  // Adds the file at PATH, or with `recursive` every file below the directory at PATH, named
  // `folder` (empty or ending in "/") + PATH as written (with "/" between levels, "./" and
  // empty levels dropped) + the path below it. An absolute PATH or one with a ".." level is
  // refused, and so is every name that NameProblem refuses, with its reason; a directory of such
  // a name is not walked.
  void Add(const std::string& path, const std::string& folder, bool recursive);

  // Puts the items in ascending byte order of their names. The same file reached twice under
  // the same name is kept once; two files under one name are a problem.
  void Sort();
  // The items of each PATH in ascending byte order of their names, the PATHs in the order in
  // which they were added, nothing dropped: the order in which single inserts would take them.
  void SortWithinEachPath();

  // The disk path of an item, to read it from.
  std::string DiskPath(const Item& item) const;
  // The disk path of a PATH, as Add reads it.
  std::string DiskPathOf(const std::string& path) const;

  const std::vector<Item>& Items() const { return items_; }
  // "SUBJECT: reason", in the order found.
  const std::vector<std::string>& Problems() const { return problems_; }
  uint64_t NameBytes() const;
  uint64_t DataBytes() const;

 private:
  struct Root {
    std::string disk;   // the PATH's disk path, as the walk composes it
    size_t nameLength;  // bytes of the items' names that the root's own name takes
  };
  struct Found {
    Item item;
    PathInfo info;
  };
  // Walks the directory at `disk`, held open as `level` unless links are followed (kNoDirectory:
  // by its path, as links lead).
  void Walk(intptr_t level, const std::string& disk, const std::string& name, uint32_t root,
            std::vector<PathInfo>& parents);
  void AddFile(const std::string& disk, const std::string& name, uint32_t root,
               const PathInfo& info);
  void Problem(const std::string& subject, const std::string& reason);
  // Whether NameProblem refuses the name; then it is a problem of `subject`.
  bool NameRefused(const std::string& subject, const std::string& name);

  std::string directory_;
  bool followLinks_;
  bool checkReadable_;
  Skip skip_;
  LeaveOut leaveOut_;
  std::vector<Root> roots_;
  std::vector<Item> items_;
  std::vector<std::string> problems_;
};

#endif
