// NAME operands: literal names, folders and patterns.
#include "cli/selection.h"

#include "pellmor/name_pattern.h"
#include "support/support.h"

namespace {

bool Below(const std::string& folder, const EntryRecord& record) {
  return record.nameLength >= folder.size() &&
         TextCompareN(folder.c_str(), record.name, folder.size()) == 0;
}

bool SameName(const std::string& name, const EntryRecord& record) {
  return record.nameLength == name.size() &&
         (name.empty() || TextCompareN(name.c_str(), record.name, name.size()) == 0);
}

}  // namespace

NameOperand::NameOperand(Archive& archive, const std::string& text, bool wildcards) : text_(text) {
  bool folder = !text.empty() && text.back() == '/';
  kind_ = folder ? Kind::Folder : Kind::Member;
  if (!wildcards || !HoldsWildcard(text.c_str())) return;
  bool exists = false;
  WalkIndex(archive, [&](const EntryRecord& record) {
    if (!exists) exists = folder ? Below(text, record) : SameName(text, record);
  });
  if (exists) return;
  kind_ = Kind::Pattern;
  // Below a folder that matches: the rest of the name, at any depth.
  pattern_ = folder ? text + "**" : text;
}

bool NameOperand::Names(const EntryRecord& record) const {
  switch (kind_) {
    case Kind::Member: return SameName(text_, record);
    case Kind::Folder: return Below(text_, record);
    case Kind::Pattern: break;
  }
  return MatchesNamePattern(pattern_.c_str(), record.name, record.nameLength);
}

bool NameOperand::Selects(const EntryRecord& record) {
  bool selects = (kind_ != Kind::Member || !selected_) && Names(record);
  selected_ = selected_ || selects;
  return selects;
}

const char* NameOperand::NothingReason() const {
  switch (kind_) {
    case Kind::Member: return ArchiveErrorText(ArchiveError::NotFound);
    case Kind::Folder: return "no such folder";
    case Kind::Pattern: break;
  }
  return "no match";
}
