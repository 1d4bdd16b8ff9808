// rfa and files that are no regular files: a FIFO or a device as the archive, as a file to
// insert, or lying where an extracted member would go. Each fails at once with its reason and
// nothing is written for it; none may block (every run here has a time limit to show it).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

// rfa under a time limit: a run that blocks is killed and shows as status 124.
struct Limited {
  int status;
  std::string err;
};
Limited RunWithin(const Scratch& scratch, const std::vector<std::string>& args) {
  std::string err = scratch.Path("err.txt");
  std::string command =
      "timeout 60 " + RfaCommand(args) + " </dev/null >/dev/null 2>" + ShellQuote(err);
  int raw = std::system(command.c_str());
  Limited result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadWholeFile(err)};
  // Windows console programs end lines with CR LF.
  std::string plain;
  for (char c : result.err) {
    if (c != '\r') plain += c;
  }
  result.err = plain;
  return result;
}

const char* const kNotRegular = "not a regular file\n";

class RfaNotRegular : public ::testing::Test {
 protected:
  void SetUp() override {
    archive = scratch.Path("a.rfa");
    ASSERT_TRUE(ArchiveBuilder().Member("m", "member").Member("n", "other").WriteTo(archive));
    before = ReadWholeFile(archive);
  }
  Scratch scratch;
  std::string archive;
  std::string before;
};

TEST_F(RfaNotRegular, AFifoIsNeitherArchiveNorSourceNorOutput) {
  // Under Wine, opening a Linux FIFO waits inside Wine itself; Windows has no FIFOs in its file
  // systems (its pipes live apart), so the device case below is the Windows one.
  if (RfaIsWindows()) GTEST_SKIP() << "no FIFOs on Windows file systems";
  std::string fifo = scratch.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);

  Limited list = RunWithin(scratch, {"list", fifo});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.err, "rfa: " + fifo + ": cannot open archive: " + kNotRegular);

  Limited insert = RunWithin(scratch, {"insert", archive, fifo});
  EXPECT_EQ(insert.status, 1);
  EXPECT_EQ(insert.err, "rfa: " + fifo + ": cannot read source file: " + kNotRegular);
  EXPECT_EQ(ReadWholeFile(archive), before);

  // A FIFO where a member's output goes: refused, and the other member is still extracted.
  std::string out = scratch.Path("out");
  ASSERT_TRUE(fs::create_directory(fs::path(out)));
  ASSERT_EQ(mkfifo((out + "/m").c_str(), 0666), 0);
  Limited extract = RunWithin(scratch, {"x", archive, "-C", out});
  EXPECT_EQ(extract.status, 1);
  EXPECT_EQ(extract.err, std::string("rfa: m: cannot create output: ") + kNotRegular);
  EXPECT_EQ(ReadWholeFile(out + "/n"), "other");
}

TEST_F(RfaNotRegular, ADeviceIsNeitherArchiveNorSource) {
  // The null device by its name on each platform; /dev/zero would give endless bytes.
  std::vector<std::string> devices = RfaIsWindows()
                                         ? std::vector<std::string>{"NUL"}
                                         : std::vector<std::string>{"/dev/null", "/dev/zero"};
  for (const std::string& device : devices) {
    Limited list = RunWithin(scratch, {"list", device});
    EXPECT_EQ(list.status, 1) << device;
    EXPECT_EQ(list.err, "rfa: " + device + ": cannot open archive: " + kNotRegular);
    Limited insert = RunWithin(scratch, {"insert", archive, device});
    EXPECT_EQ(insert.status, 1) << device;
    EXPECT_EQ(insert.err, "rfa: " + device + ": cannot read source file: " + kNotRegular);
    EXPECT_EQ(ReadWholeFile(archive), before) << device;
  }
}

}  // namespace
