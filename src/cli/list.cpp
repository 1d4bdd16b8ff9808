// rfa list: a folder's direct content as the desktop program's file list shows it, every entry
// below a folder (-r), or the entries with all their fields as JSON (--json).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console_text.h"
#include "cli/selection.h"
#include "pellmor/name_pattern.h"
#include "support/support.h"

namespace {

// Which entries a listing shows: those below a folder, or those that any of the NAME operands
// picks (patterns, and full names among them); never one that --exclude leaves out.
class Picked {
 public:
  Picked(const std::string& folder, const Exclusions& excluded)
      : folder_(folder), excluded_(excluded) {}
  Picked(std::vector<NameOperand>* operands, const Exclusions& excluded)
      : operands_(operands), excluded_(excluded) {}

  // The name as the entry holds it, nameLength bytes, zeros included.
  bool operator()(const char* name, uint32_t nameLength) const {
    if (operands_ == nullptr) {
      if (nameLength < folder_.size() || std::memcmp(folder_.data(), name, folder_.size()) != 0)
        return false;
      within_ = true;
      return !excluded_.Excludes(name, nameLength);
    }
    if (excluded_.Excludes(name, nameLength)) return false;
    // Every operand sees every entry, so each learns whether it picked anything.
    bool any = false;
    for (NameOperand& operand : *operands_) any = operand.Selects(name, nameLength) || any;
    return any;
  }

  // Whether any entry lay below the folder, shown or left out.
  bool AnyWithin() const { return within_; }

 private:
  std::string folder_;
  std::vector<NameOperand>* operands_ = nullptr;
  const Exclusions& excluded_;
  mutable bool within_ = false;
};

// Walks the entries that `picked` takes, noting in anyBelow whether the folder held any.
template <typename Visit>
bool WalkShown(Archive& archive, const Picked& picked, bool& anyBelow, Visit visit) {
  bool complete = WalkPicked(
      archive, [&](const char* name, uint32_t length) { return picked(name, length); }, visit);
  anyBelow = anyBelow || picked.AnyWithin();
  return complete;
}

// The list shows names ignoring letter case: it sorts them so and finds an existing row so.
// Only ASCII letters are folded; every other byte keeps its unsigned value.
std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

struct Row {
  std::string name;
  std::string key;  // the name folded, for ordering and for finding an existing row
  uint32_t size;
  bool folder;
};

void PrintName(const char* name, size_t length, uint32_t size, bool folder, bool longForm) {
  char column[16] = "";
  if (longForm && folder) {
    std::snprintf(column, sizeof column, "%10s  ", "folder");
  } else if (longForm) {
    std::snprintf(column, sizeof column, "%10u  ", size);
  }
  ShowLine(stdout, column, name, length, folder ? "/" : "");
}

// The folder's direct content: a file row for each entry directly in it, and a folder row for
// each sub-folder unless a row of that name (letter case ignored, file rows included) is there
// already. Printed sub-folders first, then files, each group in ascending order ignoring case;
// rows that compare equal keep their index order.
bool ListFolder(Archive& archive, const Picked& below, const std::string& folder, bool longForm,
                bool& anyBelow) {
  std::vector<Row> rows;
  std::set<std::string> keys;
  bool complete = WalkShown(archive, below, anyBelow, [&](const EntryRecord& record) {
    std::string rest(record.name + folder.size());
    size_t slash = rest.find('/');
    if (slash == std::string::npos) {
      std::string key = Folded(rest);
      keys.insert(key);
      rows.push_back(Row{rest, key, record.storedSize, false});
      return;
    }
    rest.resize(slash);
    std::string key = Folded(rest);
    if (!keys.insert(key).second) return;
    rows.push_back(Row{rest, key, 0, true});
  });
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.folder != b.folder) return a.folder;
    return TextCompare(a.key.c_str(), b.key.c_str()) < 0;
  });
  for (const Row& row : rows)
    PrintName(row.name.data(), row.name.size(), row.size, row.folder, longForm);
  return complete;
}

bool ListRecursive(Archive& archive, const Picked& picked, bool longForm, bool& anyBelow) {
  return WalkShown(archive, picked, anyBelow, [&](const EntryRecord& record) {
    // The name as the zero-terminated text it is held as, without a copy per entry.
    PrintName(record.name, TextLength(record.name), record.storedSize, false, longForm);
  });
}

// Every entry below the folder, in index order, with all its fields. The array is closed even
// when the walk stops at an unreadable entry, so what was read stays valid JSON.
bool ListJson(Archive& archive, const Picked& picked, bool printEmpty, bool& anyBelow) {
  std::vector<std::string> objects;
  bool complete = WalkShown(archive, picked, anyBelow, [&](const EntryRecord& record) {
    char numbers[128];
    std::snprintf(numbers, sizeof numbers,
                  ", \"size\": %u, \"second\": %u, \"offset\": %u, \"extra\": [%u, %u, %u]}",
                  record.storedSize, record.secondSize, record.dataOffset, record.extra1,
                  record.extra2, record.extra3);
    objects.push_back("{" + JsonName(record.name, record.nameLength) + numbers);
  });
  if (!complete || anyBelow || printEmpty) {
    if (objects.empty()) {
      std::fputs("[]\n", stdout);
    } else {
      std::fputs("[\n", stdout);
      for (size_t i = 0; i < objects.size(); ++i) {
        std::printf("  %s%s\n", objects[i].c_str(), i + 1 < objects.size() ? "," : "");
      }
      std::fputs("]\n", stdout);
    }
  }
  return complete;
}

}  // namespace

int CommandList(int argc, char** argv) {
  Options options;
  if (!options.Parse(argc, argv, "list")) {
    return options.exitStatus;
  }
  if (options.operands.empty()) return UsageError(options.usage(), "list needs an archive");
  const char* path = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, path, ArchiveMode::Read, options)) return kExitFailure;
  bool longForm = options.Has("long");
  Exclusions excluded(options);

  // One operand that is no pattern is a folder; patterns, or several operands, pick entries.
  std::vector<NameOperand> operands;
  for (size_t i = 1; i < options.operands.size(); ++i) {
    operands.emplace_back(archive, options.operands[i], !options.Has("no-wildcards"));
  }
  if (operands.size() == 1 && !operands[0].IsPattern()) operands.clear();
  if (!operands.empty()) {
    bool any = false;
    Picked picked(&operands, excluded);
    bool complete = options.Has("json") ? ListJson(archive, picked, true, any)
                                        : ListRecursive(archive, picked, longForm, any);
    std::fflush(stdout);
    if (!complete) return ReportFailure(path, archive);
    int status = kExitOk;
    for (const NameOperand& operand : operands) {
      if (operand.SelectedAny()) continue;
      Complain(operand.text(), operand.NothingReason());
      status = kExitFailure;
    }
    return status;
  }

  // A folder path ends in "/"; the empty path is the top level.
  std::string folder = options.operands.size() == 2 ? options.operands[1] : "";
  if (!folder.empty() && folder.back() != '/') folder += '/';
  bool anyBelow = false;
  bool complete;
  if (options.Has("json")) {
    complete = ListJson(archive, Picked(folder, excluded), folder.empty(), anyBelow);
  } else if (options.Has("recursive")) {
    complete = ListRecursive(archive, Picked(folder, excluded), longForm, anyBelow);
  } else {
    complete = ListFolder(archive, Picked(folder, excluded), folder, longForm, anyBelow);
  }
  std::fflush(stdout);
  if (!complete) return ReportFailure(path, archive);
  if (!folder.empty() && !anyBelow) {
    Complain(path, "no such folder: " + Shown(folder));
    return kExitFailure;
  }
  return kExitOk;
}
