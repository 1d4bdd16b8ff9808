// rfa remove: drops members from an archive's index: the first entry of each name, every entry
// below a folder (NAME/), every entry that a pattern matches.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/selection.h"

int CommandRemove(int argc, char** argv) {
  const char* usage = "rfa remove [--no-wildcards] [-w SECONDS] ARCHIVE NAME...";
  Options options;
  if (!options.Parse(argc, argv, {kNoWildcardsOption, kWaitOption}, usage))
    return options.exitStatus;
  if (options.operands.size() < 2) return UsageError(usage, "remove needs an archive and a name");

  const char* path = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, path, ArchiveMode::ReadWrite, options)) return kExitFailure;
  bool wildcards = !options.Has("no-wildcards");

  // What the NAMEs pick, as removing them one after the other would: a full name the first entry
  // of that name that no NAME before it took, a folder or pattern every entry it names.
  std::vector<bool> picked(archive.entryCount, false);
  std::string lastName;  // of the entries picked, for a message about a removal of one
  // Every name with its places, sorted, made by one walk when the first full name comes: a
  // command that names thousands of members then reads the index once, not once a name.
  std::vector<std::pair<std::string, uint32_t>> byName;
  bool named = false;
  int status = kExitOk;
  for (size_t i = 1; i < options.operands.size(); ++i) {
    NameOperand operand(archive, options.operands[i], wildcards);
    bool any = false;
    if (operand.kind() == NameOperand::Kind::Member) {
      if (!named) {
        uint32_t at = 0;
        bool complete = WalkIndex(archive, [&](const EntryRecord& record) {
          byName.emplace_back(std::string(record.name, record.nameLength), at++);
        });
        if (!complete) return ReportFailure(path, archive);
        std::sort(byName.begin(), byName.end());
        named = true;
      }
      const std::string& text = operand.text();
      auto it = std::lower_bound(byName.begin(), byName.end(), std::make_pair(text, uint32_t{0}));
      for (; it != byName.end() && it->first == text && !any; ++it) {
        if (picked[it->second]) continue;
        picked[it->second] = true;
        lastName = text;
        any = true;
      }
    } else {
      uint32_t at = 0;
      bool complete = WalkIndex(archive, [&](const EntryRecord& record) {
        uint32_t place = at++;
        if (picked[place] || !operand.Names(record)) return;
        picked[place] = true;
        lastName.assign(record.name, record.nameLength);
        any = true;
      });
      if (!complete) return ReportFailure(path, archive);
    }
    if (!any) {
      std::fprintf(stderr, "rfa: %s: %s\n", operand.text().c_str(), operand.NothingReason());
      status = kExitFailure;
    }
  }
  // Everything picked goes in one edit, the index written once.
  std::vector<uint32_t> places;
  for (uint32_t place = 0; place < picked.size(); ++place) {
    if (picked[place]) places.push_back(place);
  }
  if (!places.empty() &&
      !archive.RemoveEntries(places.data(), static_cast<uint32_t>(places.size()))) {
    // One member is named as it always was; a batch's failure is the archive's.
    status = ReportFailure(places.size() == 1 ? lastName.c_str() : path, archive);
  }
  return status;
}
