// rfa create: a new archive from files and directories. Every PATH is walked and checked first;
// only when nothing is wrong is the archive written, through a temporary file beside it.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/console_text.h"
#include "cli/interrupt.h"
#include "pellmor/pack_list.h"
#include "cli/progress.h"
#include "pellmor/create.h"
#include "cli/selection.h"

namespace {

// The version text of an archive that names none.
const char* const kDefaultVersionText = "RFA Archive";

// The header of an existing archive, read without opening it for writing: a shipped archive may
// well be read-only.
bool HeaderLike(const char* path, ArchiveHeader& header) {
  if (!ArchivePathUsable(path)) return false;
  FileError error = FileError::None;
  if (ReadHeaderOf(path, header, error)) return true;
  if (error != FileError::None) {
    Complain(path, std::string("cannot open archive: ") + FileErrorText(error));
  } else {
    Complain(path, "not an archive");
  }
  return false;
}

void PrintProblems(const PackList& list) {
  for (const std::string& problem : list.Problems()) Complain(problem);
}

int FileExists(const char* path) {
  Complain(path, "file exists (--force replaces it)");
  return kExitFailure;
}

}  // namespace

int CommandCreate(int argc, char** argv) {
  Options options;
  if (!options.Parse(argc, argv, "create")) {
    return options.exitStatus;
  }
  if (options.operands.size() < 2)
    return UsageError(options.usage(), "create needs an archive and a path");
  if (options.Has("version-text") && options.Has("like")) {
    return UsageError(options.usage(), "--version-text and --like exclude each other");
  }
  std::string directory = options.Has("C") ? options.Value("C") : "";
  if (options.Has("C") && directory.empty())
    return UsageError(options.usage(), "-C needs a directory");

  const char* path = options.operands[0];
  if (!ArchivePathUsable(path)) return kExitFailure;
  if (!directory.empty() && !SourceDirectoryUsable(directory)) return kExitFailure;
  ArchiveHeader header = {};
  if (options.Has("like")) {
    if (!HeaderLike(options.Value("like"), header)) return kExitFailure;
    // A text that reads but cannot be written again (a zero byte in it, say) is the other
    // archive's fault, and named so.
    if (!IsValidVersionText(header.versionText, header.versionLength)) {
      Complain(options.Value("like"), "its version text cannot be written into a new archive");
      return kExitFailure;
    }
  } else {
    const char* text =
        options.Has("version-text") ? options.Value("version-text") : kDefaultVersionText;
    size_t length = std::strlen(text);
    if (!IsValidVersionText(text, length)) {
      return UsageError(options.usage(),
                        "--version-text takes 1 to 126 bytes without two adjacent spaces or a "
                        "space at the end");
    }
    std::memcpy(header.versionText, text, length);
    header.versionLength = static_cast<uint32_t>(length);
  }

  PathInfo existing;
  if (PathInfoOf(path, false, existing)) {
    if (existing.kind == PathKind::Directory) {
      Complain(path, "is a directory");
      return kExitFailure;
    }
    if (!options.Has("force")) return FileExists(path);
  }

  Archive archive;
  // Before `made`, so that a stopped create has removed its temporary file when the handlers go.
  InterruptScope interrupts(archive.progress());
  ArchiveCreation made(archive);
  // The temporary file is made first, so that the walk knows it and leaves it out; while
  // anything is wrong it is removed again and nothing is left.
  if (!made.Begin(path, header, options.Has("force"))) return ReportFailure(path, archive);
  Exclusions excluded(options);
  auto walk = [&](bool checkReadable) {
    PackList list(
        directory, options.Has("L"), [&made](const PathInfo& info) { return made.IsOwnFile(info); },
        checkReadable);
    if (excluded.Any())
      list.SetLeaveOut([&](const std::string& name) { return excluded.Excludes(name); });
    for (size_t i = 1; i < options.operands.size(); ++i) list.Add(options.operands[i], "", true);
    list.Sort();
    return list;
  };
  // Whether anything keeps the archive from being written: a problem of the walk, too many
  // files, an archive of 2 GiB or more. With `print`, each is reported.
  auto refused = [&](const PackList& list, bool print) {
    if (print) PrintProblems(list);
    bool refuse = !list.Problems().empty();
    if (list.Items().size() > kMaxEntryCount) {
      if (print) {
        Complain(path, std::to_string(list.Items().size()) +
                           " files, more than an archive holds (65535)");
      }
      refuse = true;
    } else if (!made.Plan(list.Items().size(), list.NameBytes(), list.DataBytes())) {
      if (print && archive.status().fileError() == FileError::TooLarge) {
        Complain(path, "the archive would reach 2 GiB");
      } else if (print) {
        ReportFailure(path, archive);
      }
      refuse = true;
    }
    return refuse;
  };
  // The walk leaves it to each file's open to tell that it cannot be read. When anything is
  // wrong, the walk is made again with that check, so that every problem is reported in the
  // order found, unreadable files among them, before anything is kept.
  const PackList list = walk(false);
  if (refused(list, false)) {
    refused(walk(true), true);
    return kExitFailure;
  }

  bool verbose = options.Has("verbose");
  ProgressLine line(ProgressModeOf(options), StderrIsTerminal());
  if (line.Enabled()) {
    line.Expect(list.DataBytes());
    line.Attach(archive);
  }
  for (const PackList::Item& item : list.Items()) {
    // Stopped: the temporary file goes with `made`, and the archive's path is as it was.
    if (InterruptScope::Interrupted()) return kExitInterrupted;
    std::string source = list.DiskPath(item);
    if (!made.Add(item.name.data(), static_cast<uint32_t>(item.name.size()), source.c_str(),
                  item.Found())) {
      line.Clear();
      if (InterruptScope::Interrupted()) return kExitInterrupted;
      bool sourceFault = archive.status().error() == ArchiveError::SourceFailed ||
                         archive.status().error() == ArchiveError::SourceChanged;
      // A file that cannot be read is reported as the walk that checks each one reports it, with
      // every other such file (the count and the size can only have shrunk).
      if (archive.status().error() == ArchiveError::SourceFailed &&
          archive.status().fileError() == FileError::AccessDenied) {
        const PackList checked = walk(true);
        PrintProblems(checked);
        if (!checked.Problems().empty()) return kExitFailure;
      }
      return ReportFailure(sourceFault ? source.c_str() : path, archive);
    }
    line.Completed(item.size);
    if (verbose) {
      line.Clear();
      ShowName(stdout, item.name);
    }
  }
  // A stop asked for after the last copy still leaves nothing; once the commit has begun, it
  // finishes.
  if (InterruptScope::Interrupted()) return kExitInterrupted;
  if (!made.Commit()) {
    line.Clear();
    // Another program, or another create, took the path while the archive was written.
    if (archive.status().error() == ArchiveError::OutputFailed &&
        archive.status().fileError() == FileError::Exists && !options.Has("force")) {
      return FileExists(path);
    }
    return ReportFailure(path, archive);
  }
  line.Finish();
  return kExitOk;
}
