// Makes the benchmark data sets with the project's archive builder. For each set it writes the
// archive, two variants of it that the edit benchmarks start from, the same content as a
// directory tree (for the general archivers and cp), the member names in index order, and a
// manifest with the figures the driver checks results against.
//
//   make_datasets OUTDIR [SET...]      every set by default; set s needs set a's tree
//
//   OUTDIR/insert/new.bin, OUTDIR/replace/new.bin    two different 1 MiB files of one name
//   OUTDIR/<set>/archive.rfa   every member, data in index order, index at the end
//   OUTDIR/<set>/room.rfa      archive.rfa without its last member, room for one insert
//   OUTDIR/<set>/plus.rfa      room.rfa after inserting insert/new.bin at the top level
//   OUTDIR/<set>/holed.rfa     archive.rfa after removing every tenth member (no cleanup yet)
//   OUTDIR/<set>/tree/...      the members as plain files
//   OUTDIR/<set>/members.txt   member names in index order, one a line
//   OUTDIR/<set>/manifest.json
//
// Set s holds set a's members in another index order and is only extracted: it has archive.rfa,
// members.txt, manifest.json and, for tree, a link to set a's tree.
//
// Contents are pseudo-random bytes from a fixed seed, so every run makes the same files and no
// archiver gains anything from compression.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/archive_builder.h"

namespace {

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * 1024;

struct Member {
  std::string name;
  uint32_t size;
  uint64_t seed;
};

struct DataSet {
  const char* key;
  const char* title;
  std::vector<Member> members;
  std::string folder;  // the folder that the folder-extraction benchmark takes, "" for none
  const char* treeOf = nullptr;  // the set whose tree holds these members; nullptr for its own
};

uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::string Content(const Member& member) {
  std::string bytes(member.size, '\0');
  uint64_t state = member.seed;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word = SplitMix(state);
    std::memcpy(&bytes[i], &word, 8);
  }
  uint64_t word = SplitMix(state);
  std::memcpy(&bytes[i], &word, bytes.size() - i);
  return bytes;
}

// (a) 65,535 members of 1 to 16 KiB. Sixteen top-level folders of 4,096 members each (the last
// one short by one); inside each, 28 folders two to four levels deep hold the members, grouped
// by folder in index order as archivers write them.
DataSet ManySmall() {
  DataSet set{"a", "65,535 members of 1-16 KiB", {}, "d08"};
  std::vector<std::string> leaves;
  for (int s = 0; s < 4; ++s) {
    std::string second = "s" + std::to_string(s) + "/";
    leaves.push_back(second);
    for (int u = 0; u < 4; ++u) {
      std::string third = second + "u" + std::to_string(u) + "/";
      leaves.push_back(third);
      if (u < 2) leaves.push_back(third + "v0/");
    }
  }
  uint64_t sizes = 0x5EED0001;
  const uint32_t total = 65535;
  const uint32_t perTop = 4096;
  for (uint32_t i = 0; i < total; ++i) {
    uint32_t top = i / perTop;
    uint32_t k = i % perTop;
    const std::string& leaf = leaves[k * leaves.size() / perTop];
    char name[64];
    std::snprintf(name, sizeof name, "d%02u/%sf%05u.bin", top, leaf.c_str(), i);
    uint32_t size = kKiB + static_cast<uint32_t>(SplitMix(sizes) % (15 * kKiB + 1));
    set.members.push_back({name, size, 0xC0FFEE00ull + i});
  }
  return set;
}

// (b) 32 members of 8 MiB in four folders.
DataSet FewLarge() {
  DataSet set{"b", "32 members of 8 MiB", {}, ""};
  for (uint32_t i = 0; i < 32; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "media/disc%u/track%02u.bin", i / 8, i);
    set.members.push_back({name, 8 * kMiB, 0xB16B00B5ull + i});
  }
  return set;
}

// (s) set a's members with the index in round-robin order over their folders: the first member
// of every folder, then the second of every folder, and so on, as an archive written by a tool
// that visits folders in turn looks. The data follows the index.
DataSet RoundRobin(const DataSet& grouped) {
  DataSet set{"s", "set (a)'s members, the index round-robin over their folders", {}, "d08", "a"};
  std::vector<std::vector<const Member*>> folders;
  std::string last;
  for (const Member& m : grouped.members) {
    std::string folder = m.name.substr(0, m.name.rfind('/'));
    if (folders.empty() || folder != last) folders.emplace_back();
    folders.back().push_back(&m);
    last = folder;
  }
  for (size_t turn = 0; set.members.size() < grouped.members.size(); ++turn) {
    for (const auto& folder : folders) {
      if (turn < folder.size()) set.members.push_back(*folder[turn]);
    }
  }
  return set;
}

bool IsRemoved(size_t index) { return index % 10 == 9; }

bool MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "make_datasets: cannot create %s: %s\n", part.c_str(),
                     std::strerror(errno));
        return false;
      }
    }
  }
  return true;
}

bool Write(const std::string& path, const std::string& bytes) {
  if (WriteWholeFile(path, bytes)) return true;
  std::fprintf(stderr, "make_datasets: cannot write %s\n", path.c_str());
  return false;
}

bool WriteArchive(const std::string& path, const ArchiveBuilder& builder) {
  if (builder.WriteTo(path)) return true;
  std::fprintf(stderr, "make_datasets: cannot write %s\n", path.c_str());
  return false;
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool MakeSet(const std::string& outdir, const DataSet& set, const Member& inserted,
             const std::string& insertedContent) {
  std::string dir = outdir + "/" + set.key;
  if (!MakeDirs(set.treeOf != nullptr ? dir : dir + "/tree")) return false;
  if (set.treeOf != nullptr) {
    std::string target = std::string("../") + set.treeOf + "/tree";
    if (symlink(target.c_str(), (dir + "/tree").c_str()) != 0) {
      std::fprintf(stderr, "make_datasets: cannot link %s/tree: %s\n", dir.c_str(),
                   std::strerror(errno));
      return false;
    }
  }

  // One archive at a time: the builder holds a whole data area in memory.
  {
    ArchiveBuilder full;
    for (const Member& m : set.members) full.Member(m.name, Content(m));
    if (!WriteArchive(dir + "/archive.rfa", full)) return false;
  }
  if (set.treeOf == nullptr) {
    // Set (a) holds the most entries an index may have, so the insert starts from the archive
    // without its last member.
    ArchiveBuilder room;
    for (size_t i = 0; i + 1 < set.members.size(); ++i) {
      room.Member(set.members[i].name, Content(set.members[i]));
    }
    if (!WriteArchive(dir + "/room.rfa", room)) return false;
    // An insert puts the new data where the index stood and appends its entry with secondSize 0.
    room.Member(inserted.name, insertedContent, 0, 0, 0, 0);
    if (!WriteArchive(dir + "/plus.rfa", room)) return false;
  }
  uint64_t removedEntryBytes = 0;
  if (set.treeOf == nullptr) {
    // A removal drops the entry and leaves its data, and the old index's last bytes stay behind
    // the new terminator; cleanup cuts them off, so only their number matters.
    ArchiveBuilder holed;
    for (size_t i = 0; i < set.members.size(); ++i) {
      const Member& m = set.members[i];
      if (IsRemoved(i)) {
        holed.Gap(m.size, '\0');
        removedEntryBytes += m.name.size() + 28;
      } else {
        holed.Member(m.name, Content(m));
      }
    }
    holed.Trailing(std::string(removedEntryBytes, '\0'));
    if (!WriteArchive(dir + "/holed.rfa", holed)) return false;
  }

  std::string names;
  for (const Member& m : set.members) {
    names += m.name + "\n";
    if (set.treeOf != nullptr) continue;
    std::string path = dir + "/tree/" + m.name;
    if (!MakeDirs(path.substr(0, path.rfind('/')))) return false;
    if (!Write(path, Content(m))) return false;
  }
  if (!Write(dir + "/members.txt", names)) return false;

  // Figures for the driver's checks and for the dd limit of cleanup.
  uint64_t header = ArchiveBuilder().HeaderSize();
  uint64_t bytes = 0, indexBytes = 8, folderMembers = 0, folderBytes = 0;
  uint64_t keptBytes = 0, keptIndex = 8, moved = 0, gapStart = 0, firstMoved = 0;
  bool gapSeen = false;
  uint64_t offset = header;
  std::string folderPrefix = set.folder.empty() ? "" : set.folder + "/";
  for (size_t i = 0; i < set.members.size(); ++i) {
    const Member& m = set.members[i];
    bytes += m.size;
    indexBytes += m.name.size() + 28;
    if (!folderPrefix.empty() && m.name.compare(0, folderPrefix.size(), folderPrefix) == 0) {
      ++folderMembers;
      folderBytes += m.size;
    }
    if (IsRemoved(i)) {
      if (!gapSeen) gapStart = offset;
      gapSeen = true;
    } else {
      keptBytes += m.size;
      keptIndex += m.name.size() + 28;
      if (gapSeen) {
        if (moved == 0) firstMoved = offset;
        moved += m.size;
      }
    }
    offset += m.size;
  }
  const Member& last = set.members.back();
  const Member& middle = set.members[set.members.size() / 2];
  std::string json = "{\n";
  json += "  \"title\": " + JsonText(set.title) + ",\n";
  json += "  \"members\": " + std::to_string(set.members.size()) + ",\n";
  json += "  \"bytes\": " + std::to_string(bytes) + ",\n";
  json += "  \"archive_bytes\": " + std::to_string(header + bytes + indexBytes) + ",\n";
  json += "  \"index_bytes\": " + std::to_string(indexBytes) + ",\n";
  json += "  \"last\": " + JsonText(last.name) + ",\n";
  json += "  \"last_bytes\": " + std::to_string(last.size) + ",\n";
  json += "  \"middle\": " + JsonText(middle.name) + ",\n";
  json += "  \"folder\": " + JsonText(set.folder) + ",\n";
  json += "  \"folder_members\": " + std::to_string(folderMembers) + ",\n";
  json += "  \"folder_bytes\": " + std::to_string(folderBytes) + ",\n";
  json += "  \"inserted\": " + JsonText(inserted.name) + ",\n";
  json += "  \"inserted_bytes\": " + std::to_string(inserted.size) + ",\n";
  json += "  \"holed_removed\": " + std::to_string(set.members.size() / 10) + ",\n";
  json += "  \"holed_gap_start\": " + std::to_string(gapStart) + ",\n";
  json += "  \"holed_first_moved\": " + std::to_string(firstMoved) + ",\n";
  json += "  \"holed_moved_bytes\": " + std::to_string(moved) + ",\n";
  json += "  \"holed_compacted_bytes\": " + std::to_string(header + keptBytes + keptIndex) + "\n";
  json += "}\n";
  return Write(dir + "/manifest.json", json);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: make_datasets OUTDIR [SET...]\n", stderr);
    return 2;
  }
  std::string outdir = argv[1];
  Member inserted{"new.bin", kMiB, 0x1A5E47ull};
  Member replacement{"new.bin", kMiB, 0x4E91ACEull};
  std::string insertedContent = Content(inserted);
  if (!MakeDirs(outdir + "/insert") || !MakeDirs(outdir + "/replace") ||
      !Write(outdir + "/insert/" + inserted.name, insertedContent) ||
      !Write(outdir + "/replace/" + replacement.name, Content(replacement))) {
    return 1;
  }
  DataSet a = ManySmall();
  for (const DataSet& set : {a, FewLarge(), RoundRobin(a)}) {
    bool wanted = argc == 2;
    for (int i = 2; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], set.key) == 0;
    if (wanted && !MakeSet(outdir, set, inserted, insertedContent)) return 1;
  }
  return 0;
}
