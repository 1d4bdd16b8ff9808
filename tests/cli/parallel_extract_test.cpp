// rfa extract with several threads writes what one thread writes: the same files with the same
// bytes, the same members refused with the same reasons in the same order, and the same exit
// status. Each case runs one command with -j 1 and with more threads, each into a destination of
// its own that was prepared alike, hostile names and a destination that holds files, hard links
// and symbolic links included.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(char fill, size_t n) { return std::string(n, fill); }

// Names a hostile or careless author might give, several members per directory so that the
// threads share directories, and members large enough to be handed out one by one.
ArchiveBuilder Hostile() {
  ArchiveBuilder builder;
  builder.Member("../escape", "up")
      .Member("/absolute", "abs")
      .Member("dir\\back", "back")
      .Member("NUL", "device")
      .Member("sub/com1.txt", "device too")
      .Member("dot.", "dot")
      .Member("README", "upper")
      .Member("readme", "lower")
      .Member("D/x", "dx")
      .Member("d/X", "dX")
      .Member("same", "first")
      .Member("a", "a file")
      .Member("a/b", "below a file")
      .Member("f/g", "a folder")
      .Member("f", "a file where a folder is")
      .Member("same", "second")
      .Member("big/one", Bytes('1', 9u << 20))
      .Member("big/two", Bytes('2', (9u << 20) + 17));
  for (int d = 0; d < 12; ++d) {
    for (int f = 0; f < 40; ++f) {
      std::string name = "tree/d" + std::to_string(d) + "/s" + std::to_string(f % 3) + "/f" +
                         std::to_string(f) + ".txt";
      builder.Member(name, name + Bytes('x', static_cast<size_t>(f * 97)));
    }
  }
  builder.Member("", "empty name").Member("tree/d3/s1/", "ends in a separator");
  return builder;
}

// Outputs that exist and are replaced: an old file next to a member that bears the name its
// replacement would be written under first, and many names of one file outside (hard links), in
// directories of their own so that several threads would replace them at once.
constexpr int kHardLinks = 48;

ArchiveBuilder Replacing() {
  ArchiveBuilder builder;
  builder.Member("old", "new bytes")
      .Member("old.rfa-part-0", "a member of its own")
      .Member("linked/x", "not through the link")
      .Member("fresh", "fresh");
  for (int i = 0; i < kHardLinks; ++i) {
    builder.Member("h" + std::to_string(i) + "/victim",
                   Bytes(static_cast<char>('a' + i % 26), 256u << 10));
  }
  return builder;
}

// What the destination holds before: an old file, hard links to a file outside, a link to the
// outside directory.
void PlantedDestination(const std::string& out, const std::string& outside) {
  ASSERT_TRUE(WriteWholeFile(out + "/old", "old bytes"));
  ASSERT_TRUE(WriteWholeFile(outside + "/precious", "precious"));
  std::error_code error;
  for (int i = 0; i < kHardLinks; ++i) {
    std::string directory = out + "/h" + std::to_string(i);
    fs::create_directories(fs::path(directory));
    fs::create_hard_link(fs::path(outside + "/precious"), fs::path(directory + "/victim"), error);
  }
  fs::create_directory_symlink(fs::path(outside), fs::path(out + "/linked"), error);
}

struct ParallelCase {
  const char* label;
  ArchiveBuilder (*archive)();
  std::vector<std::string> names;  // after the archive; empty: everything
  bool keepOld;
  bool planted;
};
void PrintTo(const ParallelCase& c, std::ostream* os) { *os << c.label; }

// Every file, directory and link below root with its bytes (a link: where it leads).
std::map<std::string, std::string> Contents(const std::string& root) {
  std::map<std::string, std::string> contents;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(fs::path(root), error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string relative = it->path().lexically_relative(fs::path(root)).generic_string();
    if (it->is_symlink(error)) {
      contents[relative] = "-> " + fs::read_symlink(it->path(), error).generic_string();
      it.disable_recursion_pending();
    } else if (it->is_directory(error)) {
      contents[relative + "/"] = "";
    } else {
      contents[relative] = ReadWholeFile(it->path().string());
    }
  }
  return contents;
}

class RfaParallelExtract : public ::testing::TestWithParam<ParallelCase> {
 protected:
  struct Run {
    RunResult result;
    std::map<std::string, std::string> out;
    std::map<std::string, std::string> outside;
  };

  Run Extract(const std::string& jobs) {
    const ParallelCase& c = GetParam();
    std::string out = scratch.Path("out-j" + jobs);
    std::string outside = scratch.Path("outside-j" + jobs);
    fs::create_directories(fs::path(out));
    fs::create_directories(fs::path(outside));
    if (c.planted) PlantedDestination(out, outside);
    std::vector<std::string> arguments = {"x", "-j", jobs, archive, "-C", out};
    if (c.keepOld) arguments.push_back("-k");
    arguments.insert(arguments.end(), c.names.begin(), c.names.end());
    Run run;
    run.result = RunRfa(arguments);
    run.out = Contents(out);
    run.outside = Contents(outside);
    // The link planted in each destination leads to that destination's own outside directory.
    auto link = run.out.find("linked");
    if (link != run.out.end()) link->second = "-> its outside";
    return run;
  }

  Scratch scratch;
  std::string archive = scratch.Path("a.rfa");
};

TEST_P(RfaParallelExtract, WritesAndReportsWhatOneThreadDoes) {
  ASSERT_TRUE(GetParam().archive().WriteTo(archive));
  Run one = Extract("1");
  EXPECT_FALSE(one.out.empty());
  for (const char* jobs : {"2", "3", "8"}) {
    Run many = Extract(jobs);
    EXPECT_EQ(many.result.status, one.result.status) << "-j " << jobs;
    EXPECT_EQ(many.result.err, one.result.err) << "-j " << jobs;
    EXPECT_EQ(many.result.out, one.result.out) << "-j " << jobs;
    EXPECT_TRUE(many.out == one.out) << "-j " << jobs << ": the destinations differ";
    EXPECT_TRUE(many.outside == one.outside) << "-j " << jobs << ": the outsides differ";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RfaParallelExtract,
    ::testing::Values(ParallelCase{"Everything", Hostile, {}, false, false},
                      ParallelCase{
                          "FoldersMembersAndPatterns",
                          Hostile,
                          {"tree/d1/", "same", "big/", "tree/*/s2/*", "x/../y", "a/b", "missing"},
                          false,
                          false},
                      ParallelCase{"IntoAPlantedDestination", Replacing, {}, false, true},
                      ParallelCase{"KeepingOldFiles", Replacing, {}, true, true}),
    [](const ::testing::TestParamInfo<ParallelCase>& info) { return info.param.label; });

// Only decimal digits make a number: no space, sign, base prefix or trailing byte, nor one too
// large to hold.
TEST(RfaExtractJobs, ANumberOfThreadsOutsideOneTo1024IsAUsageError) {
  Scratch scratch;
  std::string archive = scratch.Path("a.rfa");
  ASSERT_TRUE(ArchiveBuilder().Member("m", "m").WriteTo(archive));
  for (const char* jobs : {"0", "-1", "1025", "two", "2x", "", " 4", "4 ", "+4", "0x10", "4x",
                           "4.0", "1e2", "99999999999999999999", "18446744073709551617"}) {
    RunResult result = RunRfa({"x", "-j", jobs, archive, "-C", scratch.Dir()});
    EXPECT_EQ(result.status, 2) << jobs;
    EXPECT_EQ(result.err.rfind(std::string("rfa: option '-j' needs a number of threads from 1 to "
                                           "1024, not '") +
                                   jobs + "'\n",
                               0),
              0u)
        << jobs << ": " << result.err;
  }
  EXPECT_EQ(ListTree(scratch.Dir()), std::set<std::string>({"a.rfa"}));
  RunResult many = RunRfa({"x", "--jobs", "1024", archive, "-C", scratch.Dir()});
  EXPECT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(ReadWholeFile(scratch.Path("m")), "m");
}

}  // namespace
