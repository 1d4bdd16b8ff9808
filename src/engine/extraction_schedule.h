// The planned outputs of one extraction and the order in which they are written. The plan keeps
// one small record per output, in the order of the plan, which every decision and every report
// follows; a record names its member by its entry in the archive's index copy instead of copying
// the name, and its directory by a number that each distinct directory is given once, in the
// order in which the plan first names it. Before the writes, the outputs are ordered directory by
// directory; a directory's run is a job, cut only where it holds many bytes: a writer enters a
// job's directory once, and the threads that share the jobs out end together.
#ifndef PELLMOR_ENGINE_EXTRACTION_SCHEDULE_H
#define PELLMOR_ENGINE_EXTRACTION_SCHEDULE_H

#include <cstddef>
#include <cstdint>

#include "engine/index_cache.h"
#include "pellmor/entry.h"
#include "pellmor/status.h"
#include "support/support.h"

class ExtractionSchedule {
 public:
  ExtractionSchedule() = default;
  ExtractionSchedule(const ExtractionSchedule&) = delete;
  ExtractionSchedule& operator=(const ExtractionSchedule&) = delete;

  // --- planning, in the order of the plan ---
  // Adds the output `relative` (levels with "/" between them) of the member `entry`, the entry
  // numbered `number` in index order; `inCopy`: the index copy holds that entry. False when
  // memory is short (nothing is added then).
  bool Add(const char* relative, const EntryRecord& entry, uint32_t number, bool inCopy);
  size_t count() const { return count_; }

  // What an output copies and where: the directory (levels each with its "/", "" for the
  // destination itself) and the file's own name in it, the member's bytes in the archive.
  struct Member {
    const char* name;
    uint32_t dataOffset;
    uint32_t storedSize;
  };
  // False when the output names an entry of the index copy that `copy` no longer holds (it was
  // read again meanwhile and memory was short). `scratch` holds the name while it is used. Reads
  // only; several threads may ask at once.
  bool MemberOf(size_t output, const IndexCache* copy, EntryRecord& scratch, Member& into) const;
  // The member's whole name, as Plan was given it; nullptr as MemberOf fails.
  const char* NameOf(size_t output, const IndexCache* copy, EntryRecord& scratch) const;
  uint32_t DirectoryOf(size_t output) const { return Records()[output].directory; }
  const char* DirectoryText(uint32_t directory) const;
  uint32_t directoryCount() const { return directoryCount_; }

  // Each output's outcome, kept until it is reported. A pending output has none yet.
  void SetOutcome(size_t output, const Status& outcome);
  void SetPending(size_t output);
  bool Pending(size_t output) const { return Records()[output].error == kPending; }
  Status Outcome(size_t output) const;

  // --- the order of the writes ---
  // A run of outputs of one directory, as places in Order().
  struct Job {
    uint32_t directory;
    uint32_t first;
    uint32_t count;
  };
  // Orders the outputs by directory, the directories as the plan first names them, and cuts a
  // directory's run into jobs only where its bytes exceed a share of all for `workers` threads;
  // the members' sizes are read from `copy` where they lie there. False when memory is short.
  bool Arrange(unsigned workers, const IndexCache* copy);
  const uint32_t* Order() const { return static_cast<const uint32_t*>(order_.data()); }
  const Job* Jobs() const { return static_cast<const Job*>(jobs_.data()); }
  size_t jobCount() const { return jobCount_; }
  // Releases what Arrange took.
  void Disarrange();

 private:
  static constexpr uint16_t kPending = 0xFFFF;
  static constexpr uint32_t kOwn = 0x80000000u;  // member: an own record, not an entry number

  // 12 bytes for every output.
  struct Record {
    uint32_t member;  // entry number in the index copy, or kOwn | the own record's number
    uint32_t directory;
    uint16_t error;  // ArchiveError, or kPending
    uint16_t fileError;
  };
  // An output whose member the index copy does not hold, or whose file name is not the last
  // level of the member's name: its bytes and its name are kept here.
  struct Own {
    uint32_t dataOffset;
    uint32_t storedSize;
    uint32_t fileName;  // in texts_: the output's file name
    uint32_t name;      // in texts_: the member's
  };
  struct Directory {
    uint32_t text;  // in texts_
    uint32_t length;
  };

  Record* Records() { return static_cast<Record*>(records_.data()); }
  const Record* Records() const { return static_cast<const Record*>(records_.data()); }
  // The number of the directory of those bytes, given one when it is new; false when memory is
  // short.
  bool NumberDirectory(const char* text, uint32_t length, uint32_t& number);
  bool StoreText(const char* text, size_t n, uint32_t& at);
  uint32_t SizeOf(size_t output, const IndexCache* copy) const;

  MemoryBlock records_;  // Record[count_]
  size_t count_ = 0;
  MemoryBlock owns_;  // Own[ownCount_]
  uint32_t ownCount_ = 0;
  MemoryBlock texts_;  // directories and own names, each with its terminator
  uint32_t textsUsed_ = 0;
  MemoryBlock directories_;  // Directory[directoryCount_]
  uint32_t directoryCount_ = 0;
  MemoryBlock slots_;  // uint32_t: directory + 1, or 0 for an empty slot
  uint32_t slotCount_ = 0;
  uint32_t lastDirectory_ = 0xFFFFFFFFu;  // the directory of the output added last

  MemoryBlock order_;  // uint32_t[count_]: outputs in the order of the writes
  MemoryBlock jobs_;   // Job[jobCount_]
  size_t jobCount_ = 0;
};

#endif
