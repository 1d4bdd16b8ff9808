// A file back end on an in-memory store, for fuzzing and for tests that must see or replay every
// byte the engine writes. Behaves like the POSIX back end wherever the engine can tell: the same
// results, the same FileError values, the same sharing rule; the test wrappers stack on it as on
// every back end. Unlike the shipped back ends it uses the standard containers; it is never part
// of a product.
#include "memory_files/memory_files.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "engine/file_system.h"

namespace {

// A file or a directory of the store. The name lives only in the parent's `children`, so a rename
// moves the node without changing it, and open handles keep their grip on it. A node has no
// pointer to its parent, which keeps shared ownership free of cycles; Resolve remembers the way up
// by itself.
struct Node {
  bool directory = false;
  std::vector<unsigned char> bytes;
  std::map<std::string, std::shared_ptr<Node>> children;
  int readers = 0;      // open handles without write access
  int writers = 0;      // open handles with write access
  int64_t changes = 0;  // writes and cuts so far: the store's time of the last change
};

// One slot of the handle table. It shares ownership of its node, so a file removed or replaced
// while open keeps its bytes until the handle is closed. The access is kept because Close must
// undo the same count that OpenPlace took.
struct OpenFile {
  std::shared_ptr<Node> node;
  unsigned access = 0;
  uint32_t position = 0;
};

// Handles are slot numbers plus a base, so that a stale or foreign number is recognised.
constexpr FileHandle kHandleBase = 0x4000;

std::shared_ptr<Node> NewDirectory() {
  auto node = std::make_shared<Node>();
  node->directory = true;
  return node;
}

// Directory handles: slot numbers plus a base of their own.
constexpr DirectoryHandle kDirectoryBase = 0x40000;

struct Store {
  std::shared_ptr<Node> root = NewDirectory();
  std::vector<OpenFile> handles;  // node == nullptr: a free slot
  // Open directories, held as a process holds one it opened: renamed or removed, still there.
  std::vector<std::shared_ptr<Node>> directories;
  uint64_t capacity = kMemoryFilesDefaultCapacity;
  // A running sum of file content in bytes, adjusted wherever content grows, shrinks or is
  // dropped, never recounted. Names and directories cost nothing.
  uint64_t used = 0;
};

// Built on first use, so it does not depend on the order in which static objects of different
// files are constructed.
Store& TheStore() {
  static Store store;
  return store;
}

// Where a path leads: the directory that holds its last component and that component's name.
// `name` is empty when the path names a directory by itself ("/", "/a/..").
struct Place {
  std::shared_ptr<Node> parent;
  std::string name;
  bool trailingSlash = false;
  // Looks the name up anew at each call, so the answer follows changes made since the path was
  // resolved. Null means the name is free in `parent`; a place without a name gives the directory
  // itself and is never null after a successful Resolve.
  std::shared_ptr<Node> Existing() const {
    if (name.empty()) return parent;
    auto it = parent->children.find(name);
    return it == parent->children.end() ? nullptr : it->second;
  }
};

// Walks the path component by component as the kernel does: every level before the last must be
// an existing directory; ".." never climbs above the root.
bool Resolve(const char* path, Place& place) {
  if (path == nullptr || path[0] == '\0') {
    FileSetLastError(FileError::NotFound);
    return false;
  }
  std::vector<std::string> parts;
  const char* p = path;
  while (*p != '\0') {
    const char* end = p;
    while (*end != '\0' && *end != '/') ++end;
    parts.emplace_back(p, static_cast<size_t>(end - p));
    p = *end == '/' ? end + 1 : end;
  }
  size_t length = std::strlen(path);
  place.trailingSlash = length > 0 && path[length - 1] == '/';
  // Empty parts come from doubled slashes and are dropped here so that the last real component
  // becomes the name. "a/." demands a directory just as "a/" does, hence the same flag.
  while (!parts.empty() && (parts.back().empty() || parts.back() == ".")) {
    if (parts.back() == ".") place.trailingSlash = true;
    parts.pop_back();
  }

  std::vector<std::shared_ptr<Node>> levels{TheStore().root};
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& part = parts[i];
    // The leading slash and doubled slashes give empty parts, which stay on the same level like
    // ".".
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (levels.size() > 1) levels.pop_back();
      continue;
    }
    auto it = levels.back()->children.find(part);
    if (it == levels.back()->children.end() || !it->second->directory) {
      FileSetLastError(FileError::NotFound);
      return false;
    }
    levels.push_back(it->second);
  }
  place.name.clear();
  if (!parts.empty()) {
    // A final ".." names a directory that has already been walked, so it has no name to look up:
    // "/a/b/.." ends with "/a" as parent and an empty name.
    if (parts.back() == "..") {
      if (levels.size() > 1) levels.pop_back();
    } else {
      place.name = parts.back();
    }
  }
  place.parent = levels.back();
  return true;
}

// Finds the slot without setting an error; OpenSlot adds that. The pointer goes into a vector that
// can move when OpenPlace adds a slot, so do not keep it across an open.
OpenFile* Slot(FileHandle file) {
  Store& store = TheStore();
  if (file < kHandleBase) return nullptr;
  size_t index = static_cast<size_t>(file - kHandleBase);
  if (index >= store.handles.size() || store.handles[index].node == nullptr) return nullptr;
  return &store.handles[index];
}

// Grows or shrinks a file, keeping the store within its capacity; the new bytes are zero.
bool Resize(Node& node, uint64_t size) {
  Store& store = TheStore();
  uint64_t old = node.bytes.size();
  if (size > old && store.used + (size - old) > store.capacity) {
    FileSetLastError(FileError::DiskFull);
    return false;
  }
  node.bytes.resize(static_cast<size_t>(size));
  store.used = store.used - old + size;
  return true;
}

// --- the back end ---

FileHandle OpenPlace(const Place& place, unsigned access, FileCreation creation) {
  std::shared_ptr<Node> node = place.Existing();
  // This comes before the directory check, so CreateNew on an existing directory reports Exists
  // and not IsDirectory.
  if (node != nullptr && creation == FileCreation::CreateNew) {
    FileSetLastError(FileError::Exists);
    return kNoFile;
  }
  if (node == nullptr) {
    if (creation == FileCreation::OpenExisting || place.trailingSlash) {
      FileSetLastError(FileError::NotFound);
      return kNoFile;
    }
    node = std::make_shared<Node>();
    place.parent->children[place.name] = node;
  }
  if (node->directory) {
    FileSetLastError(FileError::IsDirectory);
    return kNoFile;
  }
  // An existing file named as "a/" is refused, since the slash asks for a directory.
  if (place.trailingSlash) {
    FileSetLastError(FileError::NotFound);
    return kNoFile;
  }
  bool stopsNobody = SharesWrites(access);
  // Without shared access, many readers may be open together, but a writer must be alone: one open
  // reader refuses a writer, and one open writer refuses both. An access for which SharesWrites
  // holds skips the test.
  if (!stopsNobody && (node->writers > 0 || ((access & kFileWrite) && node->readers > 0))) {
    FileSetLastError(FileError::InUse);
    return kNoFile;
  }
  // Cuts the old content only after the sharing test, so a refused open leaves the file as it was.
  if (creation == FileCreation::CreateAlways) Resize(*node, 0);
  // A writer is counted even when it shares, so it still holds off those that do not share. A
  // sharing handle without write access is not counted at all and so blocks nobody.
  if (access & kFileWrite) {
    ++node->writers;
  } else if (!stopsNobody) {
    ++node->readers;
  }
  Store& store = TheStore();
  // Takes the lowest free slot, so the number of a closed handle comes back with a later open. The
  // table grows only when all slots are taken.
  size_t index = 0;
  while (index < store.handles.size() && store.handles[index].node != nullptr) ++index;
  if (index == store.handles.size()) store.handles.emplace_back();
  store.handles[index] = OpenFile{node, access, 0};
  return kHandleBase + static_cast<FileHandle>(index);
}

FileHandle Open(const char* path, unsigned access, FileCreation creation) {
  Place place;
  if (!Resolve(path, place)) return kNoFile;
  return OpenPlace(place, access, creation);
}

// A handle that the store did not give out, or has taken back, fails every call.
OpenFile* OpenSlot(FileHandle file) {
  OpenFile* open = Slot(file);
  if (open == nullptr) FileSetLastError(FileError::Other);
  return open;
}

// Takes back the count by the same conditions as OpenPlace; the two must change together, or a
// file would stay in use for good or open up too early. Emptying the slot also drops its share in
// the node.
bool Close(FileHandle file) {
  OpenFile* open = OpenSlot(file);
  if (open == nullptr) return false;
  if (open->access & kFileWrite) {
    --open->node->writers;
  } else if (!SharesWrites(open->access)) {
    --open->node->readers;
  }
  *open = OpenFile{};
  return true;
}

uint32_t Read(FileHandle file, void* buffer, uint32_t n) {
  OpenFile* open = Slot(file);
  // A handle opened without read access fails like an invalid one. Both return 0, as the end of
  // the file does, but only the failures set the last error.
  if (open == nullptr || !(open->access & kFileRead)) {
    FileSetLastError(FileError::Other);
    return 0;
  }
  const std::vector<unsigned char>& bytes = open->node->bytes;
  // Seek accepts a position past the end, so this test must come before the subtraction, which
  // would otherwise wrap.
  if (open->position >= bytes.size()) return 0;
  uint32_t available = static_cast<uint32_t>(bytes.size() - open->position);
  uint32_t done = std::min(n, available);
  if (done > 0) std::memcpy(buffer, bytes.data() + open->position, done);
  open->position += done;
  return done;
}

// Writes as much as fits and reports DiskFull for a short count. The end is worked out in 64 bits,
// because a 32-bit position plus `n` could wrap.
uint32_t Write(FileHandle file, const void* buffer, uint32_t n) {
  OpenFile* open = Slot(file);
  if (open == nullptr || !(open->access & kFileWrite)) {
    FileSetLastError(FileError::Other);
    return 0;
  }
  // A file may not grow past the largest position, and the store not past its capacity: what
  // fits is written, as a real disk does when it fills up.
  Store& store = TheStore();
  Node& node = *open->node;
  uint64_t start = open->position;
  uint64_t end = start + n;
  uint64_t limit = uint64_t{kMaxFilePosition} + 1;
  if (end > limit) end = limit;
  // The capacity can be lowered below what is in use, so the difference is guarded against
  // wrapping.
  uint64_t unused = store.capacity > store.used ? store.capacity - store.used : 0;
  // The file's own bytes are already paid for, so the file can reach its present size plus
  // whatever is unused.
  uint64_t room = unused + node.bytes.size();
  // Example: capacity 100, 90 in use, a file of 20 bytes, 30 bytes written at position 15. The end
  // would be 45, but room is 10 + 20 = 30, so 15 bytes are written, the file grows to 30 and the
  // store is full. Overwriting inside the file needs no room and works on a full store.
  if (end > node.bytes.size() && end > room) end = std::max<uint64_t>(room, node.bytes.size());
  uint32_t done = end > start ? static_cast<uint32_t>(end - start) : 0;
  // When the position lies past the old end, growing to the new end also fills the gap with zeros.
  if (start + done > node.bytes.size()) Resize(node, start + done);
  if (done > 0) std::memcpy(node.bytes.data() + start, buffer, done);
  node.changes += 1;
  open->position += done;
  if (done < n) FileSetLastError(FileError::DiskFull);
  return done;
}

// Positioned calls are the sequential ones at the position asked for; where the handle then
// stands is left unspecified to the engine, which seeks before its next sequential call.
uint32_t ReadAt(FileHandle file, uint32_t position, void* buffer, uint32_t n) {
  OpenFile* open = OpenSlot(file);
  if (open == nullptr) return 0;
  // Setting the position and reading happen in one call of the table and so under one lock. That
  // lets several threads use one handle for positioned calls without moving each other's position
  // in between.
  open->position = position;
  return Read(file, buffer, n);
}

uint32_t WriteAt(FileHandle file, uint32_t position, const void* buffer, uint32_t n) {
  OpenFile* open = OpenSlot(file);
  if (open == nullptr) return 0;
  open->position = position;
  return Write(file, buffer, n);
}

bool Position(FileHandle file, uint32_t& position) {
  OpenFile* open = OpenSlot(file);
  if (open == nullptr) return false;
  position = open->position;
  return true;
}

uint32_t Size(FileHandle file) {
  OpenFile* open = OpenSlot(file);
  if (open == nullptr) return kFileSizeError;
  // Asking for the size moves the handle to the start, so a caller must seek before its next
  // sequential call.
  open->position = 0;
  return static_cast<uint32_t>(open->node->bytes.size());
}

// Any position is accepted, also one past the end: Read then returns 0, and Write or TruncateHere
// extends the file.
bool Seek(FileHandle file, uint32_t position) {
  OpenFile* open = OpenSlot(file);
  if (open == nullptr) return false;
  open->position = position;
  return true;
}

bool TruncateHere(FileHandle file) {
  OpenFile* open = OpenSlot(file);
  if (open == nullptr) return false;
  if (!(open->access & kFileWrite)) {
    FileSetLastError(FileError::Other);
    return false;
  }
  open->node->changes += 1;
  // The position is the new length. Past the end this grows the file with zeros, and that can fail
  // with DiskFull.
  return Resize(*open->node, open->position);
}

// There is nothing to write out, so only the handle is checked.
bool Flush(FileHandle file) { return OpenSlot(file) != nullptr; }

// The handle serves only to be checked; the answer is for the whole store.
bool FreeSpace(FileHandle file, uint64_t& bytes) {
  if (OpenSlot(file) == nullptr) return false;
  const Store& store = TheStore();
  bytes = store.capacity > store.used ? store.capacity - store.used : 0;
  return true;
}

// Makes the last level only, since Resolve fails when an earlier one is missing. A name already
// taken is an error here, for a file as for a directory, unlike in OpenDirectory.
bool MakeOneDirectory(const char* path) {
  Place place;
  if (!Resolve(path, place)) return false;
  if (place.Existing() != nullptr) {
    FileSetLastError(FileError::Other);
    return false;
  }
  // The name cannot be empty here: a place without one always exists and was refused above.
  place.parent->children[place.name] = NewDirectory();
  return true;
}

// The store holds no links: every level is what it says it is.
bool InfoOfPlace(const Place& place, PathInfo& info) {
  std::shared_ptr<Node> node = place.Existing();
  if (node == nullptr) {
    FileSetLastError(FileError::NotFound);
    return false;
  }
  info.kind = node->directory ? PathKind::Directory : PathKind::File;
  info.size = node->directory ? 0 : node->bytes.size();
  info.volume = 1;
  // The node's address serves as the file's identity. It survives a rename, because ReplacePlace
  // moves the node itself, and it differs between nodes that live at the same time.
  info.file = reinterpret_cast<uintptr_t>(node.get());
  // The count of changes stands in for a clock, so two writes in quick succession still give
  // different times and a replayed run gives the same ones.
  info.modified = node->changes;
  info.changed = node->changes;
  return true;
}

// The unnamed flag is the choice to follow links, which makes no difference here.
bool Info(const char* path, bool, PathInfo& info) {
  Place place;
  return Resolve(path, place) && InfoOfPlace(place, info);
}

bool List(const char* path, DirectoryVisit visit, void* context) {
  Place place;
  if (!Resolve(path, place)) return false;
  std::shared_ptr<Node> node = place.Existing();
  if (node == nullptr || !node->directory) {
    FileSetLastError(FileError::NotFound);
    return false;
  }
  // The names are copied first because the visitor may add or remove entries, which could
  // invalidate an iterator into `children`. They come in byte order, the order of the map. A
  // visitor that stops early still makes the listing a success.
  std::vector<std::string> names;
  for (const auto& child : node->children) names.push_back(child.first);
  for (const std::string& name : names) {
    if (!visit(context, name.c_str())) break;
  }
  return true;
}

// Moves a file to another name and drops what was there. It needs both places resolved beforehand
// and makes all its checks before the first change, so a failure leaves both names as they were.
bool ReplacePlace(const Place& source, const Place& target) {
  std::shared_ptr<Node> node = source.Existing();
  std::shared_ptr<Node> old = target.Existing();
  if (node == nullptr || source.name.empty() || target.name.empty()) {
    FileSetLastError(FileError::NotFound);
    return false;
  }
  if (node->directory || (old != nullptr && old->directory)) {
    FileSetLastError(FileError::AccessDenied);
    return false;
  }
  // Source and target are the same file. Going on would subtract its size from the count although
  // its content stays.
  if (old == node) return true;
  if (old != nullptr) TheStore().used -= old->bytes.size();
  // `node` keeps the file alive between losing its old name and gaining the new one. The replaced
  // node loses its name here but lives on while a handle holds it.
  source.parent->children.erase(source.name);
  target.parent->children[target.name] = node;
  return true;
}

bool Replace(const char* from, const char* to) {
  Place source;
  Place target;
  return Resolve(from, source) && Resolve(to, target) && ReplacePlace(source, target);
}

bool PlaceNew(const char* from, const char* to) {
  Place source;
  Place target;
  if (!Resolve(from, source) || !Resolve(to, target)) return false;
  // The target is checked before the source, so a taken target gives Exists even when the source
  // is missing too. A missing source is reported by ReplacePlace.
  if (target.Existing() != nullptr) {
    FileSetLastError(FileError::Exists);
    return false;
  }
  return ReplacePlace(source, target);
}

bool RemovePlace(const Place& place) {
  std::shared_ptr<Node> node = place.Existing();
  if (node == nullptr || place.name.empty()) {
    FileSetLastError(FileError::NotFound);
    return false;
  }
  // Neither this nor ReplacePlace accepts a directory, so a directory keeps its name until the
  // store is reset.
  if (node->directory) {
    FileSetLastError(FileError::AccessDenied);
    return false;
  }
  TheStore().used -= node->bytes.size();
  place.parent->children.erase(place.name);
  return true;
}

bool Remove(const char* path) {
  Place place;
  return Resolve(path, place) && RemovePlace(place);
}

// Looks at the tree only: no handle is opened, and a file held by a writer still counts as
// readable.
bool IsReadable(const char* path) {
  Place place;
  if (!Resolve(path, place)) return false;
  std::shared_ptr<Node> node = place.Existing();
  if (node == nullptr || node->directory) {
    FileSetLastError(node == nullptr ? FileError::NotFound : FileError::AccessDenied);
    return false;
  }
  return true;
}

void StartFlush(FileHandle, uint32_t, uint32_t) {}

bool Stamp(FileHandle file, FileStamp& stamp) {
  OpenFile* open = OpenSlot(file);
  if (open == nullptr) return false;
  stamp.volume = 0;
  stamp.file = reinterpret_cast<uintptr_t>(open->node.get());
  stamp.size = open->node->bytes.size();
  stamp.modified = open->node->changes;
  stamp.changed = open->node->changes;
  return true;
}

// Like POSIX: names are compared byte for byte.
void FoldName(char*, size_t) {}

// --- directories held open ---

std::shared_ptr<Node> OpenDirectoryNode(DirectoryHandle directory) {
  Store& store = TheStore();
  size_t index = static_cast<size_t>(directory - kDirectoryBase);
  // The subtraction above may give a meaningless index for a number below the base; the first test
  // keeps it from being used.
  if (directory < kDirectoryBase || index >= store.directories.size() ||
      store.directories[index] == nullptr) {
    FileSetLastError(FileError::Other);
    return nullptr;
  }
  return store.directories[index];
}

// The place of `name` in an open directory; false for a handle the store did not give out.
bool PlaceIn(DirectoryHandle directory, const char* name, Place& place) {
  place.parent = OpenDirectoryNode(directory);
  place.name = name;
  place.trailingSlash = false;
  return place.parent != nullptr;
}

DirectoryHandle OpenDirectory(DirectoryHandle parent, const char* name, bool create) {
  Place place;
  // Without a parent, `name` is a whole path for Resolve; with one, it is a single name inside
  // that directory.
  if (parent == kNoDirectory ? !Resolve(name, place) : !PlaceIn(parent, name, place)) {
    return kNoDirectory;
  }
  std::shared_ptr<Node> node = place.Existing();
  // An existing directory is simply opened, even with `create`. An existing file is not replaced
  // and ends in NotFound below.
  if (node == nullptr && create) {
    node = NewDirectory();
    place.parent->children[place.name] = node;
  }
  if (node == nullptr || !node->directory) {
    FileSetLastError(FileError::NotFound);
    return kNoDirectory;
  }
  Store& store = TheStore();
  size_t index = 0;
  while (index < store.directories.size() && store.directories[index] != nullptr) ++index;
  if (index == store.directories.size()) store.directories.emplace_back();
  store.directories[index] = node;
  return kDirectoryBase + static_cast<DirectoryHandle>(index);
}

bool CloseDirectory(DirectoryHandle directory) {
  if (OpenDirectoryNode(directory) == nullptr) return false;
  TheStore().directories[static_cast<size_t>(directory - kDirectoryBase)] = nullptr;
  return true;
}

FileHandle OpenIn(DirectoryHandle directory, const char* name, unsigned access,
                  FileCreation creation) {
  Place place;
  return PlaceIn(directory, name, place) ? OpenPlace(place, access, creation) : kNoFile;
}

bool InfoIn(DirectoryHandle directory, const char* name, PathInfo& info) {
  Place place;
  return PlaceIn(directory, name, place) && InfoOfPlace(place, info);
}

// Works on copied names, as List does, and holds its own share in the directory while the visitor
// runs.
bool ListIn(DirectoryHandle directory, DirectoryVisit visit, void* context) {
  std::shared_ptr<Node> node = OpenDirectoryNode(directory);
  if (node == nullptr) return false;
  std::vector<std::string> names;
  for (const auto& child : node->children) names.push_back(child.first);
  for (const std::string& name : names) {
    if (!visit(context, name.c_str())) break;
  }
  return true;
}

// Both names are in the same directory; this call cannot move a file to another one.
bool ReplaceIn(DirectoryHandle directory, const char* from, const char* to) {
  Place source;
  Place target;
  return PlaceIn(directory, from, source) && PlaceIn(directory, to, target) &&
         ReplacePlace(source, target);
}

bool RemoveIn(DirectoryHandle directory, const char* name) {
  Place place;
  return PlaceIn(directory, name, place) && RemovePlace(place);
}

// Extraction's threads call the back end at once: one lock for the whole store, taken by every
// call of the table.
std::recursive_mutex& StoreLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Wraps a back end function given as a template argument. The specialisation below reads the
// result and parameter types from it, so a new table entry needs no wrapper of its own.
template <auto F>
struct Locked;
template <typename R, typename... A, R (*F)(A...)>
struct Locked<F> {
  // The parameters have exactly the types of F, so a reference such as `uint32_t& position` still
  // reaches the caller's variable. The lock is held until the result has been formed.
  static R Call(A... arguments) {
    std::lock_guard<std::recursive_mutex> hold(StoreLock());
    // Functions of the store call each other directly, not through Locked, so a compound call such
    // as Replace is a single step for other threads.
    return F(arguments...);
  }
};

// The store's table, entry by entry, each call under the lock.
class MemoryFileSystem final : public FileSystem {
 public:
  FileHandle open(const char* path, unsigned access, FileCreation creation) override {
    return Locked<Open>::Call(path, access, creation);
  }
  // One program in one store: no other writer to wait for, and no reader to hold back.
  FileHandle announceWriter(const char* path) override {
    return Locked<Open>::Call(path, kFileRead | kFileShareWrite, FileCreation::OpenExisting);
  }
  bool close(FileHandle file) override { return Locked<Close>::Call(file); }
  uint32_t read(FileHandle file, void* buffer, uint32_t n) override {
    return Locked<Read>::Call(file, buffer, n);
  }
  uint32_t write(FileHandle file, const void* buffer, uint32_t n) override {
    return Locked<Write>::Call(file, buffer, n);
  }
  bool position(FileHandle file, uint32_t& position) override {
    return Locked<Position>::Call(file, position);
  }
  uint32_t size(FileHandle file) override { return Locked<Size>::Call(file); }
  bool seek(FileHandle file, uint32_t position) override {
    return Locked<Seek>::Call(file, position);
  }
  bool truncateHere(FileHandle file) override { return Locked<TruncateHere>::Call(file); }
  bool flush(FileHandle file) override { return Locked<Flush>::Call(file); }
  bool freeSpace(FileHandle file, uint64_t& bytes) override {
    return Locked<FreeSpace>::Call(file, bytes);
  }
  bool makeDirectory(const char* path) override { return Locked<MakeOneDirectory>::Call(path); }
  bool pathInfo(const char* path, bool followLinks, PathInfo& info) override {
    return Locked<Info>::Call(path, followLinks, info);
  }
  bool listDirectory(const char* path, DirectoryVisit visit, void* context) override {
    return Locked<List>::Call(path, visit, context);
  }
  bool replace(const char* from, const char* to) override {
    return Locked<Replace>::Call(from, to);
  }
  bool placeNew(const char* from, const char* to) override {
    return Locked<PlaceNew>::Call(from, to);
  }
  bool remove(const char* path) override { return Locked<Remove>::Call(path); }
  bool isReadable(const char* path) override { return Locked<IsReadable>::Call(path); }
  void startFlush(FileHandle file, uint32_t position, uint32_t length) override {
    Locked<StartFlush>::Call(file, position, length);
  }
  bool stamp(FileHandle file, FileStamp& stamp) override {
    return Locked<Stamp>::Call(file, stamp);
  }
  void foldName(char* name, size_t length) override { Locked<FoldName>::Call(name, length); }
  // The store serves every thread through the one handle.
  FileHandle reader(FileHandle) override { return kNoFile; }
  uint32_t readAt(FileHandle file, uint32_t position, void* buffer, uint32_t n) override {
    return Locked<ReadAt>::Call(file, position, buffer, n);
  }
  uint32_t writeAt(FileHandle file, uint32_t position, const void* buffer, uint32_t n) override {
    return Locked<WriteAt>::Call(file, position, buffer, n);
  }
  DirectoryHandle directoryOpen(DirectoryHandle parent, const char* name, bool create) override {
    return Locked<OpenDirectory>::Call(parent, name, create);
  }
  bool directoryClose(DirectoryHandle directory) override {
    return Locked<CloseDirectory>::Call(directory);
  }
  FileHandle openIn(DirectoryHandle directory, const char* name, unsigned access,
                    FileCreation creation) override {
    return Locked<OpenIn>::Call(directory, name, access, creation);
  }
  bool listIn(DirectoryHandle directory, DirectoryVisit visit, void* context) override {
    return Locked<ListIn>::Call(directory, visit, context);
  }
  bool infoIn(DirectoryHandle directory, const char* name, PathInfo& info) override {
    return Locked<InfoIn>::Call(directory, name, info);
  }
  bool replaceIn(DirectoryHandle directory, const char* from, const char* to) override {
    return Locked<ReplaceIn>::Call(directory, from, to);
  }
  bool removeIn(DirectoryHandle directory, const char* name) override {
    return Locked<RemoveIn>::Call(directory, name);
  }
};

// Has no state of its own; everything is in TheStore, so a reset needs no new object.
MemoryFileSystem memoryFileSystem;

}  // namespace

// --- control of the store ---

void MemoryFilesReset(uint64_t capacity) {
  Store& store = TheStore();
  store.root = NewDirectory();
  store.handles.clear();
  store.directories.clear();
  store.capacity = capacity;
  store.used = 0;
  UseFileSystem(&memoryFileSystem);
}

// May be set below what is in use: existing content stays and can be overwritten in place, while
// growth fails with DiskFull. This makes a full disk in the middle of a test.
void MemoryFilesSetCapacity(uint64_t capacity) { TheStore().capacity = capacity; }

// Puts content in place without a handle and without the sharing rule. The parent directory must
// exist. `data` may be null when `size` is 0.
bool MemoryFilePut(const char* path, const void* data, size_t size) {
  Place place;
  if (!Resolve(path, place) || place.name.empty() || place.trailingSlash) return false;
  std::shared_ptr<Node> node = place.Existing();
  if (node != nullptr && node->directory) return false;
  // The new node is not linked into the tree until the size checks have passed, so a refused call
  // leaves no empty file.
  if (node == nullptr) node = std::make_shared<Node>();
  Store& store = TheStore();
  uint64_t old = node->bytes.size();
  if (size > kMaxFilePosition || store.used - old + size > store.capacity) return false;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // An existing node is refilled and not exchanged, so handles already open on the file see the
  // new content.
  node->bytes.assign(bytes, bytes + size);
  store.used = store.used - old + size;
  place.parent->children[place.name] = node;
  return true;
}

// Copies the bytes as they are, zeros included. `content` is left alone on failure.
bool MemoryFileGet(const char* path, std::string& content) {
  Place place;
  if (!Resolve(path, place)) return false;
  std::shared_ptr<Node> node = place.Existing();
  if (node == nullptr || node->directory) return false;
  content.assign(node->bytes.begin(), node->bytes.end());
  return true;
}

bool MemoryFileExists(const char* path) {
  Place place;
  if (!Resolve(path, place)) return false;
  std::shared_ptr<Node> node = place.Existing();
  return node != nullptr && !node->directory;
}

bool MemoryDirectoryExists(const char* path) {
  Place place;
  if (!Resolve(path, place)) return false;
  std::shared_ptr<Node> node = place.Existing();
  return node != nullptr && node->directory;
}

namespace {
// Walks the tree depth first. A directory is listed with a closing slash, so an empty one shows up
// too and cannot be mistaken for a file.
void Collect(const Node& directory, const std::string& prefix, std::vector<std::string>& out) {
  for (const auto& [name, child] : directory.children) {
    std::string path = prefix + name;
    if (child->directory) {
      out.push_back(path + "/");
      Collect(*child, path + "/", out);
    } else {
      out.push_back(path);
    }
  }
}
}  // namespace

std::vector<std::string> MemoryFilePaths() {
  std::vector<std::string> paths;
  Collect(*TheStore().root, "/", paths);
  // The walk is sorted only within a level. With a directory "a" and a file "a!", it gives "/a/"
  // before "/a!", but '!' sorts before '/', so the full paths need a sort of their own.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Counts files and directories together, so 0 means that everything opened since the last reset
// has been closed.
size_t MemoryFilesOpenHandles() {
  size_t count = 0;
  for (const OpenFile& open : TheStore().handles) count += open.node != nullptr ? 1 : 0;
  for (const auto& directory : TheStore().directories) count += directory != nullptr ? 1 : 0;
  return count;
}

// Compares nodes and not names: a handle follows its file through a rename, and one on a file
// since replaced is not counted under the old path. A missing path or a directory gives 0.
size_t MemoryFileOpenHandles(const char* path) {
  Place place;
  if (!Resolve(path, place)) return 0;
  std::shared_ptr<Node> node = place.Existing();
  size_t count = 0;
  for (const OpenFile& open : TheStore().handles) {
    count += node != nullptr && open.node == node ? 1 : 0;
  }
  return count;
}

uint64_t MemoryFilesUsed() { return TheStore().used; }
