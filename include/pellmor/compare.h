// What differs between two sets of members, each the members of an archive or the files below a
// folder as `rfa create` packs it: names only on one side, names whose bytes differ. rfa diff
// prints it, rfa sync acts on it.
#ifndef PELLMOR_COMPARE_H
#define PELLMOR_COMPARE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pellmor/pack_list.h"
#include "pellmor/status.h"

class Archive;
class ArchiveFile;

// One name that differs, with the sizes on each side where it exists.
struct ContentChange {
  enum Kind : char { Added = 'A', Removed = 'D', Modified = 'M' };
  Kind kind;
  std::string name;
  uint32_t size;     // on the new side (B), for Added and Modified
  uint32_t oldSize;  // on the old side (A), for Removed and Modified
};

// Which names a comparison looks at; an empty one takes every name.
using NameFilter = std::function<bool(const std::string& name)>;
// Told of each name that a comparison looked at, on either side or both.
using NameVisit = std::function<void(std::string_view name)>;

// One side of a comparison. An archive's side is the first entry of each name (the one lookups
// find), its name read up to its first zero byte; a folder's side is every file below it, named
// `prefix` + its path below the folder with "/" between levels.
class ContentSide {
 public:
  struct Item {
    std::string_view name;  // held by the side: an archive's store of names, a folder's walk
    uint32_t size;
    uint32_t dataOffset;  // an archive's: where the member's bytes begin
    uint32_t place;       // an archive's: the entry's place in the index; a folder's: its file
  };

  // The archive must stay open, and unedited, while the side is used.
  explicit ContentSide(Archive& archive);
  explicit ContentSide(ArchiveFile& file);
  // `directory` is a disk path; `skip` leaves files out silently (the archive itself), and
  // `leaveOut` names never walked nor taken (--exclude: a directory left out is not read).
  ContentSide(const std::string& directory, const std::string& prefix, PackList::Skip skip,
              PackList::LeaveOut leaveOut = nullptr);
  ~ContentSide();
  ContentSide(const ContentSide&) = delete;
  ContentSide& operator=(const ContentSide&) = delete;

  // Reads the names and sizes that `filter` takes, in byte order of the names. False when they
  // cannot all be had: an archive whose index cannot be read (its status says why), a folder
  // with files that cannot be packed (Problems(): "SUBJECT: reason", every one of them).
  bool Load(const NameFilter& filter);
  const std::vector<std::string>& Problems() const;
  bool IsArchive() const;
  // For a folder, the disk path of an item's file; empty for an archive.
  std::string DiskPathOf(const Item& item) const;
  // For a folder, the file that the walk found for an item, as it was then (InsertSource::found).
  PathInfo FoundOf(const Item& item) const;

  const std::vector<Item>& Items() const;
  // The item of that name; nullptr when there is none.
  const Item* Find(const std::string& name) const;

  // The archive whose members the side holds; nullptr for a folder.
  ArchiveFile* archiveFile() const;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// Compares old side `a` with new side `b`, both loaded: `changes` in byte order of the names,
// Added for names only in b, Removed for names only in a, Modified for names in both whose
// sizes or bytes differ. False when bytes could not be read: `failure` says why and
// `failedName` which name; Cancelled once an archive side's progress meter is stopped (its
// Stop()). `visit` (may be empty) hears of every name of either side once, in
// byte order, once the comparison has decided it.
bool CompareContents(ContentSide& a, ContentSide& b, std::vector<ContentChange>& changes,
                     Status& failure, std::string& failedName, const NameVisit& visit = nullptr);

#endif
