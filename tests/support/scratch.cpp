// Scratch directories for tests.
#include "support/scratch.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#define PELLMOR_PROCESS_ID _getpid
#else
#include <unistd.h>
#define PELLMOR_PROCESS_ID getpid
#endif

#include "engine/file.h"

namespace fs = std::filesystem;

Scratch::Scratch() {
  // CTest runs the cases of one program side by side, each in a process of its own: the process
  // id keeps their directories apart, the counter those of one process.
  static std::atomic<unsigned> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path base =
      fs::temp_directory_path() / ("pellmor-" + std::to_string(PELLMOR_PROCESS_ID()) + "-" +
                                   std::to_string(stamp) + "-" + std::to_string(counter++));
  fs::create_directories(base);
  dir_ = base.string();
  if (dir_.back() != kPathSeparator) dir_ += kPathSeparator;
}

Scratch::~Scratch() {
  std::error_code ignored;
  fs::remove_all(fs::path(dir_), ignored);
}

std::string Scratch::Path(const std::string& relative) const {
  std::string path = dir_ + relative;
  for (char& c : path) {
    if (c == '/') c = kPathSeparator;
  }
  return path;
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(fs::path(path), error);
}

bool DirectoryExists(const std::string& path) {
  std::error_code error;
  return fs::is_directory(fs::path(path), error);
}

std::set<std::string> ListTree(const std::string& root) {
  std::set<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(fs::path(root), error), end; !error && it != end;
       it.increment(error)) {
    std::string relative = it->path().lexically_relative(fs::path(root)).generic_string();
    found.insert(it->is_directory() ? relative + "/" : relative);
  }
  return found;
}
