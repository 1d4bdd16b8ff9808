// The progress line of rfa extract, insert and cleanup: its text, when it is drawn and taken off
// again, and the real rfa drawing it on a terminal while staying quiet on a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

// --- the text ---

struct ByteCase {
  uint64_t bytes;
  const char* text;
};

TEST(ProgressText, BytesTakeTheLargestUnitBelow1024) {
  const ByteCase cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1996, "1.9 KiB"},        // 1.949 rounds down
      {1997, "2.0 KiB"},        // 1.950 rounds up
      {1048524, "1023.9 KiB"},  // just below what would round to 1024.0
      {1048525, "1.0 MiB"},     // 1023.95 KiB is written as the next unit
      {12897485, "12.3 MiB"},
      {268435456, "256.0 MiB"},
      {uint64_t{5} << 30, "5.0 GiB"},
      {uint64_t{65535} * 0xFFFFFFFFu, "256.0 TiB"},  // every member of the largest archive
      {UINT64_MAX, "16.0 EiB"},
  };
  for (const ByteCase& c : cases) EXPECT_EQ(ByteText(c.bytes), c.text) << c.bytes;
}

struct LineTextCase {
  uint64_t done;
  uint64_t total;
  double seconds;
  const char* text;
};

TEST(ProgressText, DoneOfTotalAndTheRate) {
  const LineTextCase cases[] = {
      {0, 1048576, 0, "  0 B of 1.0 MiB"},  // no time yet: no rate
      {12897485, 268435456, 0.2697, "  12.3 MiB of 256.0 MiB  45.6 MiB/s"},
      {10485760, 104857600, 2, "  10.0 MiB of 100.0 MiB  5.0 MiB/s"},
      {0, 104857600, 3, "  0 B of 100.0 MiB  0 B/s"},
      {512, 512, -1, "  512 B of 512 B"},  // a clock that went back gives no rate
      // A near-zero time gives a huge rate, not an undefined conversion.
      {1 << 30, 1 << 30, 1e-12, "  1.0 GiB of 1.0 GiB  888.2 PiB/s"},
  };
  for (const LineTextCase& c : cases) {
    EXPECT_EQ(ProgressText(c.done, c.total, c.seconds), c.text) << c.done << " " << c.seconds;
  }
}

// --- when the line is drawn ---

double gNow = 0;
double FakeClock() { return gNow; }

// What a line wrote to its stream.
class LineOutput {
 public:
  LineOutput() : file_(std::tmpfile()) {}
  ~LineOutput() {
    if (file_ != nullptr) std::fclose(file_);
  }
  FILE* file() { return file_; }
  std::string Text() {
    std::fflush(file_);
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  FILE* file_;
};

struct Step {
  double time;
  uint64_t done;
};

struct DrawCase {
  const char* label;
  ProgressMode mode;
  bool terminal;
  uint64_t total;
  std::vector<Step> steps;
  const char* output;  // everything written, Finish included
};
void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.label; }

constexpr uint64_t kMiB = 1 << 20;

class ProgressDrawing : public ::testing::TestWithParam<DrawCase> {};

TEST_P(ProgressDrawing, WritesExactly) {
  const DrawCase& c = GetParam();
  LineOutput out;
  gNow = 100;
  {
    ProgressLine line(c.mode, c.terminal, out.file(), FakeClock);
    for (const Step& step : c.steps) {
      gNow = 100 + step.time;
      line.Update(step.done, c.total);
    }
    line.Finish();
    line.Finish();  // a second end writes nothing more
  }
  EXPECT_EQ(out.Text(), c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ProgressDrawing,
    ::testing::Values(DrawCase{"SmallFastWorkStaysQuiet",
                               ProgressMode::Auto,
                               true,
                               kMiB,
                               {{0.1, kMiB / 2}, {0.2, kMiB}},
                               ""},
                      DrawCase{"SmallSlowWorkShowsOnceSlow",
                               ProgressMode::Auto,
                               true,
                               kMiB,
                               {{0.3, kMiB / 4}, {1.0, kMiB / 2}, {2.0, kMiB}},
                               "\r  512.0 KiB of 1.0 MiB  512.0 KiB/s"
                               "\r  1.0 MiB of 1.0 MiB  512.0 KiB/s  \n"},
                      DrawCase{"LargeWorkShowsAtOnce",
                               ProgressMode::Auto,
                               true,
                               8 * kMiB,
                               {{0.25, 2 * kMiB}, {1.0, 8 * kMiB}},
                               "\r  2.0 MiB of 8.0 MiB  8.0 MiB/s"
                               "\r  8.0 MiB of 8.0 MiB  8.0 MiB/s\n"},
                      DrawCase{"NotATerminal",
                               ProgressMode::Auto,
                               false,
                               64 * kMiB,
                               {{1, 32 * kMiB}, {2, 64 * kMiB}},
                               ""},
                      DrawCase{"NoProgress",
                               ProgressMode::Never,
                               true,
                               64 * kMiB,
                               {{1, 32 * kMiB}, {2, 64 * kMiB}},
                               ""},
                      DrawCase{"ProgressAnywhereAnySize",
                               ProgressMode::Always,
                               false,
                               100,
                               {{0.5, 100}},
                               "\r  100 B of 100 B  200 B/s\n"},
                      DrawCase{"NothingToCopy", ProgressMode::Always, true, 0, {{1, 0}}, ""},
                      DrawCase{"LongerLineNeedsNoPadding",
                               ProgressMode::Always,
                               true,
                               2 * kMiB,
                               {{1, 1536 * 1024}, {3, 2 * kMiB}},
                               "\r  1.5 MiB of 2.0 MiB  1.5 MiB/s"
                               "\r  2.0 MiB of 2.0 MiB  682.7 KiB/s\n"},
                      // A shorter line covers what the longer one before it left.
                      DrawCase{"ShorterLineIsPadded",
                               ProgressMode::Always,
                               true,
                               2000,
                               {{1, 1500}, {200, 2000}},
                               "\r  1.5 KiB of 2.0 KiB  1.5 KiB/s"
                               "\r  2.0 KiB of 2.0 KiB  10 B/s   \n"}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return info.param.label; });

TEST(ProgressDrawing, RedrawsAtMostTenTimesASecond) {
  LineOutput out;
  gNow = 0;
  {
    ProgressLine line(ProgressMode::Auto, true, out.file(), FakeClock);
    // A report every millisecond for two seconds, as a fast copy makes them.
    for (int ms = 1; ms <= 2000; ++ms) {
      gNow = ms / 1000.0;
      line.Update(static_cast<uint64_t>(ms) * 16 * kMiB / 2000, 16 * kMiB);
    }
  }
  std::string text = out.Text();
  size_t draws = 0;
  for (char c : text) draws += c == '\r';
  EXPECT_GE(draws, 19u);
  EXPECT_LE(draws, 21u);  // 2 s at 10 a second, and the last state drawn on the way out
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.substr(text.rfind('\r')), "\r  16.0 MiB of 16.0 MiB  8.0 MiB/s\n");
}

TEST(ProgressDrawing, ClearErasesTheLineForAMessageAndTheNextUpdateRedraws) {
  LineOutput out;
  gNow = 0;
  ProgressLine line(ProgressMode::Always, true, out.file(), FakeClock);
  gNow = 1;
  line.Update(kMiB, 4 * kMiB);
  line.Clear();
  line.Clear();  // nothing on the screen: nothing to erase
  std::fputs("rfa: x: message\n", out.file());
  gNow = 1.01;  // within the redraw interval, but the line is off the screen
  line.Update(2 * kMiB, 4 * kMiB);
  line.Clear();
  line.Finish();  // the final state was cleared: it is drawn again before the line ends
  const std::string drawn = "\r  1.0 MiB of 4.0 MiB  1.0 MiB/s";
  const std::string blank = "\r" + std::string(drawn.size() - 1, ' ') + "\r";
  const std::string again = "\r  2.0 MiB of 4.0 MiB  2.0 MiB/s";
  EXPECT_EQ(out.Text(), drawn + blank + "rfa: x: message\n" + again + "\r" +
                            std::string(again.size() - 1, ' ') + "\r" + again + "\n");
}

// Over several members: each member's reports count from the members completed before it, and
// a member completed without a report (skipped, failed, empty) still moves the line on.
TEST(ProgressDrawing, AggregatesMembersUpToTheExpectedTotal) {
  LineOutput out;
  gNow = 0;
  Archive archive;
  {
    ProgressLine line(ProgressMode::Always, false, out.file(), FakeClock);
    line.Expect(10 * kMiB);
    line.Attach(archive);
    gNow = 1;
    archive.progress().Begin(4 * kMiB);
    archive.progress().Advance(1 << 16);
    archive.progress().End();
    line.Completed(4 * kMiB);  // the member failed after its first block
    gNow = 2;
    line.Completed(2 * kMiB);  // a member skipped without a report
    gNow = 3;
    archive.progress().Begin(4 * kMiB);
    archive.progress().Advance(1 << 20);
    archive.progress().End();
    gNow = 4;
    line.Completed(5 * kMiB);  // more than expected: the line stops at the total
  }
  EXPECT_EQ(out.Text(),
            "\r  64.0 KiB of 10.0 MiB  64.0 KiB/s"
            "\r  6.0 MiB of 10.0 MiB  3.0 MiB/s  "
            "\r  7.0 MiB of 10.0 MiB  2.3 MiB/s"
            "\r  10.0 MiB of 10.0 MiB  2.5 MiB/s\n");
}

// --- the real rfa on a terminal and on a file ---

std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

struct TerminalRun {
  int status = -1;
  std::string terminal;  // what reached the terminal: stderr alone
};

// Runs rfa with stderr on a new pseudo-terminal and stdout and stdin on /dev/null. Reading stops
// when the terminal is closed, or once the child has ended and nothing more arrives (a process
// it started, such as a Wine server, may keep the terminal open).
TerminalRun RunOnTerminal(const std::vector<std::string>& args) {
  TerminalRun run;
  const char* rfa = std::getenv("RFA");
  std::string command = std::string("exec ") + (rfa != nullptr ? rfa : "rfa");
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " </dev/null >/dev/null";
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  pid_t child = fork();
  if (child == 0) {
    dup2(slave, STDERR_FILENO);
    close(master);
    close(slave);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  if (child < 0) {
    close(master);
    return run;
  }
  bool ended = false;
  bool closed = false;
  int raw = 0;
  const int kMostPolls = 1200;  // two minutes of silence at most: never hang the suite
  for (int polls = 0; !closed && polls < kMostPolls; ++polls) {
    pollfd ready = {master, POLLIN, 0};
    int events = poll(&ready, 1, 100);
    if (events < 0 && errno == EINTR) continue;
    if (events > 0) {
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        run.terminal.append(buffer, static_cast<size_t>(n));
        polls = 0;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      closed = true;  // EIO: every process has closed the terminal
      continue;
    }
    if (ended) break;
    ended = waitpid(child, &raw, WNOHANG) == child;
  }
  close(master);
  // A child that closed the terminal is on its way out; one that kept silent this long is stuck.
  if (!ended && !closed) kill(child, SIGKILL);
  if (!ended && waitpid(child, &raw, 0) != child) return run;
  if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  return run;
}

// What a console under Wine shows, as plain text: its renderer draws with escape sequences and
// moves the cursor over blanks, so escapes, blanks and line ends are dropped.
std::string ConsoleLetters(const std::string& text) {
  std::string letters;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() &&
             !((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) {
        ++i;
      }
      continue;
    }
    if (text[i] != ' ' && text[i] != '\r' && text[i] != '\n') letters += text[i];
  }
  return letters;
}

constexpr uint32_t kBig = 9 << 20;  // above the size that shows at once

std::string BigContent(char seed) {
  std::string bytes(kBig, seed);
  for (size_t i = 0; i < bytes.size(); i += 4093) bytes[i] = static_cast<char>(seed + i);
  return bytes;
}

struct CommandCase {
  const char* label;
  ArchiveBuilder (*archive)();
  // "@a": the archive, "@f": a 9 MiB file, "@s": a small one, "@d": a directory
  std::vector<std::string> args;
  const char* total;  // the total that the line names
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.label; }

ArchiveBuilder BigMember() {
  return ArchiveBuilder().Member("big", BigContent('b')).Member("s", "x");
}
// The member behind the hole moves; its copy aside is counted too.
ArchiveBuilder BigMemberBehindAHole() {
  return ArchiveBuilder().Gap(1000).Member("big", BigContent('b'));
}
ArchiveBuilder SmallMembers() {
  return ArchiveBuilder().Gap(10).Member("a", "aaaa").Member("b", std::string(70000, 'b'));
}

class RfaProgress : public ::testing::TestWithParam<CommandCase> {
 protected:
  std::vector<std::string> Args(const CommandCase& c) {
    EXPECT_TRUE(c.archive().WriteTo(scratch.Path("a.rfa")));
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
      if (arg == "@a") {
        args.push_back(scratch.Path("a.rfa"));
      } else if (arg == "@f") {
        EXPECT_TRUE(WriteWholeFile(scratch.Path("file.bin"), BigContent('f')));
        args.push_back(scratch.Path("file.bin"));
      } else if (arg == "@s") {
        EXPECT_TRUE(WriteWholeFile(scratch.Path("small.txt"), "small"));
        args.push_back(scratch.Path("small.txt"));
      } else if (arg == "@d") {
        std::filesystem::create_directories(scratch.Path("out"));
        args.push_back(scratch.Path("out"));
      } else {
        args.push_back(arg);
      }
    }
    return args;
  }
  Scratch scratch;
};

TEST_P(RfaProgress, DrawsOnATerminalForLargeWork) {
  const CommandCase& c = GetParam();
  TerminalRun run = RunOnTerminal(Args(c));
  EXPECT_EQ(run.status, 0) << run.terminal;
  if (RfaIsWindows()) {
    // The Windows program finds a console on the terminal. Wine draws the console in its own
    // way and may redraw only the cells that change, so only the words of the first drawing,
    // which name the total, are sure to be there.
    std::string letters = ConsoleLetters(run.terminal);
    if (c.total == nullptr) {
      EXPECT_EQ(letters.find("of"), std::string::npos) << letters;
    } else {
      EXPECT_NE(letters.find("of" + ConsoleLetters(c.total)), std::string::npos) << letters;
    }
    return;
  }
  if (c.total == nullptr) {
    EXPECT_EQ(run.terminal, "");
    return;
  }
  // The terminal turns each line feed into CR LF.
  std::string end = std::string(" of ") + c.total;
  ASSERT_GE(run.terminal.size(), 2u) << run.terminal;
  EXPECT_EQ(run.terminal.substr(0, 3), "\r  ") << run.terminal;
  EXPECT_EQ(run.terminal.substr(run.terminal.size() - 2), "\r\n") << run.terminal;
  std::string last = run.terminal.substr(run.terminal.rfind('\r', run.terminal.size() - 3));
  EXPECT_EQ(last.rfind(std::string("\r  ") + c.total + end, 0), 0u) << last;
  EXPECT_NE(last.find("/s"), std::string::npos) << last;
}

void ExpectQuiet(const std::vector<std::string>& args) {
  RunResult result = RunRfa(args);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

TEST_P(RfaProgress, StaysQuietOnAFile) { ExpectQuiet(Args(GetParam())); }

INSTANTIATE_TEST_SUITE_P(
    Commands, RfaProgress,
    ::testing::Values(
        CommandCase{"Extract", BigMember, {"extract", "-C", "@d", "@a"}, "9.0 MiB"},
        CommandCase{"ExtractOneMember", BigMember, {"x", "-C", "@d", "@a", "big"}, "9.0 MiB"},
        CommandCase{"Insert", BigMember, {"insert", "@a", "@f"}, "9.0 MiB"},
        CommandCase{"Cleanup", BigMemberBehindAHole, {"cleanup", "@a"}, "18.0 MiB"},
        CommandCase{
            "NoProgress", BigMember, {"extract", "--no-progress", "-C", "@d", "@a"}, nullptr}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.label; });

// Small work is quiet on a terminal too, but only as long as it ends within half a second, which
// a loaded machine does not promise; the drawing tests above check that rule on their own clock.
class RfaSmallWork : public RfaProgress {};

TEST_P(RfaSmallWork, StaysQuietOnAFile) { ExpectQuiet(Args(GetParam())); }

INSTANTIATE_TEST_SUITE_P(
    Commands, RfaSmallWork,
    ::testing::Values(CommandCase{"Extract", SmallMembers, {"extract", "-C", "@d", "@a"}, nullptr},
                      CommandCase{"Insert", SmallMembers, {"insert", "@a", "@s"}, nullptr},
                      CommandCase{"Cleanup", SmallMembers, {"cleanup", "@a"}, nullptr}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.label; });

// --progress draws wherever stderr goes; the command's work is the same.
TEST(RfaProgressOption, DrawsOnAFileWhenAsked) {
  Scratch scratch;
  ASSERT_TRUE(ArchiveBuilder()
                  .Member("a", std::string(70000, 'a'))
                  .Member("d/b", std::string(30000, 'b'))
                  .WriteTo(scratch.Path("a.rfa")));
  std::filesystem::create_directories(scratch.Path("out"));
  RunResult result =
      RunRfa({"extract", "--progress", "-C", scratch.Path("out"), scratch.Path("a.rfa")});
  EXPECT_EQ(result.status, 0) << result.err;
  ASSERT_FALSE(result.err.empty());
  EXPECT_EQ(result.err.substr(0, 3), "\r  ") << result.err;
  EXPECT_EQ(result.err.back(), '\n') << result.err;
  std::string last = result.err.substr(result.err.rfind('\r'));
  EXPECT_EQ(last.rfind("\r  97.7 KiB of 97.7 KiB", 0), 0u) << last;
  EXPECT_EQ(ReadWholeFile(scratch.Path("out/d/b")), std::string(30000, 'b'));
}

// A failure message takes the line off the screen first, so that it reads on a line of its own.
TEST(RfaProgressOption, MessagesStandOnTheirOwnLine) {
  Scratch scratch;
  ASSERT_TRUE(ArchiveBuilder()
                  .Member("a", std::string(70000, 'a'))
                  .Member("b", std::string(70000, 'b'))
                  .WriteTo(scratch.Path("a.rfa")));
  std::filesystem::create_directories(scratch.Path("out"));
  RunResult result = RunRfa({"extract", "--progress", "-C", scratch.Path("out"),
                             scratch.Path("a.rfa"), "a", "missing", "b"});
  EXPECT_EQ(result.status, 1);
  size_t message = result.err.find("rfa: missing: ");
  ASSERT_NE(message, std::string::npos) << result.err;
  EXPECT_EQ(result.err[message - 1], '\r') << result.err;
  EXPECT_EQ(result.err[message - 2], ' ') << result.err;
  EXPECT_EQ(ReadWholeFile(scratch.Path("out/b")), std::string(70000, 'b'));
}

}  // namespace
