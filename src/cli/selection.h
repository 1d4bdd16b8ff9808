// How the NAME operands of extract, remove, cat and list pick members: a member's full name, a
// folder (a NAME ending in "/"), or a pattern (pellmor/name_pattern.h). A NAME that holds pattern
// bytes is still taken literally when a member (for a folder NAME: a folder) has exactly that
// name, so that scripts which name such members keep working; --no-wildcards takes every NAME
// literally.
#ifndef PELLMOR_CLI_SELECTION_H
#define PELLMOR_CLI_SELECTION_H

#include <string>
#include <vector>

#include "cli/commands.h"
#include "pellmor/archive.h"
#include "pellmor/compare.h"
#include "pellmor/entry_walk.h"
#include "pellmor/name_pattern.h"

// Calls visit(record) for each entry of the index in index order, on a cursor of its own.
// False when an entry cannot be read; the Archive's status then says which.
template <typename Visit>
bool WalkIndex(Archive& archive, Visit visit) {
  EntryRecord record;
  EntryWalk walk(archive);
  while (walk.Next(record)) visit(record);
  return !walk.Failed();
}

// Calls visit(record) for each entry, in index order, whose name picks(name, nameLength) takes,
// from the index copy's bytes where it holds every entry, so that the entries not taken are
// never decoded. False as WalkIndex.
template <typename Picks, typename Visit>
bool WalkPicked(Archive& archive, Picks picks, Visit visit) {
  struct Both {
    Picks& picks;
    Visit& visit;
  } both{picks, visit};
  return archive.VisitPicked(
      [](void* context, const char* name, uint32_t nameLength) -> bool {
        return static_cast<Both*>(context)->picks(name, nameLength);
      },
      [](void* context, const EntryRecord& record) { static_cast<Both*>(context)->visit(record); },
      &both);
}

class NameOperand {
 public:
  enum class Kind { Member, Folder, Pattern };

  // Decides how `text` is taken, looking in the archive for a member or folder of that name. A
  // NAME without a trailing "/" that names no member but a folder is that folder, as list takes
  // it.
  NameOperand(Archive& archive, const std::string& text, bool wildcards);
  // The same where there is no archive to look in (a folder on the disk): a NAME that holds
  // pattern bytes is a pattern unless `wildcards` is false.
  NameOperand(const std::string& text, bool wildcards);

  Kind kind() const { return kind_; }
  bool IsPattern() const { return kind_ == Kind::Pattern; }
  const std::string& text() const { return text_; }

  // Whether the operand picks this entry: a Member the first entry of its name only, a Folder
  // every entry below it, a Pattern every entry whose whole name matches (a pattern ending in
  // "/" every entry below a folder that matches). Counts what it picks.
  bool Selects(const EntryRecord& record) { return Selects(record.name, record.nameLength); }
  // The same for a name of nameLength bytes, zeros included, as an entry holds it.
  bool Selects(const char* name, uint32_t nameLength);
  bool SelectedAny() const { return selected_; }
  // Whether the entry's name is one that the operand names: a Member's name, a name below a
  // Folder, a name that a Pattern matches; nothing counted.
  bool Names(const EntryRecord& record) const { return Names(record.name, record.nameLength); }
  bool Names(const char* name, uint32_t nameLength) const;
  // What to report when it picked nothing: "no match", "no such member" or "no such folder".
  const char* NothingReason() const;

 private:
  void TakeAsFolderIfNoMember(Archive& archive);

  // A Pattern's text read once, for every name it is matched against.
  void TakeAsPattern(bool folder);

  std::string text_;
  NamePattern pattern_;
  Kind kind_;
  bool selected_ = false;
};

// --exclude PATTERN, any number of times. A PATTERN without "/" is tried on each level of a name
// (as tar's --exclude does), so it leaves out what lies below a folder of a matching name too; one
// with "/" is matched against the whole name and against each folder that holds it. Names are
// member names: for create and insert, the names the files would get.
class Exclusions {
 public:
  explicit Exclusions(const Options& options);

  bool Any() const { return !patterns_.empty(); }
  bool Excludes(const char* name, size_t length) const;
  bool Excludes(const std::string& name) const { return Excludes(name.data(), name.size()); }
  bool Excludes(const EntryRecord& record) const {
    return Excludes(record.name, record.nameLength);
  }

 private:
  struct Pattern {
    NamePattern compiled;  // a trailing "/" dropped: it names a folder, as every folder test does
    bool wholeName;        // it holds a "/"
  };
  std::vector<Pattern> patterns_;
};

// -v on a command that compares (diff, sync), whose standard output is data: a visit that shows
// each name compared on standard error; without -v, none.
NameVisit VerboseNames(const Options& options);

#endif
