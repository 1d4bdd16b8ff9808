// rfa remove: drops members from an archive's index: the first entry of each name, every entry
// below a folder (NAME/), every entry that a pattern matches.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console_text.h"
#include "cli/selection.h"

int CommandRemove(int argc, char** argv) {
  Options options;
  if (!options.Parse(argc, argv, "remove")) return options.exitStatus;
  if (options.operands.size() < 2)
    return UsageError(options.usage(), "remove needs an archive and a name");

  const char* path = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, path, ArchiveMode::ReadWrite, options)) return kExitFailure;
  bool wildcards = !options.Has("no-wildcards");
  Exclusions excluded(options);
  bool verbose = options.Has("verbose");

  // What the NAMEs pick. Each NAME's meaning (a member, a folder, a pattern) is decided once, on
  // the archive as it is now, before anything is removed: a member's exact name stays that
  // member when a NAME before it takes the member, and is never read as a pattern instead.
  // Then each takes what the NAMEs before it left: a full name the first entry of that name that
  // no NAME before it took, a folder or pattern every entry it names.
  std::vector<bool> picked(archive.entryCount(), false);
  std::string lastName;  // of the entries picked, for a message about a removal of one
  std::vector<std::pair<uint32_t, std::string>> names;  // with -v: each picked entry's name
  // Full names are looked up in the index copy's name table; one walk, when the first full name
  // comes, makes sure that the whole index reads.
  bool walked = false;
  int status = kExitOk;
  for (size_t i = 1; i < options.operands.size(); ++i) {
    NameOperand operand(archive, options.operands[i], wildcards);
    bool any = false;
    if (operand.kind() == NameOperand::Kind::Member) {
      if (!walked) {
        if (!WalkIndex(archive, [](const EntryRecord&) {})) return ReportFailure(path, archive);
        walked = true;
      }
      // The lookup finds the first entry whose name reads as the text up to a zero byte; the
      // first entry of exactly that name that is not picked yet lies there or after it.
      const std::string& text = operand.text();
      EntryRecord record;
      EntryWalk walk(archive);
      for (bool more = walk.Find(text.c_str(), record); more && !any; more = walk.Next(record)) {
        uint32_t place = walk.Place();
        if (picked[place] || text.compare(0, text.size(), record.name, record.nameLength) != 0 ||
            excluded.Excludes(record)) {
          continue;
        }
        picked[place] = true;
        lastName = text;
        if (verbose) names.emplace_back(place, text);
        any = true;
      }
    } else {
      uint32_t at = 0;
      bool complete = WalkIndex(archive, [&](const EntryRecord& record) {
        uint32_t place = at++;
        if (picked[place] || !operand.Names(record) || excluded.Excludes(record)) return;
        picked[place] = true;
        lastName.assign(record.name, record.nameLength);
        if (verbose) names.emplace_back(place, lastName);
        any = true;
      });
      if (!complete) return ReportFailure(path, archive);
    }
    if (!any) {
      Complain(operand.text(), operand.NothingReason());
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
    return ReportFailure(places.size() == 1 ? lastName.c_str() : path, archive);
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) ShowName(stdout, name.second);
  return status;
}
