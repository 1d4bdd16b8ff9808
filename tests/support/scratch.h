// A scratch directory for one test: created fresh, removed with everything in it afterwards.
#ifndef PELLMOR_TESTS_SUPPORT_SCRATCH_H
#define PELLMOR_TESTS_SUPPORT_SCRATCH_H

#include <set>
#include <string>

class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // The directory, ending with the platform's path separator.
  const std::string& Dir() const { return dir_; }
  // dir + relative (a relative path with "/" between levels, turned into the platform's form).
  std::string Path(const std::string& relative) const;

 private:
  std::string dir_;
};

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Every file and directory below root, relative with "/" between levels; directories end in "/".
std::set<std::string> ListTree(const std::string& root);

#endif
