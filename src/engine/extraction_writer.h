// The one extraction writer: every member that the engine puts on disk goes through it. It owns
// what one extraction decides once: its options, the destination and the walk of the directories
// below it, the claims of the outputs (extraction_plan.h), the unsafe-name rule, the identity of
// the open archive (no output may be the archive itself, also under another name), the policy
// of an output file (a new file; a file there replaced through a new file beside it; or kept),
// and the threads that write a planned extraction.
#ifndef PELLMOR_ENGINE_EXTRACTION_WRITER_H
#define PELLMOR_ENGINE_EXTRACTION_WRITER_H

#include <cstddef>
#include <cstdint>

#include "engine/extract.h"
#include "pellmor/extraction.h"
#include "engine/extraction_plan.h"
#include "engine/extraction_schedule.h"
#include "engine/file.h"
#include "engine/paths.h"
#include "support/support.h"

class ExtractionWriter {
 public:
  ExtractionWriter(const ExtractionContext& with, const ExtractionOptions& options);
  ExtractionWriter(const ExtractionWriter&) = delete;
  ExtractionWriter& operator=(const ExtractionWriter&) = delete;

  // The directory below which every output goes, with a separator added where it has none.
  // False when that does not fit a disk path; every output then fails with PathTooLong.
  bool SetDestination(const char* directory);
  // The destination and its missing parents made (MakeDirectoryLevels); false with the archive
  // file's status OutputFailed and why.
  bool MakeDestination();
  static ArchiveError NameProblem(const char* relative) { return MemberPathProblem(relative); }

  // --- one member at a time, in the calling thread; failures set the archive file's status ---
  // Opens the destination for the outputs below it, once; false (OutputFailed) when it cannot be.
  bool Ready();
  // The destination itself, once Ready.
  DirectoryHandle Destination() { return walk_.Enter("", false); }
  // The member named prefix + relative into destination + relative: the name rule, the paths,
  // the claim, then its levels entered (made where missing when makeLevels) and the member
  // written.
  bool Extract(const char* prefix, const char* relative, bool makeLevels);
  // As Archive::ExtractItem, ExtractFolder and ExtractAll do (extract.h), with this writer's
  // claims.
  bool Item(const char* folderPrefix, const char* itemName);
  bool Folder(const char* parentPrefix, const char* folderName);
  bool All();
  // The first member named `name` into the file `fileName` of a directory held open; the whole
  // output path is for the trace of a failure.
  bool ExtractInto(DirectoryHandle directory, const char* fileName, const char* name,
                   const char* outputPath);

  // --- planned whole, then written (Extraction) ---
  Status Plan(const char* relative, const char* name, uint32_t& size);
  const char* earlier() const { return earlier_; }
  const char* PlannedName(size_t index);
  void WritePlanned(Extraction::Finished finished, void* context);

  // Where a member's bytes come from and what the archive is on disk.
  struct Source {
    FileHandle handle;
    bool stamped;  // false: the archive's identity is unknown, and no output is refused as it
    FileStamp stamp;
  };

 private:
  ExtractionContext with_;
  ExtractionOptions options_;
  Source source_;
  ExtractionPlan claims_;
  char destination_[kDiskPathCapacity] = "";
  bool fits_ = false;  // the destination and its separator fit a disk path
  DestinationWalk walk_;
  bool opened_ = false;
  const char* earlier_ = nullptr;
  ExtractionSchedule schedule_;  // the planned outputs
  // While the outputs are written: the index copy that their records refer to, which the
  // workers read; nothing may read it again meanwhile.
  const IndexCache* writing_ = nullptr;
  EntryRecord named_;                // the last name that PlannedName gave
  bool plansTemporaryName_ = false;  // an output is named as a replacement's temporary file
};

#endif
