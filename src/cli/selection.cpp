// NAME operands: literal names, folders and patterns.
#include "cli/selection.h"

#include <cstring>
#include <utility>

#include "cli/console_text.h"
#include "pellmor/name_pattern.h"
#include "support/support.h"

namespace {

// Names are compared as the bytes an entry holds: an operand, being text, never equals a name
// that holds a zero byte where the operand has none.
bool Below(const std::string& folder, const char* name, uint32_t nameLength) {
  return nameLength >= folder.size() && std::memcmp(folder.data(), name, folder.size()) == 0;
}

bool SameName(const std::string& text, const char* name, uint32_t nameLength) {
  return nameLength == text.size() && std::memcmp(text.data(), name, text.size()) == 0;
}

}  // namespace

NameOperand::NameOperand(Archive& archive, const std::string& text, bool wildcards) : text_(text) {
  bool folder = !text.empty() && text.back() == '/';
  kind_ = folder ? Kind::Folder : Kind::Member;
  if (!wildcards || !HoldsWildcard(text.c_str())) {
    if (!folder) TakeAsFolderIfNoMember(archive);
    return;
  }
  bool exists = false;
  WalkPicked(
      archive,
      [&](const char* name, uint32_t nameLength) {
        if (!exists)
          exists = folder ? Below(text, name, nameLength) : SameName(text, name, nameLength);
        return false;
      },
      [](const EntryRecord&) {});
  if (!exists) TakeAsPattern(folder);
}

NameOperand::NameOperand(const std::string& text, bool wildcards) : text_(text) {
  bool folder = !text.empty() && text.back() == '/';
  kind_ = folder ? Kind::Folder : Kind::Member;
  if (wildcards && HoldsWildcard(text.c_str())) TakeAsPattern(folder);
}

void NameOperand::TakeAsPattern(bool folder) {
  kind_ = Kind::Pattern;
  // Below a folder that matches: the rest of the name, at any depth. The option parser refused
  // a pattern too long to be read (PatternsFit); one that memory is too short for matches
  // nothing.
  pattern_.Compile(text_.c_str(), folder);
}

void NameOperand::TakeAsFolderIfNoMember(Archive& archive) {
  EntryRecord found;
  // Any entry that the lookup finds (it reads a name up to a zero byte) keeps the NAME a member.
  if (text_.empty() || archive.FindFile(text_.c_str(), found) != nullptr) return;
  std::string folder = text_ + "/";
  bool below = false;
  WalkPicked(
      archive,
      [&](const char* name, uint32_t nameLength) {
        below = below || Below(folder, name, nameLength);
        return false;
      },
      [](const EntryRecord&) {});
  if (!below) return;
  kind_ = Kind::Folder;
  text_ = folder;
}

bool NameOperand::Names(const char* name, uint32_t nameLength) const {
  switch (kind_) {
    case Kind::Member: return SameName(text_, name, nameLength);
    case Kind::Folder: return Below(text_, name, nameLength);
    case Kind::Pattern: break;
  }
  return pattern_.Matches(name, nameLength);
}

bool NameOperand::Selects(const char* name, uint32_t nameLength) {
  bool selects = (kind_ != Kind::Member || !selected_) && Names(name, nameLength);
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

Exclusions::Exclusions(const Options& options) {
  for (const char* value : options.Values("exclude")) {
    std::string text = value;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    Pattern pattern{NamePattern(), text.find('/') != std::string::npos};
    pattern.compiled.Compile(text.c_str());  // its length was checked as the option was read
    patterns_.push_back(std::move(pattern));
  }
}

bool Exclusions::Excludes(const char* name, size_t length) const {
  for (const Pattern& pattern : patterns_) {
    // Each level (without "/"), or each leading run of whole levels (with "/"): the name
    // itself and every folder it lies in.
    size_t start = 0;
    for (size_t end = 0; end <= length; ++end) {
      if (end < length && name[end] != '/') continue;
      const char* from = pattern.wholeName ? name : name + start;
      uint32_t size = static_cast<uint32_t>(pattern.wholeName ? end : end - start);
      if (pattern.compiled.Matches(from, size)) return true;
      start = end + 1;
    }
  }
  return false;
}

NameVisit VerboseNames(const Options& options) {
  if (!options.Has("verbose")) return nullptr;
  return [](std::string_view name) { ShowName(stderr, name.data(), name.size()); };
}
