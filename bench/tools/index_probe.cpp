// Times the operations whose cost depends on the number of index entries, on one generated
// archive of 65,535 members: open and walk, lookup of the last member, extraction of one folder
// of 4,096 members, the cleanup sort and a whole cleanup. Also counts the read and write calls
// that reach the file primitives. Not a test: it prints figures, it checks only results.
//
//   index_probe WORKDIR [member-bytes] [skip-folder]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive_internals.h"
#include "engine/file.h"
#include "engine/file_system.h"
#include "support/archive_builder.h"
#if __has_include("engine/entry_sort.h")
#include "engine/entry_sort.h"
// Set only when the header exists, so the same probe builds against an engine with or without the
// sort; it selects the engine label printed below and whether SortByDataOffset is timed.
#define HAVE_ENTRY_SORT 1
#endif

namespace {

// Shared by every Counting object and zeroed at the start of each Time call, so measurements must
// not nest or overlap.
uint64_t reads = 0;
uint64_t writes = 0;

// Counts the reads and writes, sequential and positioned, that reach the file.
class Counting : public FileSystemWrapper {
 public:
  // The count rises before the call is passed on, so a failing or short read counts as well. The
  // handle goes through unchanged, which lets an archive opened in one measurement be used in the
  // next.
  uint32_t read(FileHandle file, void* buffer, uint32_t n) override {
    ++reads;
    return Below().read(file, buffer, n);
  }
  uint32_t readAt(FileHandle file, uint32_t position, void* buffer, uint32_t n) override {
    ++reads;
    return Below().readAt(file, position, buffer, n);
  }
  uint32_t write(FileHandle file, const void* buffer, uint32_t n) override {
    ++writes;
    return Below().write(file, buffer, n);
  }
  uint32_t writeAt(FileHandle file, uint32_t position, const void* buffer, uint32_t n) override {
    ++writes;
    return Below().writeAt(file, position, buffer, n);
  }
};

// steady_clock never steps backwards, so a difference of two results is a valid duration; a single
// result means nothing by itself.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Timed {
  double seconds;
  uint64_t reads;
  uint64_t writes;
};

// The wrapper is handed to nobody: it works by existing, from its construction to reset(). Both
// lie outside the two clock readings, so only the work is timed, though the small cost of counting
// is included.
template <typename Work>
Timed Time(Work work) {
  reads = writes = 0;
  std::optional<Counting> counting(std::in_place);
  double start = Now();
  work();
  double end = Now();
  counting.reset();
  return {end - start, reads, writes};
}

void Report(const char* what, const Timed& t) {
  std::printf("%-44s %10.4f s  %9llu reads  %7llu writes\n", what, t.seconds,
              static_cast<unsigned long long>(t.reads), static_cast<unsigned long long>(t.writes));
}

// The leaf index grows with i, so the members of a folder are consecutive. For i = 65534 the top
// folder is 65534 / 4096 = 15 and the leaf is 4094 * 6 / 4096 = 5, giving "d15/s3/u3/f65534.bin".
// Folder d08 holds i from 32768 to 36863.
std::string MemberName(uint32_t i) {
  static const char* const kLeaves[] = {"s0/", "s0/u0/", "s0/u0/v0/", "s1/u1/", "s2/", "s3/u3/"};
  char name[64];
  std::snprintf(name, sizeof name, "d%02u/%sf%05u.bin", i / 4096, kLeaves[(i % 4096) * 6 / 4096],
                i);
  return name;
}

// Makes n(n-1)/2 comparisons whatever the starting order, about 1.74 billion for the 58,982
// entries of the holed archive.
void SelectionSort(EntryRecord* entries, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t candidate = k;
    for (uint32_t i = k + 1; i < n; ++i) {
      if (entries[i].dataOffset < entries[candidate].dataOffset) candidate = i;
    }
    if (candidate != k) std::swap(entries[k], entries[candidate]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: index_probe WORKDIR [member-bytes] [skip-folder]\n");
    return 2;
  }
  std::string dir = argv[1];
  uint32_t memberBytes = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 1024;
  // Recognised only as the third argument, so member-bytes has to be given with it.
  bool skipFolder = argc > 3 && std::strcmp(argv[3], "skip-folder") == 0;
  std::filesystem::create_directories(dir);
  const uint32_t n = 65535;
  std::string path = dir + "/many.rfa";
  std::string holedPath = dir + "/holed.rfa";
  {
    ArchiveBuilder full, holed;
    std::string content(memberBytes, 'm');
    for (uint32_t i = 0; i < n; ++i) {
      full.Member(MemberName(i), content);
      // Leaves gaps at i = 9, 19, up to 65529: 6,553 gaps and 58,982 members. With the default
      // size the gaps come to 6,710,272 bytes.
      if (i % 10 == 9) {
        holed.Gap(memberBytes);
      } else {
        holed.Member(MemberName(i), content);
      }
    }
    if (!full.WriteTo(path) || !holed.WriteTo(holedPath)) {
      std::fprintf(stderr, "index_probe: cannot write the archives in %s\n", dir.c_str());
      return 1;
    }
  }
  std::printf("65,535 members of %u bytes; engine %s\n", memberBytes,
#ifdef HAVE_ENTRY_SORT
              "with the index copy"
#else
              "reading entry by entry"
#endif
  );

  Archive archive;
  uint32_t walked = 0;
  Report("open + walk of every entry", Time([&] {
           archive.Open(path.c_str());
           EntryRecord entry;
           EntryWalk walk(archive);
           while (walk.Next(entry)) ++walked;
         }));
  if (walked != n) std::printf("  walk saw %u entries!\n", walked);

  std::string last = MemberName(n - 1);
  archive.Open(path.c_str());
  EntryRecord found;
  Report("open + lookup of the last member", Time([&] {
           archive.Open(path.c_str());
           archive.FindFile(last.c_str(), found);
         }));
  // Runs on the archive the previous measurement left open, so the figure holds no opening cost.
  Report("second lookup of the last member", Time([&] { archive.FindFile(last.c_str(), found); }));
  if (TextCompare(found.name, last.c_str()) != 0) std::printf("  lookup found the wrong entry!\n");

  if (!skipFolder) {
    std::string out = dir + "/out/";
    // Clears the output of an earlier run, so that the timed extraction creates its files instead
    // of meeting existing ones.
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    archive.Open(path.c_str());
    bool extracted = false;
    Report("open + extract folder d08 (4,096 members)", Time([&] {
             archive.Open(path.c_str());
             extracted = archive.ExtractFolder(out.c_str(), "", "d08");
           }));
    if (!extracted) std::printf("  folder extraction failed!\n");
  }

  {
    archive.Open(holedPath.c_str());
    MemoryBlock block;
    EntryRecord* entries = nullptr;
    FileOf(archive).LoadIndex(block, entries);
    uint32_t count = archive.entryCount();
    // Reverse data order: every step of the selection has to look at the whole rest.
    std::vector<EntryRecord> table(entries, entries + count);
    std::reverse(table.begin(), table.end());
    // Copied after the reversal, so both sorts start from the same order.
    std::vector<EntryRecord> reference = table;
    Report("selection sort by dataOffset (reference)",
           Time([&] { SelectionSort(reference.data(), count); }));
#ifdef HAVE_ENTRY_SORT
    std::vector<uint32_t> dataOffsets(count);
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i) {
      dataOffsets[i] = table[i].dataOffset;
      // The sort gets an identity permutation and the table itself stays unsorted. Offsets 30, 20,
      // 10 must turn order 0, 1, 2 into 2, 1, 0, and the check below reads the table through it.
      order[i] = i;
    }
    Report("SortByDataOffset",
           Time([&] { SortByDataOffset(dataOffsets.data(), order.data(), count); }));
    for (uint32_t p = 0; p < count; ++p) {
      if (std::memcmp(&table[order[p]], &reference[p], sizeof(EntryRecord)) != 0) {
        std::printf("  the orders differ!\n");
        break;
      }
    }
#endif
  }
  std::string copy = dir + "/holed-copy.rfa";
  // Cleanup changes the archive in place, so it works on a copy; overwriting replaces one already
  // cleaned by an earlier run.
  std::filesystem::copy_file(holedPath, copy, std::filesystem::copy_options::overwrite_existing);
  uint32_t reclaimed = 0;
  bool cleaned = false;
  Report("open + cleanup of the holed archive", Time([&] {
           archive.Open(copy.c_str());
           cleaned = archive.Cleanup(reclaimed);
         }));
  std::printf("  cleanup %s, %u bytes reclaimed\n", cleaned ? "succeeded" : "failed", reclaimed);
  archive.CloseFile();
  // A failed check above only prints a line, so this status means the probe ran to its end, not
  // that the results were right.
  return 0;
}
