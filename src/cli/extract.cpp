// rfa extract: members and folders of an archive into a directory. Each member that fails is
// reported by name and the others are still extracted, as archivers do; the engine's own folder
// extraction, which the desktop program uses, stops at the first failure instead. Both share
// the engine's safe-name rule and path composition.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/console_text.h"
#include "cli/interrupt.h"
#include "cli/option_table.h"
#include "cli/progress.h"
#include "cli/selection.h"
#include "pellmor/extraction.h"
#include "support/support.h"

namespace {

// -j N: how many threads write the files; by default one for each core.
unsigned DefaultJobs() {
  unsigned cores = std::thread::hardware_concurrency();
  return cores != 0 ? cores : 1;
}

// What rfa extract asks of the engine's extraction, and how it reports. The requests (NAME, NAME/,
// patterns, everything) plan the outputs in index order: where each member goes, and which
// members are refused (an unsafe name, a path that does not fit, an output that a member before
// it in the same extraction was given). The writes then follow the plan, by one thread or
// several; what the plan decided does not depend on them, and the failures are reported in the
// plan's order either way.
class Request {
 public:
  // How the NAMEs are placed: `flat` writes a member under its last level and a folder under its
  // own last level, as the front end's items do; else each member at its full path, as tar
  // does. What `excluded` names is never planned; with `verbose`, each member written is named.
  Request(Archive& archive, const char* archivePath, const ExtractionOptions& options, bool flat,
          const Exclusions& excluded, bool verbose)
      : archive_(archive),
        archivePath_(archivePath),
        keepOld_(options.keepExisting),
        flat_(flat),
        excluded_(excluded),
        verbose_(verbose),
        extraction_(archive, options) {}

  // False when the destination does not fit a disk path.
  bool SetDirectory(const char* directory) { return extraction_.SetDestination(directory); }
  // The destination made with its missing parents; else false, with the reason.
  bool MakeDirectory(std::string& reason) {
    if (extraction_.MakeDestination()) return true;
    const Status& status = archive_.status();
    // Exists: a level of the path is there, and is no directory.
    reason = status.fileError() == FileError::Exists ? "not a directory"
                                                     : FileErrorText(status.fileError());
    return false;
  }

  // NAME: the member of that name, at its full path below DIR (flat: DIR/<its last level>).
  void Member(const char* name) {
    const char* slash = flat_ ? FindLastChar(name, '/') : nullptr;
    Plan(slash != nullptr ? slash + 1 : name, name);
  }

  // NAME/: every member below the folder, at its full path below DIR (flat: below DIR/<the
  // folder's last level>/).
  void Folder(const std::string& name) {
    if (!flat_) {
      bool any = false;
      Walk([&](const EntryRecord& entry) {
        if (TextCompareN(name.c_str(), entry.name, name.size()) != 0) return;
        any = true;
        Plan(entry.name, entry.name);
      });
      if (!any && !walkFailed_) Note(name, ArchiveErrorText(ArchiveError::NotFound));
      return;
    }
    std::string path = name.substr(0, name.size() - 1);
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? path : path.substr(slash + 1);
    ArchiveError problem = extraction_.NameProblem(folder.c_str());
    if (problem != ArchiveError::None) {
      Note(name, ArchiveErrorText(problem));
      return;
    }
    std::string below = folder + "/";
    bool any = false;
    Walk([&](const EntryRecord& entry) {
      const char* entryName = entry.name;
      if (TextCompareN(name.c_str(), entryName, name.size()) != 0) return;
      any = true;
      Plan((below + (entryName + name.size())).c_str(), entryName);
    });
    if (!any && !walkFailed_) Note(name, ArchiveErrorText(ArchiveError::NotFound));
  }

  // A pattern: every member that it picks, at its full path below DIR (several may share a last
  // component).
  void Pattern(NameOperand& operand) {
    Walk([&](const EntryRecord& entry) {
      if (operand.Selects(entry)) Plan(entry.name, entry.name);
    });
    if (!operand.SelectedAny() && !walkFailed_) Note(operand.text(), operand.NothingReason());
  }

  // No NAME: every member at its full path below DIR.
  void Everything() {
    sizes_.reserve(sizes_.size() + archive_.entryCount());
    Walk([&](const EntryRecord& entry) { Plan(entry.name, entry.name); });
  }

  // What the planned outputs copy, for the progress line.
  uint64_t PlannedBytes() const { return plannedBytes_; }

  // The second pass: writes the planned outputs and reports each failure where it stands among
  // them.
  void Write(ProgressLine* line) {
    line_ = line;
    reported_ = 0;
    extraction_.Write(&Request::Finished, this);
    ReportUpTo(sizes_.size());
  }

  bool Failed() const { return failed_; }

 private:
  // A report that stands at its place in the plan's order: a refused member, a NAME that found
  // nothing, an index that could not be read. Its texts are kept in text_. Of a member to be
  // written only its size is kept: its name is asked of the extraction when it is reported, so
  // that a plan of tens of thousands of members stays small.
  struct Refusal {
    uint32_t writesBefore;  // the planned writes that stand before it
    uint32_t subject;       // the NAME or archive reported, a refused member's name
    uint32_t reason;
    uint32_t size;
    bool planned;  // a member, counted by the progress line
  };

  uint32_t Keep(const char* text, size_t length) {
    uint32_t at = static_cast<uint32_t>(text_.size());
    text_.insert(text_.end(), text, text + length);
    text_.push_back('\0');
    return at;
  }
  uint32_t Keep(const std::string& text) { return Keep(text.data(), text.size()); }
  uint32_t Keep(const char* text) { return Keep(text, TextLength(text)); }
  const char* Text(uint32_t at) const { return text_.data() + at; }

  // Visits every entry of the index once, in index order. A name that stands twice is planned
  // twice, and the second collides with the first: both would be the same file.
  template <typename Visit>
  void Walk(Visit visit) {
    EntryRecord entry;
    EntryWalk walk(archive_);
    while (walk.Next(entry)) visit(entry);
    walkFailed_ = walk.Failed();
    if (walkFailed_) {
      Note(archivePath_, FailureReason(walk.status()));
    }
  }

  // One member into DIR + relative (levels with "/"): the bytes of the first entry of the name,
  // as a lookup by name finds them.
  void Plan(const char* relative, const char* name) {
    if (excluded_.Any() && excluded_.Excludes(name, TextLength(name))) return;
    uint32_t size = 0;
    Status planned = extraction_.Plan(relative, name, size);
    plannedBytes_ += size;
    if (planned.ok()) {
      sizes_.push_back(size);
      return;
    }
    uint32_t subject = Keep(name);
    uint32_t reason =
        planned.error() == ArchiveError::Collision
            ? Keep(std::string("collides with ") + extraction_.EarlierName() + ", extracted before")
            : Keep(FailureReason(planned));
    refusals_.push_back(Refusal{WritesPlanned(), subject, reason, size, true});
  }

  void Note(const std::string& subject, const std::string& reason) {
    uint32_t kept = Keep(subject);
    refusals_.push_back(Refusal{WritesPlanned(), kept, Keep(reason), 0, false});
  }
  uint32_t WritesPlanned() const { return static_cast<uint32_t>(sizes_.size()); }

  // Called in order for every planned write once its outcome is known: reports what stands
  // before it in the plan, then its own failure.
  static void Finished(void* context, size_t index, const Status& outcome) {
    Request& self = *static_cast<Request*>(context);
    self.ReportUpTo(index);
    if (!outcome.ok() || self.verbose_) {
      // Only when the name cannot be read again (memory is short) is the archive named instead.
      const char* name = self.extraction_.PlannedName(index);
      if (name == nullptr) name = self.archivePath_;
      if (!outcome.ok()) {
        self.Report(name, self.ReasonOf(outcome).c_str(), self.line_);
      } else {
        if (self.line_ != nullptr) self.line_->Clear();
        ShowName(stdout, name);
      }
    }
    if (self.line_ != nullptr) self.line_->Completed(self.sizes_[index]);
  }

  // Reports the refusals and notes that the plan holds before its write number `writes`, from
  // where reporting stands.
  void ReportUpTo(size_t writes) {
    for (; reported_ < refusals_.size() && refusals_[reported_].writesBefore <= writes;
         ++reported_) {
      const Refusal& refusal = refusals_[reported_];
      Report(Text(refusal.subject), Text(refusal.reason), line_);
      if (line_ != nullptr && refusal.planned) line_->Completed(refusal.size);
    }
  }

  std::string ReasonOf(const Status& outcome) const {
    // With -k, whatever was there (a file, a link, a directory) is kept.
    if (keepOld_ && outcome.error() == ArchiveError::OutputFailed &&
        outcome.fileError() == FileError::Exists) {
      return FileErrorText(FileError::Exists);
    }
    return FailureReason(outcome);
  }

  void Report(const char* subject, const char* reason, ProgressLine* line) {
    failed_ = true;
    // What an interrupt stopped is no failure of its own: the command stops as a whole.
    if (InterruptScope::Interrupted()) return;
    if (line != nullptr) line->Clear();
    Complain(subject, reason);
  }

  Archive& archive_;
  const char* archivePath_;
  bool keepOld_;
  bool flat_;
  const Exclusions& excluded_;
  bool verbose_;
  Extraction extraction_;
  std::vector<uint32_t> sizes_;  // of each planned write
  uint64_t plannedBytes_ = 0;
  std::vector<Refusal> refusals_;
  std::vector<char> text_;
  size_t reported_ = 0;  // the refusals reported so far
  ProgressLine* line_ = nullptr;
  bool failed_ = false;
  bool walkFailed_ = false;
};

}  // namespace

int CommandExtract(int argc, char** argv) {
  Options options;
  if (!options.Parse(argc, argv, "extract")) {
    return options.exitStatus;
  }
  if (options.operands.empty()) return UsageError(options.usage(), "extract needs an archive");
  unsigned jobs = DefaultJobs();
  if (options.Has("j")) ReadJobs(options.Value("j"), jobs);  // the parser let only those through
  const char* directory = options.Has("C") ? options.Value("C") : ".";
  if (directory[0] == '\0') return UsageError(options.usage(), "-C needs a directory");

  const char* archivePath = options.operands[0];
  Archive archive;
  if (!OpenOrReport(archive, archivePath, ArchiveMode::Read, options)) return kExitFailure;
  InterruptScope interrupts(archive.progress());
  ExtractionOptions settings;
  settings.keepExisting = options.Has("k");
  settings.workers = jobs;
  Exclusions excluded(options);
  Request extraction(archive, archivePath, settings, options.Has("flat"), excluded,
                     options.Has("verbose"));
  if (!extraction.SetDirectory(directory)) {
    Complain(directory, ArchiveErrorText(ArchiveError::PathTooLong));
    return kExitFailure;
  }
  std::string reason;
  if (!extraction.MakeDirectory(reason)) {
    Complain(directory, "cannot create destination: " + reason);
    return kExitFailure;
  }
  if (options.operands.size() == 1) {
    extraction.Everything();
  }
  for (size_t i = 1; i < options.operands.size(); ++i) {
    std::string name = options.operands[i];
    NameOperand operand(archive, name, !options.Has("no-wildcards"));
    if (operand.IsPattern()) {
      extraction.Pattern(operand);
    } else if (operand.kind() == NameOperand::Kind::Folder) {
      extraction.Folder(operand.text());
    } else {
      extraction.Member(name.c_str());
    }
  }
  ProgressLine line(ProgressModeOf(options), StderrIsTerminal());
  if (line.Enabled()) {
    line.Expect(extraction.PlannedBytes());
    line.Attach(archive);
  }
  extraction.Write(line.Enabled() ? &line : nullptr);
  line.Finish();
  if (InterruptScope::Interrupted()) return kExitInterrupted;
  return extraction.Failed() ? kExitFailure : kExitOk;
}
