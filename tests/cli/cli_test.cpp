// rfa as a user runs it: the built program on builder fixtures, its output and exit status.
// rfa info here; each other command has its own file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

// Runs the built program on archives made for each case and checks what it prints and returns: the
// info command in full, then the help and version output shared by the commands. Results go to
// stdout with status 0, failures to stderr with status 1 for a bad archive and 2 for wrong usage.
// The expected sizes follow from the builder's layout: a header of 10 bytes plus the version text,
// the data, then an index of 8 bytes plus 28 and the name's length for each entry. Here V1 gives a
// header of 12, and three bytes of data put the index at 15.
TEST(RfaInfo, PrintsHeaderFields) {
  Scratch scratch;
  std::string path = scratch.Path("a.rfa");
  ASSERT_TRUE(ArchiveBuilder().Version("V1").HeaderExtra(7).Member("a/b", "xyz").WriteTo(path));
  RunResult result = RunRfa({"info", path});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("version: V1\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("header size: 12\n"), std::string::npos);
  EXPECT_NE(result.out.find("index offset: 15\n"), std::string::npos);
  EXPECT_NE(result.out.find("header extra: 7\n"), std::string::npos);
  EXPECT_NE(result.out.find("entries: 1\n"), std::string::npos);
}

// The whole output: the header fields, the count, the file's size and the bytes that neither
// the header, a block nor the index covers.
TEST(RfaInfo, PrintsSizeAndUnreferencedBytes) {
  struct Case {
    const char* label;
    ArchiveBuilder archive;
    const char* out;
  };
  BuiltEntry tooLong = At(std::string(257, 'n'), 12, 1);
  const Case cases[] = {
      {"Compact", ArchiveBuilder().Version("V1").HeaderExtra(7).Member("a/b", "xyz"),
       "version: V1\nheader size: 12\nindex offset: 15\nheader extra: 7\nentries: 1\n"
       "file size: 54\nunreferenced bytes: 0\n"},
      {"NoEntries", ArchiveBuilder().Version("V"),
       "version: V\nheader size: 11\nindex offset: 11\nheader extra: 0\nentries: 0\n"
       "file size: 19\nunreferenced bytes: 0\n"},
      {"GapsAndTrailingBytes",
       ArchiveBuilder()
           .Version("V")
           .Gap(5)
           .Member("a", "12")
           .Gap(3)
           .Member("b", "3")
           .Gap(2)
           .Trailing("old index"),
       "version: V\nheader size: 11\nindex offset: 24\nheader extra: 0\nentries: 2\n"
       "file size: 99\nunreferenced bytes: 19\n"},
      {"OverlapCountsOnce",  // b lies inside a; c runs past the end of the file
       ArchiveBuilder()
           .Version("V")
           .Member("a", "123456")
           .Entry(At("b", 13, 2))
           .Gap(1)
           .Entry(At("c", 90, 50)),
       "version: V\nheader size: 11\nindex offset: 18\nheader extra: 0\nentries: 3\n"
       "file size: 113\nunreferenced bytes: 1\n"},
      // Indexes not in data order: every block counted once wherever it stands in the index.
      {"BlocksOutOfDataOrder",
       ArchiveBuilder().Version("V").Gap(20).Entry(At("b", 25, 4)).Entry(At("a", 11, 6)),
       "version: V\nheader size: 11\nindex offset: 31\nheader extra: 0\nentries: 2\n"
       "file size: 97\nunreferenced bytes: 10\n"},
      {"EmptyBlockBeforeTheOthers",
       ArchiveBuilder().Version("V").Member("a", "123456").Entry(At("e", 3, 0)).Gap(0),
       "version: V\nheader size: 11\nindex offset: 17\nheader extra: 0\nentries: 2\n"
       "file size: 83\nunreferenced bytes: 0\n"},
      {"BlockBehindTheIndex",
       ArchiveBuilder().Version("V").Member("a", "12").Entry(At("z", 80, 5)).Trailing("0123456789"),
       "version: V\nheader size: 11\nindex offset: 13\nheader extra: 0\nentries: 2\n"
       "file size: 89\nunreferenced bytes: 5\n"},
      {"DamagedIndex", ArchiveBuilder().Version("V").Member("a", "x").Entry(tooLong),
       "version: V\nheader size: 11\nindex offset: 12\nheader extra: 0\nentries: 2\n"
       "file size: 334\nunreferenced bytes: unknown (index unreadable at entry 1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Scratch scratch;
    ASSERT_TRUE(c.archive.WriteTo(scratch.Path("a.rfa")));
    RunResult result = RunRfa({"info", "a.rfa"}, scratch.Dir());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
}

// The count limit as users meet it: 65535 real entries open and can be listed; a count of
// 65536 is refused with a reason.
TEST(RfaInfo, OpensTheLargestIndexAndRefusesOneMore) {
  Scratch scratch;
  ArchiveBuilder largest;
  // Empty members keep the file small: the limit concerns the number of entries, not the data.
  for (int i = 0; i < 65535; ++i) largest.Member("f" + std::to_string(i), "");
  ASSERT_TRUE(largest.WriteTo(scratch.Path("largest.rfa")));
  // Only the declared count is raised to 65536 and no members are added, so the refusal has to
  // come from the count itself.
  ASSERT_TRUE(ArchiveBuilder().Count(65536).WriteTo(scratch.Path("over.rfa")));

  RunResult info = RunRfa({"info", "largest.rfa"}, scratch.Dir());
  EXPECT_EQ(info.status, 0) << info.err;
  // The leading line feed ties the match to the start of a line.
  EXPECT_NE(info.out.find("\nentries: 65535\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\nunreferenced bytes: 0\n"), std::string::npos) << info.out;
  RunResult list = RunRfa({"list", "-r", "largest.rfa"}, scratch.Dir());
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 65535);
  // The last line is "f65534" and its line feed, 7 bytes, so it must begin 7 bytes before the end.
  // Together with the count of lines this shows that the listing is not cut short.
  EXPECT_EQ(list.out.rfind("f65534\n"), list.out.size() - 7);

  for (const char* command : {"info", "list"}) {
    RunResult over = RunRfa({command, "over.rfa"}, scratch.Dir());
    EXPECT_EQ(over.status, 1) << command;
    EXPECT_EQ(over.out, "") << command;
    EXPECT_EQ(over.err, "rfa: over.rfa: too many entries\n") << command;
  }
}

TEST(RfaInfo, FailuresAndUsageErrors) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int status;
    const char* errBeginning;
  };
  const Case cases[] = {
      {"NoSuchFile",
       {"info", "none.rfa"},
       1,
       "rfa: none.rfa: cannot open archive: no such file or directory\n"},
      {"ADirectory", {"info", "dir"}, 1, "rfa: dir: cannot open archive: is a directory\n"},
      {"NotAnArchive", {"info", "text.txt"}, 1, "rfa: text.txt: not an archive\n"},
      {"NoCount", {"info", "cut.rfa"}, 1, "rfa: cut.rfa: index unreadable: no entry count\n"},
      {"NoArchive",
       {"info"},
       2,
       "rfa: info needs one archive\nusage: rfa info [--names CODEPAGE] [-w SECONDS] "
       "[--[no-]progress] ARCHIVE\n"},
      {"TwoArchives", {"info", "a.rfa", "b.rfa"}, 2, "rfa: info needs one archive\n"},
      {"UnknownOption", {"info", "-v", "a.rfa"}, 2, "rfa: unknown option '-v'\n"},
      {"UnknownCommand", {"inf", "a.rfa"}, 2, "rfa: unknown command 'inf'\n"},
  };
  Scratch scratch;
  ASSERT_TRUE(WriteWholeFile(scratch.Path("text.txt"), std::string(200, 'x')));
  ASSERT_TRUE(ArchiveBuilder().Member("x", "1").CutIndexAfter(2).WriteTo(scratch.Path("cut.rfa")));
  ASSERT_TRUE(ArchiveBuilder().WriteTo(scratch.Path("a.rfa")));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("b.rfa"), ""));
  std::filesystem::create_directory(scratch.Path("dir"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult result = RunRfa(c.args, scratch.Dir());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind(c.errBeginning, 0), 0u) << result.err;
  }
}

TEST(Rfa, HelpAndVersion) {
  RunResult help = RunRfa({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: rfa COMMAND", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("list (l)"), std::string::npos);
  // A command's own help stops the command: nothing is read or written.
  RunResult extractHelp = RunRfa({"extract", "--help", "missing.rfa"});
  EXPECT_EQ(extractHelp.status, 0);
  EXPECT_EQ(extractHelp.out.rfind("usage: rfa extract", 0), 0u) << extractHelp.out;
  EXPECT_EQ(extractHelp.err, "");
  RunResult version = RunRfa({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("rfa ", 0), 0u) << version.out;
  // Whatever follows --version was meant for something: it is not passed over.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version", "extra"}, {"--version", "--help"}}) {
    RunResult extra = RunRfa(args);
    EXPECT_EQ(extra.status, 2) << args[1];
    EXPECT_EQ(extra.out, "");
    EXPECT_EQ(extra.err.rfind("rfa: --version takes nothing after it\nusage: rfa COMMAND", 0), 0u)
        << extra.err;
  }
  RunResult none = RunRfa({});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
}

// "rfa help COMMAND" and "rfa COMMAND --help" print that command's usage on stdout, by its name or
// its alias; a help for no such command is a usage error.
TEST(Rfa, HelpForOneCommand) {
  const struct {
    const char* command;
    const char* usage;
  } cases[] = {
      {"info", "usage: rfa info [--names CODEPAGE] [-w SECONDS] [--[no-]progress] ARCHIVE\n"},
      {"l", "usage: rfa list "},
      {"extract", "usage: rfa extract "},
      {"a", "usage: rfa insert "},
      {"remove", "usage: rfa remove "},
      {"cleanup", "usage: rfa cleanup "},
      {"t", "usage: rfa verify [--names CODEPAGE] [-w SECONDS] [--[no-]progress] ARCHIVE\n"},
      {"cat", "usage: rfa cat "},
      {"c", "usage: rfa create "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    RunResult help = RunRfa({"help", c.command});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind(c.usage, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("\noptions:\n"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    // -h and --help after the command, anywhere among its arguments, and among short options.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{c.command, "--help"}, std::vector<std::string>{c.command, "-h"},
          std::vector<std::string>{c.command, "missing.rfa", "-h", "x"}}) {
      RunResult option = RunRfa(args);
      EXPECT_EQ(option.status, 0) << args.back() << option.err;
      EXPECT_EQ(option.out, help.out) << args.back();
      EXPECT_EQ(option.err, "") << args.back();
    }
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"help", "inf"},
                                               std::vector<std::string>{"help", "list", "info"}}) {
    RunResult wrong = RunRfa(args);
    EXPECT_EQ(wrong.status, 2) << args[1];
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err.rfind("rfa: ", 0), 0u) << wrong.err;
  }
}

// --progress and --no-progress are taken by every command, whether it shows the line or not.
TEST(Rfa, EveryCommandTakesTheProgressOptions) {
  Scratch scratch;
  ASSERT_TRUE(ArchiveBuilder().Member("a.txt", "alpha").WriteTo(scratch.Path("a.rfa")));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("b.txt"), "beta"));
  const std::vector<std::string> commands[] = {
      {"info", "a.rfa"},
      {"list", "a.rfa"},
      {"extract", "a.rfa", "-C", "."},
      {"cat", "a.rfa", "a.txt"},
      {"verify", "a.rfa"},
      {"insert", "a.rfa", "b.txt"},
      {"remove", "a.rfa", "b.txt"},
      {"cleanup", "a.rfa"},
      {"create", "new.rfa", "b.txt"},
  };
  for (const char* option : {"--progress", "--no-progress"}) {
    for (std::vector<std::string> args : commands) {
      std::filesystem::remove(scratch.Path("new.rfa"));
      args.push_back(option);
      RunResult result = RunRfa(args, scratch.Dir());
      EXPECT_EQ(result.status, 0) << args[0] << " " << option << ": " << result.err;
    }
  }
}

// "-" names no archive: other tools read it as standard input or output, and an archive, whose
// index is at its end, can be neither. "./-" is a file of that name.
TEST(Rfa, RefusesADashForTheArchive) {
  const char* const refusal =
      "rfa: -: an archive cannot be read from or written to a pipe (the index is at its end)\n";
  Scratch scratch;
  ASSERT_TRUE(WriteWholeFile(scratch.Path("b.txt"), "beta"));
  const std::vector<std::string> cases[] = {
      {"create", "-", "b.txt"},
      {"c", "--force", "-", "b.txt"},
      {"create", "--like", "-", "new.rfa", "b.txt"},
      {"info", "-"},
      {"list", "-"},
      {"extract", "-"},
      {"cat", "-", "a.txt"},
      {"insert", "-", "b.txt"},
      {"remove", "-", "a.txt"},
      {"cleanup", "-"},
      {"verify", "-"},
  };
  for (const std::vector<std::string>& args : cases) {
    RunResult result = RunRfa(args, scratch.Dir());
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_EQ(result.err, refusal) << args[0];
    EXPECT_FALSE(FileExists(scratch.Path("-"))) << args[0];
    EXPECT_FALSE(FileExists(scratch.Path("new.rfa"))) << args[0];
  }
  // Written as a path, it is an ordinary name.
  RunResult made = RunRfa({"create", "./-", "b.txt"}, scratch.Dir());
  EXPECT_EQ(made.status, 0) << made.err;
  RunResult listed = RunRfa({"list", "./-"}, scratch.Dir());
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "b.txt\n");
  RunResult like = RunRfa({"create", "--like", "./-", "new.rfa", "b.txt"}, scratch.Dir());
  EXPECT_EQ(like.status, 0) << like.err;
}

}  // namespace
