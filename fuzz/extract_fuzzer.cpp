// Extraction into scratch directories of the in-memory store: ExtractFolder for folders the
// archive names, ExtractItem and ExtractFile for single members, and "rfa extract" of the whole
// archive as the command line runs it. Whatever the archive holds,
// nothing may be written outside the destination, the archive stays as it was, and every
// reported success must have produced exactly the members' bytes under their names.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "cli/commands.h"
#include "memory_files/memory_files.h"
#include "fuzz_support.h"

namespace {

constexpr size_t kMaxFolders = 4;
constexpr size_t kMaxItems = 4;

// The first entry, in index order, whose name is `name`: the one every lookup finds.
const SeenEntry* FirstNamed(const std::vector<SeenEntry>& seen, const std::string& name) {
  for (const SeenEntry& entry : seen) {
    if (std::strcmp(entry.name.c_str(), name.c_str()) == 0) return &entry;
  }
  return nullptr;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Every path of the store below `dir` (which ends with "/"), itself included.
std::set<std::string> PathsBelow(const std::string& dir) {
  std::set<std::string> below;
  for (const std::string& path : MemoryFilePaths()) {
    if (StartsWith(path, dir)) below.insert(path);
  }
  return below;
}

// A composed path may hold "//" (an empty folder name is let through); the store names every
// path with single separators.
std::string Collapsed(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
  }
  return out;
}

void CheckFile(const std::string& path, const SeenEntry& entry) {
  std::string content;
  FUZZ_CHECK(MemoryFileGet(path.c_str(), content));
  FUZZ_CHECK(entry.readable);
  FUZZ_CHECK(content == entry.content);
}

// ExtractFolder into a fresh destination; on success the destination holds the folder's
// directory, one directory per level below it that holds a member, and one file per member.
void ExtractOneFolder(Archive& archive, const std::vector<SeenEntry>& seen, const std::string& dest,
                      const std::string& parent, const std::string& folder) {
  FUZZ_CHECK(MakeDirectory(dest.c_str()));
  bool ok = archive.ExtractFolder(dest.c_str(), parent.c_str(), folder.c_str());
  if (!ok) {
    FUZZ_CHECK(archive.status().error() != ArchiveError::None);
    return;
  }
  FUZZ_CHECK(seen.size() == archive.entryCount());  // an unreadable entry fails the walk
  std::string archivePath = parent + folder + "/";
  std::string folderDir = dest + folder + "/";
  std::set<std::string> expected = {dest};
  for (const SeenEntry& entry : seen) {
    std::string name = entry.name.c_str();
    if (!StartsWith(name, archivePath)) continue;
    expected.insert(Collapsed(folderDir));
    std::string rest = name.substr(archivePath.size());
    for (size_t slash = rest.find('/'); slash != std::string::npos;
         slash = rest.find('/', slash + 1)) {
      expected.insert(Collapsed(folderDir + rest.substr(0, slash + 1)));
    }
    expected.insert(Collapsed(folderDir + rest));
    CheckFile(folderDir + rest, *FirstNamed(seen, name));
  }
  FUZZ_CHECK(PathsBelow(dest) == expected);
}

// "rfa extract -C /cli/ ARCHIVE": every distinct name at its full path. Exit status 0 promises
// that every member was written, so the directory then holds exactly the members and their
// levels. Three threads write what one thread writes, and report the same in the same order (into
// a destination of the same length, since an output path longer than a disk path is refused).
void ExtractWithTheCommand(const std::vector<SeenEntry>& seen) {
  FUZZ_CHECK(MakeDirectory("/cli"));
  FUZZ_CHECK(MakeDirectory("/clj"));
  std::string said;
  std::string saidByThree;
  int status =
      FuzzRunCommand(CommandExtract, {"-j", "1", "-C", "/cli/", kFuzzArchivePath}, nullptr, &said);
  int statusOfThree = FuzzRunCommand(CommandExtract, {"-j", "3", "-C", "/clj/", kFuzzArchivePath},
                                     nullptr, &saidByThree);
  FUZZ_CHECK(status == kExitOk || status == kExitFailure);
  FUZZ_CHECK(statusOfThree == status);
  FUZZ_CHECK(saidByThree == said);
  std::set<std::string> belowOne = PathsBelow("/cli/");
  std::set<std::string> belowThree = PathsBelow("/clj/");
  std::vector<std::string> one(belowOne.begin(), belowOne.end());
  std::vector<std::string> three(belowThree.begin(), belowThree.end());
  FUZZ_CHECK(one.size() == three.size());
  for (size_t i = 0; i < one.size(); ++i) {
    FUZZ_CHECK(three[i] == "/clj/" + one[i].substr(5));
    std::string a;
    std::string b;
    FUZZ_CHECK(MemoryFileGet(one[i].c_str(), a) == MemoryFileGet(three[i].c_str(), b) && a == b);
  }
  if (status != kExitOk) return;
  std::set<std::string> expected = {"/cli/"};
  for (const SeenEntry& entry : seen) {
    std::string name = entry.name.c_str();
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      expected.insert("/cli/" + name.substr(0, slash + 1));
    }
    expected.insert("/cli/" + name);
    CheckFile("/cli/" + name, *FirstNamed(seen, name));
  }
  FUZZ_CHECK(PathsBelow("/cli/") == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartWith(data, size);
  Archive archive;
  if (!archive.Open(kFuzzArchivePath)) return 0;
  std::vector<SeenEntry> seen = FuzzWalk(archive, true);

  // Folders: each entry's first level at the top, and its second level below the first.
  std::vector<std::pair<std::string, std::string>> folders;  // parent prefix, folder name
  for (const SeenEntry& entry : seen) {
    std::string name = entry.name.c_str();
    size_t first = name.find('/');
    if (first == std::string::npos) continue;
    std::pair<std::string, std::string> top{"", name.substr(0, first)};
    size_t second = name.find('/', first + 1);
    if (std::find(folders.begin(), folders.end(), top) == folders.end()) folders.push_back(top);
    if (second != std::string::npos) {
      std::pair<std::string, std::string> inner{name.substr(0, first + 1),
                                                name.substr(first + 1, second - first - 1)};
      if (std::find(folders.begin(), folders.end(), inner) == folders.end()) {
        folders.push_back(inner);
      }
    }
    if (folders.size() >= kMaxFolders) break;
  }
  for (size_t i = 0; i < folders.size() && i < kMaxFolders; ++i) {
    ExtractOneFolder(archive, seen, "/folder" + std::to_string(i) + "/", folders[i].first,
                     folders[i].second);
  }

  // Single members: ExtractItem splits the name at its last "/", ExtractFile takes it whole.
  for (size_t i = 0; i < seen.size() && i < kMaxItems; ++i) {
    std::string name = seen[i].name.c_str();
    const SeenEntry& first = *FirstNamed(seen, name);
    size_t slash = name.rfind('/');
    std::string prefix = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::string item = name.substr(prefix.size());
    std::string dest = "/item" + std::to_string(i) + "/";
    FUZZ_CHECK(MakeDirectory(dest.c_str()));
    if (archive.ExtractItem(dest.c_str(), prefix.c_str(), item.c_str())) {
      CheckFile(dest + item, first);
      FUZZ_CHECK(PathsBelow(dest) == (std::set<std::string>{dest, dest + item}));
    }
    std::string output = "/file" + std::to_string(i);
    if (archive.ExtractFile(output.c_str(), name.c_str())) {
      CheckFile(output, first);
    } else {
      FUZZ_CHECK(archive.status().error() != ArchiveError::None);
    }
  }
  if (seen.size() == archive.entryCount() && FirstNamed(seen, "\x7fnone") == nullptr) {
    FUZZ_CHECK(!archive.ExtractFile("/absent", "\x7fnone"));
    FUZZ_CHECK(!MemoryFileExists("/absent"));
  }
  // The command opens the archive itself; it may not while this Archive holds it for writing.
  archive.CloseFile();
  ExtractWithTheCommand(seen);

  // Nothing outside the destinations; the archive untouched; every output closed.
  for (const std::string& path : MemoryFilePaths()) {
    FUZZ_CHECK(path == kFuzzArchivePath || StartsWith(path, "/folder") ||
               StartsWith(path, "/item") || StartsWith(path, "/file") ||
               StartsWith(path, "/cli/") || StartsWith(path, "/clj/"));
  }
  std::string after;
  FUZZ_CHECK(MemoryFileGet(kFuzzArchivePath, after));
  FUZZ_CHECK(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0));
  // rfa's Archive keeps its archive open until the process ends; every output must be closed.
  FUZZ_CHECK(MemoryFilesOpenHandles() == MemoryFileOpenHandles(kFuzzArchivePath));
  return 0;
}
