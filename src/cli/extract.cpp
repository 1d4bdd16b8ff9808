// rfa extract: members and folders of an archive into a directory. Each member that fails is
// reported by name and the others are still extracted, as archivers do; the engine's own folder
// extraction, which the desktop program uses, stops at the first failure instead. Both share
// the engine's safe-name rule and path composition.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/progress.h"
#include "cli/selection.h"
#include "engine/paths.h"
#include "support/support.h"

namespace {

const char* const kUsage =
    "rfa extract [-C DIR] [-k|--keep-old-files] [--no-wildcards] [--[no-]progress] ARCHIVE "
    "[NAME...]";

// True only when nothing at all is at `path`: with -k, anything that might be there is kept.
bool NothingAt(const char* path) {
  FileHandle probe = FileOpen(path, kFileRead, FileCreation::OpenExisting);
  if (probe != kNoFile) {
    FileClose(probe);
    return false;
  }
  return FileLastError() == FileError::NotFound;
}

class Extraction {
 public:
  Extraction(Archive& archive, const char* archivePath, bool keepOld)
      : archive_(archive), archivePath_(archivePath), keepOld_(keepOld) {}

  // Each member that is extracted, skipped or refused moves the line on by its size.
  void ShowOn(ProgressLine& line) { line_ = &line; }
  // A dry run: adds the size of every member that the same requests would extract to `total`,
  // and writes and reports nothing.
  void SizeInto(uint64_t& total) { sizing_ = &total; }

  // The destination with its trailing separator; false when it does not fit a disk path.
  bool SetDirectory(const char* directory) {
    return TextCopyBounded(directory_, sizeof directory_, directory) &&
           (EndsWithPathSeparator(directory_) ||
            TextAppendBytesBounded(directory_, sizeof directory_, &kPathSeparator, 1));
  }

  // NAME: the member of that name, into DIR/<its last component>.
  void Member(const char* name) {
    const char* slash = FindLastChar(name, '/');
    ExtractTo(slash != nullptr ? slash + 1 : name, name);
  }

  // NAME/: every member below the folder, into DIR/<the folder's last component>/.
  void Folder(const std::string& name) {
    std::string path = name.substr(0, name.size() - 1);
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!IsSafeMemberPath(folder.c_str())) {
      Report(name.c_str(), ArchiveErrorText(ArchiveError::UnsafeName));
      return;
    }
    std::string below = folder + "/";
    bool any = false;
    Walk([&](const EntryRecord& entry) {
      const char* entryName = entry.name;
      if (TextCompareN(name.c_str(), entryName, name.size()) != 0) return;
      any = true;
      ExtractTo((below + (entryName + name.size())).c_str(), entryName);
    });
    if (!any && !walkFailed_) Report(name.c_str(), ArchiveErrorText(ArchiveError::NotFound));
  }

  // A pattern: every member that it picks, at its full path below DIR (several may share a last
  // component).
  void Pattern(NameOperand& operand) {
    Walk([&](const EntryRecord& entry) {
      if (operand.Selects(entry)) ExtractTo(entry.name, entry.name);
    });
    if (!operand.SelectedAny() && !walkFailed_) {
      Report(operand.text().c_str(), operand.NothingReason());
    }
  }

  // No NAME: every member at its full path below DIR.
  void Everything() {
    Walk([&](const EntryRecord& entry) { ExtractTo(entry.name, entry.name); });
  }

  bool Failed() const { return failed_; }

 private:
  // Visits each distinct name of the index once, in index order. A repeated name is the same
  // member (lookups find its first entry), so it is written once; with -k a second visit would
  // otherwise fail on the file that the first one made. The first entry of a name is the one
  // that a lookup of the name finds, which the index copy answers without a list of the names
  // seen so far.
  template <typename Visit>
  void Walk(Visit visit) {
    EntryRecord entry;
    EntryRecord firstOfName;
    walkFailed_ = false;
    IndexCursor* first = archive_.FindFile(nullptr, entry);
    if (first != nullptr) {
      IndexCursor walk = *first;
      do {
        IndexCursor* found = archive_.FindFile(entry.name, firstOfName);
        if (found == nullptr || found->entriesRead == walk.entriesRead) visit(entry);
      } while (archive_.NextFile(entry, &walk) != nullptr);
    }
    if (archive_.status().error() == ArchiveError::IndexUnreadable) {
      walkFailed_ = true;
      Report(archivePath_, FailureReason(archive_).c_str());
    }
  }

  // One member into DIR + relative (levels with "/"), making the directories on the way.
  void ExtractTo(const char* relative, const char* name) {
    if (sizing_ != nullptr) {
      *sizing_ += SizeOf(name);
      return;
    }
    ExtractOne(relative, name);
    if (line_ != nullptr) line_->Completed(SizeOf(name));
  }

  // What an extraction of that name copies: the first entry of the name, as ExtractFile finds it.
  uint64_t SizeOf(const char* name) {
    EntryRecord entry;
    return archive_.FindFile(name, entry) != nullptr ? entry.storedSize : 0;
  }

  void ExtractOne(const char* relative, const char* name) {
    if (!IsSafeMemberPath(relative)) {
      Report(name, ArchiveErrorText(ArchiveError::UnsafeName));
      return;
    }
    char output[kDiskPathCapacity];
    if (!TextCopyBounded(output, sizeof output, directory_) ||
        !AppendDiskPath(output, sizeof output, relative)) {
      Report(name, ArchiveErrorText(ArchiveError::PathTooLong));
      return;
    }
    if (!levels_.Make(output, TextLength(directory_))) {
      Report(name, (std::string(ArchiveErrorText(ArchiveError::OutputFailed)) + ": " +
                    FileErrorText(FileLastError()))
                       .c_str());
      return;
    }
    if (keepOld_ && !NothingAt(output)) {
      Report(name, "file exists");
      return;
    }
    if (!archive_.ExtractFile(output, name)) Report(name, FailureReason(archive_).c_str());
  }

  void Report(const char* subject, const char* reason) {
    if (sizing_ != nullptr) return;
    if (line_ != nullptr) line_->Clear();
    std::fprintf(stderr, "rfa: %s: %s\n", subject, reason);
    failed_ = true;
  }

  Archive& archive_;
  const char* archivePath_;
  bool keepOld_;
  char directory_[kDiskPathCapacity] = "";
  DirectoryLevels levels_;
  ProgressLine* line_ = nullptr;
  uint64_t* sizing_ = nullptr;
  bool failed_ = false;
  bool walkFailed_ = false;
};

}  // namespace

int CommandExtract(int argc, char** argv) {
  Options options;
  if (!options.Parse(argc, argv,
                     {{'C', "directory", true},
                      {'k', "keep-old-files", false},
                      kNoWildcardsOption,
                      kProgressOption,
                      kNoProgressOption},
                     kUsage)) {
    return options.exitStatus;
  }
  if (options.operands.empty()) return UsageError(kUsage, "extract needs an archive");
  const char* directory = options.Has("C") ? options.Value("C") : ".";
  if (directory[0] == '\0') return UsageError(kUsage, "-C needs a directory");

  const char* archivePath = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, archivePath)) return kExitFailure;
  Extraction extraction(archive, archivePath, options.Has("k"));
  if (!extraction.SetDirectory(directory)) {
    std::fprintf(stderr, "rfa: %s: %s\n", directory, ArchiveErrorText(ArchiveError::PathTooLong));
    return kExitFailure;
  }
  auto run = [&](Extraction& pass) {
    if (options.operands.size() == 1) {
      pass.Everything();
      return;
    }
    for (size_t i = 1; i < options.operands.size(); ++i) {
      std::string name = options.operands[i];
      NameOperand operand(archive, name, !options.Has("no-wildcards"));
      if (operand.IsPattern()) {
        pass.Pattern(operand);
      } else if (!name.empty() && name.back() == '/') {
        pass.Folder(name);
      } else {
        pass.Member(name.c_str());
      }
    }
  };
  ProgressLine line(ProgressModeOf(options), StderrIsTerminal());
  if (line.Enabled()) {
    // The index is held in memory, so the dry run that learns the total reads no member data.
    uint64_t total = 0;
    Extraction sizing(archive, archivePath, options.Has("k"));
    sizing.SizeInto(total);
    run(sizing);
    line.Expect(total);
    line.Attach(archive);
    extraction.ShowOn(line);
  }
  run(extraction);
  line.Finish();
  return extraction.Failed() ? kExitFailure : kExitOk;
}
