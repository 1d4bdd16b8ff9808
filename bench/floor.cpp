// The floor of five rows of bench/run: the least work that gives the same output as rfa, written
// straight on the system calls, with no checks beyond what the output needs. Each mode prints
// (or, for create, writes) exactly what rfa does on the bench's archives, so that the distance
// to the floor can be read beside the distance to the peers.
//
//   floor info ARCHIVE            as `rfa info ARCHIVE`
//   floor verify ARCHIVE          as `rfa verify ARCHIVE` on a sound archive
//   floor list ARCHIVE PATTERN    as `rfa list ARCHIVE PATTERN` (patterns of `*`, `?`, literals)
//   floor create DIR ARCHIVE      as `rfa create -C DIR ARCHIVE .`, byte for byte
//   floor extract ARCHIVE DIR [JOBS [read]]  as `rfa extract [-j JOBS] -C DIR ARCHIVE` into an
//                                 empty DIR (names of `/`-separated levels, no repeats), by JOBS
//                                 threads (one for each core by default); `read` copies with
//                                 pread and write only, never copy_file_range
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

uint32_t Word(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutWord(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

// The archive's header and index, read with two calls after the open.
struct Index {
  std::string version;
  uint32_t headerSize = 0;
  uint32_t indexOffset = 0;
  uint32_t headerExtra = 0;
  uint32_t count = 0;
  uint64_t fileSize = 0;
  std::vector<unsigned char> bytes;  // the entries, from the first one on
  std::vector<uint32_t> at;          // where each entry begins in bytes

  const char* Name(uint32_t i) const { return reinterpret_cast<const char*>(&bytes[at[i] + 4]); }
  uint32_t NameLength(uint32_t i) const { return Word(&bytes[at[i]]); }
  uint32_t Field(uint32_t i, uint32_t word) const {
    return Word(&bytes[at[i] + 4 + NameLength(i) + 4 * word]);
  }
  uint32_t Size(uint32_t i) const { return Field(i, 0); }
  uint32_t Offset(uint32_t i) const { return Field(i, 2); }
};

Index ReadIndex(const char* path) {
  Index index;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die(path);
  struct stat info;
  if (fstat(fd, &info) != 0) Die(path);
  index.fileSize = static_cast<uint64_t>(info.st_size);
  unsigned char head[136 + 4];
  ssize_t got = pread(fd, head, sizeof head, 0);
  if (got < 13) Die("header");
  uint32_t length = 1;
  while (length + 1 < static_cast<uint32_t>(got) &&
         !(head[length] == ' ' && head[length + 1] == ' '))
    ++length;
  index.version.assign(reinterpret_cast<char*>(head), length);
  index.headerSize = length + 10;
  index.indexOffset = Word(head + length + 2);
  index.headerExtra = Word(head + length + 6);
  uint64_t rest = index.fileSize - index.indexOffset;
  index.bytes.resize(rest);
  if (pread(fd, index.bytes.data(), rest, index.indexOffset) != static_cast<ssize_t>(rest))
    Die("index");
  close(fd);
  index.count = Word(index.bytes.data());
  index.at.resize(index.count);
  uint32_t p = 4;
  for (uint32_t i = 0; i < index.count; ++i) {
    index.at[i] = p;
    p += 28 + Word(&index.bytes[p]);
  }
  return index;
}

int Info(const char* path) {
  Index index = ReadIndex(path);
  std::printf("version: %s\nheader size: %u\nindex offset: %u\nheader extra: %u\nentries: %u\n",
              index.version.c_str(), index.headerSize, index.indexOffset, index.headerExtra,
              index.count);
  std::printf("file size: %" PRIu64 "\n", index.fileSize);
  // Blocks in data order, as create writes them: one pass.
  uint64_t covered = index.headerSize;
  uint64_t reach = index.headerSize;
  uint64_t indexEnd = uint64_t{index.indexOffset} + 8;
  for (uint32_t i = 0; i < index.count; ++i) {
    uint64_t start = std::max<uint64_t>(index.Offset(i), reach);
    uint64_t end = uint64_t{index.Offset(i)} + index.Size(i);
    if (end > start) covered += end - start, reach = end;
    indexEnd += 28 + index.NameLength(i);
  }
  covered += indexEnd - std::max<uint64_t>(index.indexOffset, reach);
  std::printf("unreferenced bytes: %" PRIu64 "\n", index.fileSize - covered);
  return 0;
}

int Verify(const char* path) {
  Index index = ReadIndex(path);
  const uint32_t n = index.count;
  int problems = 0;
  uint64_t reach = 0;
  bool ordered = true;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t end = uint64_t{index.Offset(i)} + index.Size(i);
    if (index.Offset(i) < index.headerSize || end > index.indexOffset) ++problems;
    if (index.NameLength(i) > 250) ++problems;
    if (index.Size(i) == 0) continue;
    if (index.Offset(i) < reach) ordered = false;
    reach = std::max(reach, end);
  }
  if (!ordered) return 1;  // the bench's archives are in data order
  // Repeated names: a table of 2n slots.
  uint32_t slots = 2;
  while (slots < 2 * n) slots <<= 1;
  std::vector<uint32_t> table(slots, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const char* name = index.Name(i);
    uint32_t length = index.NameLength(i);
    const void* zero = std::memchr(name, 0, length);
    if (zero != nullptr) length = static_cast<uint32_t>(static_cast<const char*>(zero) - name);
    uint32_t hash = 2166136261u;
    for (uint32_t k = 0; k < length; ++k)
      hash = (hash ^ static_cast<unsigned char>(name[k])) * 16777619u;
    for (uint32_t s = hash & (slots - 1);; s = (s + 1) & (slots - 1)) {
      if (table[s] == 0) {
        table[s] = i + 1;
        break;
      }
      uint32_t other = table[s] - 1;
      if (index.NameLength(other) >= length && std::memcmp(index.Name(other), name, length) == 0 &&
          (index.NameLength(other) == length || index.Name(other)[length] == 0)) {
        ++problems;
        break;
      }
    }
  }
  if (problems > 0) return 1;
  std::printf("%s: ok, %u %s\n", path, n, n == 1 ? "entry" : "entries");
  return 0;
}

// `*` and `?` within one level, every other byte itself; literal runs compared whole.
bool Match(const char* p, const char* name, const char* end) {
  while (*p != '\0') {
    if (*p == '*') {
      ++p;
      for (const char* s = name;; ++s) {
        if (Match(p, s, end)) return true;
        if (s == end || *s == '/') return false;
      }
    }
    if (*p == '?') {
      if (name == end || *name == '/') return false;
      ++p, ++name;
      continue;
    }
    size_t run = std::strcspn(p, "*?");
    if (static_cast<size_t>(end - name) < run || std::memcmp(p, name, run) != 0) return false;
    p += run, name += run;
  }
  return name == end;
}

int List(const char* path, const char* pattern) {
  Index index = ReadIndex(path);
  // Names up to the pattern's first wildcard must match it: compare that prefix first.
  size_t prefix = std::strcspn(pattern, "*?");
  std::string out;
  for (uint32_t i = 0; i < index.count; ++i) {
    const char* name = index.Name(i);
    uint32_t length = index.NameLength(i);
    if (length < prefix || std::memcmp(name, pattern, prefix) != 0) continue;
    if (!Match(pattern + prefix, name + prefix, name + length)) continue;
    out.append(name, length);
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

struct File {
  std::string name;
  int dir;  // the directory it was found in, held open
  std::string leaf;
};

void Walk(int dir, const std::string& prefix, std::vector<File>& files, std::vector<int>& dirs) {
  DIR* stream = fdopendir(dir);
  if (stream == nullptr) Die("fdopendir");
  std::vector<std::pair<std::string, unsigned char>> children;
  while (struct dirent* e = readdir(stream)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    children.emplace_back(e->d_name, e->d_type);
  }
  int held = dup(dir);
  dirs.push_back(held);
  closedir(stream);
  for (auto& child : children) {
    std::string name = prefix + child.first;
    if (child.second == DT_DIR) {
      int sub = openat(held, child.first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub < 0) Die("openat");
      Walk(sub, name + "/", files, dirs);
    } else if (child.second == DT_REG) {
      files.push_back(File{name, held, child.first});
    }
  }
}

int Create(const char* directory, const char* path) {
  int top = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) Die(directory);
  std::vector<File> files;
  std::vector<int> dirs;
  Walk(top, "", files, dirs);
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.name < b.name; });

  std::string temporary = std::string(path) + ".tmp";
  int out = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) Die(temporary.c_str());
  static const char kVersion[] = "RFA Archive";
  const uint32_t headerSize = sizeof kVersion - 1 + 10;
  std::vector<unsigned char> buffer(1 << 20);
  std::vector<unsigned char> index(8);
  uint32_t used = 0;
  uint32_t position = headerSize;
  uint64_t written = 0;
  uint64_t started = 0;
  auto drain = [&]() {
    if (pwrite(out, buffer.data(), used, headerSize + written) != static_cast<ssize_t>(used))
      Die("write");
    written += used;
    used = 0;
    if (written - started >= (8u << 20)) {
      sync_file_range(out, headerSize + started, written - started, SYNC_FILE_RANGE_WRITE);
      started = written;
    }
  };
  for (const File& file : files) {
    int fd = openat(file.dir, file.leaf.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Die(file.name.c_str());
    struct stat info;
    if (fstat(fd, &info) != 0) Die("fstat");
    uint32_t size = static_cast<uint32_t>(info.st_size);
    for (uint32_t left = size; left > 0;) {
      if (used == buffer.size()) drain();
      uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(buffer.size()) - used);
      if (read(fd, buffer.data() + used, n) != static_cast<ssize_t>(n)) Die("read");
      used += n, left -= n;
    }
    close(fd);
    size_t at = index.size() - 4;
    index.resize(index.size() + 28 + file.name.size());
    PutWord(&index[at], static_cast<uint32_t>(file.name.size()));
    std::memcpy(&index[at + 4], file.name.data(), file.name.size());
    unsigned char* words = &index[at + 4 + file.name.size()];
    std::memset(words, 0, 24);
    PutWord(words, size);
    PutWord(words + 8, position);
    PutWord(&index[index.size() - 4], 0);
    position += size;
  }
  drain();
  PutWord(index.data(), static_cast<uint32_t>(files.size()));
  if (pwrite(out, index.data(), index.size(), position) != static_cast<ssize_t>(index.size()))
    Die("write");
  unsigned char header[headerSize];
  std::memcpy(header, kVersion, sizeof kVersion - 1);
  header[sizeof kVersion - 1] = ' ';
  header[sizeof kVersion] = ' ';
  PutWord(header + sizeof kVersion + 1, position);
  PutWord(header + sizeof kVersion + 5, 0);
  if (pwrite(out, header, headerSize, 0) != static_cast<ssize_t>(headerSize)) Die("write");
  if (fdatasync(out) != 0) Die("fdatasync");
  close(out);
  if (rename(temporary.c_str(), path) != 0) Die("rename");
  return 0;
}

// Extraction. The writes go by directory whatever the index's order: each directory is made
// once, and a job is a run of files of one directory (at most a share of the bytes and of the
// files), written through one handle to that directory.
struct Job {
  uint32_t directory;  // into directories
  uint32_t first;      // into the order of writes
  uint32_t count;
};

struct Extraction {
  const Index& index;
  int archive;
  int root;
  std::vector<std::string_view> directories;  // "" for the top level
  std::vector<uint32_t> order;                // entries, directory by directory
  std::vector<Job> jobs;
  bool inKernel;
  std::atomic<uint32_t> next{0};

  void Copy(int out, uint32_t entry) const {
    off_t from = index.Offset(entry);
    size_t left = index.Size(entry);
    while (inKernel && left > 0) {
      ssize_t n = copy_file_range(archive, &from, out, nullptr, left, 0);
      if (n <= 0) break;
      left -= static_cast<size_t>(n);
    }
    // Where the file system takes no in-kernel copy: positioned reads and plain writes.
    static thread_local std::vector<char> buffer;
    while (left > 0) {
      if (buffer.empty()) buffer.resize(1 << 20);
      size_t step = std::min(left, buffer.size());
      if (pread(archive, buffer.data(), step, from) != static_cast<ssize_t>(step)) Die("pread");
      if (write(out, buffer.data(), step) != static_cast<ssize_t>(step)) Die("write");
      from += static_cast<off_t>(step), left -= step;
    }
  }

  void Work() {
    for (uint32_t j; (j = next.fetch_add(1, std::memory_order_relaxed)) < jobs.size();) {
      const Job& job = jobs[j];
      std::string path(directories[job.directory]);
      int dir =
          path.empty() ? root : openat(root, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0) Die(path.c_str());
      for (uint32_t k = job.first; k < job.first + job.count; ++k) {
        uint32_t entry = order[k];
        std::string leaf(index.Name(entry) + path.size() + (path.empty() ? 0 : 1),
                         index.Name(entry) + index.NameLength(entry));
        int out = openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0) Die(leaf.c_str());
        Copy(out, order[k]);
        close(out);
      }
      if (dir != root) close(dir);
    }
  }
};

int Extract(const char* path, const char* directory, unsigned workers, bool inKernel) {
  Index index = ReadIndex(path);
  int archive = open(path, O_RDONLY | O_CLOEXEC);
  int root = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (archive < 0 || root < 0) Die(archive < 0 ? path : directory);
  Extraction run{index, archive, root, {}, {}, {}, inKernel};

  // Each entry's directory, numbered as first seen; then the entries grouped by it.
  std::unordered_map<std::string_view, uint32_t> numbers;
  std::vector<uint32_t> directoryOf(index.count);
  for (uint32_t i = 0; i < index.count; ++i) {
    std::string_view name(index.Name(i), index.NameLength(i));
    size_t slash = name.rfind('/');
    std::string_view dir =
        slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
    auto found = numbers.emplace(dir, static_cast<uint32_t>(run.directories.size()));
    if (found.second) run.directories.push_back(dir);
    directoryOf[i] = found.first->second;
  }
  const uint32_t dirs = static_cast<uint32_t>(run.directories.size());
  std::vector<uint32_t> start(dirs + 1, 0);
  for (uint32_t i = 0; i < index.count; ++i) ++start[directoryOf[i] + 1];
  for (uint32_t d = 0; d < dirs; ++d) start[d + 1] += start[d];
  run.order.resize(index.count);
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  for (uint32_t i = 0; i < index.count; ++i) run.order[fill[directoryOf[i]]++] = i;

  // Every directory once, parents first: a level is made when no directory made so far has it.
  std::unordered_set<std::string_view> made;
  for (std::string_view dir : run.directories) {
    for (size_t at = 0; at != std::string_view::npos && !dir.empty();) {
      at = dir.find('/', at + 1);
      std::string_view level = dir.substr(0, at);
      if (!made.insert(level).second) continue;
      if (mkdirat(root, std::string(level).c_str(), 0777) != 0) Die("mkdirat");
    }
  }

  // Jobs of at most a share of the bytes and of the files, so that the threads end together.
  uint64_t total = 0;
  for (uint32_t i = 0; i < index.count; ++i) total += index.Size(i);
  const uint64_t byteShare = std::max<uint64_t>(total / (8 * workers), 1 << 20);
  const uint32_t fileShare = std::max<uint32_t>(index.count / (8 * workers), 16);
  for (uint32_t d = 0; d < dirs; ++d) {
    uint64_t bytes = 0;
    uint32_t first = start[d];
    for (uint32_t k = start[d]; k < start[d + 1]; ++k) {
      bytes += index.Size(run.order[k]);
      if (bytes >= byteShare || k + 1 - first >= fileShare || k + 1 == start[d + 1]) {
        run.jobs.push_back(Job{d, first, k + 1 - first});
        first = k + 1, bytes = 0;
      }
    }
  }
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < workers; ++t) threads.emplace_back([&run] { run.Work(); });
  run.Work();
  for (std::thread& thread : threads) thread.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "info" && argc == 3) return Info(argv[2]);
  if (mode == "verify" && argc == 3) return Verify(argv[2]);
  if (mode == "list" && argc == 4) return List(argv[2], argv[3]);
  if (mode == "create" && argc == 4) return Create(argv[2], argv[3]);
  if (mode == "extract" && argc >= 4 && argc <= 6) {
    unsigned cores = std::thread::hardware_concurrency();
    unsigned jobs = argc >= 5 ? static_cast<unsigned>(std::atoi(argv[4])) : cores;
    bool inKernel = argc < 6 || std::strcmp(argv[5], "read") != 0;
    return Extract(argv[2], argv[3], jobs > 0 ? jobs : 1, inKernel);
  }
  std::fprintf(stderr,
               "usage: floor info|verify ARCHIVE | floor list ARCHIVE PATTERN | floor create DIR "
               "ARCHIVE | floor extract ARCHIVE DIR [JOBS [read]]\n");
  return 2;
}
