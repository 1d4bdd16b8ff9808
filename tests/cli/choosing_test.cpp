// Choosing what a command works on: --exclude, names read from a file (-T, -0), -v, a folder
// named without its trailing "/", and a -C DIR to read from that is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

const char* const kNames[] = {"readme.txt",   "maps/a.map",   "maps/c.bak", "maps/desert/d.map",
                              "sounds/s.wav", "sounds/t.bak", "build/x"};

class RfaChoosing : public ::testing::Test {
 protected:
  void SetUp() override {
    ArchiveBuilder builder;
    for (const char* name : kNames) {
      builder.Member(name, std::string("bytes of ") + name);
      fs::create_directories(fs::path(scratch.Path("src/" + std::string(name))).parent_path());
      ASSERT_TRUE(WriteWholeFile(scratch.Path("src/" + std::string(name)),
                                 std::string("bytes of ") + name));
    }
    ASSERT_TRUE(builder.WriteTo(scratch.Path("a.rfa")));
    ASSERT_TRUE(ArchiveBuilder().WriteTo(scratch.Path("empty.rfa")));
    fs::create_directories(fs::path(scratch.Path("nothing")));
  }

  RunResult Run(const std::vector<std::string>& args) { return RunRfa(args, scratch.Dir()); }
  // Every member of the archive, one a line, in index order.
  std::string Members(const std::string& archive) {
    RunResult listed = Run({"list", "-r", archive});
    EXPECT_EQ(listed.status, 0) << listed.err;
    return listed.out;
  }
  // The names of kNames, in their order, without those given or (`only`) those alone.
  static std::string AllBut(const std::vector<std::string>& given, bool only = false) {
    std::string lines;
    for (const char* name : kNames) {
      bool named = false;
      for (const std::string& g : given) named = named || g == name;
      if (named == only) lines += std::string(name) + "\n";
    }
    return lines;
  }

  // The lines in byte order.
  static std::string Sorted(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
    }
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& line : lines) sorted += line + "\n";
    return sorted;
  }
  // The names of lines that hold `skip` bytes before them ("HEX  NAME", "A NAME").
  static std::string NamesOf(const std::string& text, size_t skip) {
    std::string names;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      names += text.substr(at + skip, end - at - skip) + "\n";
    }
    return names;
  }

  Scratch scratch;
};

struct ExcludeCase {
  const char* label;
  std::vector<std::string> excludes;
  std::vector<std::string> left;  // of kNames
};

const ExcludeCase kExcludeCases[] = {
    {"LastLevelAtAnyDepth", {"*.bak"}, {"maps/c.bak", "sounds/t.bak"}},
    {"AFolderLevelAtAnyDepth", {"desert"}, {"maps/desert/d.map"}},
    {"TopFolderByItsLevel", {"build"}, {"build/x"}},
    {"WholeNameWithSlash", {"maps/*.bak"}, {"maps/c.bak"}},
    {"EverythingBelow", {"sounds/**"}, {"sounds/s.wav", "sounds/t.bak"}},
    {"AFolderWithItsSlash", {"sounds/"}, {"sounds/s.wav", "sounds/t.bak"}},
    {"AFolderByItsPath", {"maps/desert"}, {"maps/desert/d.map"}},
    {"Repeated",
     {"*.bak", "readme.txt", "build"},
     {"maps/c.bak", "sounds/t.bak", "readme.txt", "build/x"}},
    {"SlashPatternIsNoLevelPattern", {"x/*.bak"}, {}},
    {"NoMatch", {"*.dds"}, {}},
};

std::vector<std::string> WithExcludes(std::vector<std::string> args, const ExcludeCase& c) {
  for (const std::string& pattern : c.excludes) {
    args.push_back("--exclude");
    args.push_back(pattern);
  }
  return args;
}

// The same exclusions leave out the same names whatever the command: what list shows, what
// remove leaves, what create and insert -r pack.
TEST_F(RfaChoosing, ExcludeLeavesOutTheSameNamesInEveryCommand) {
  for (const ExcludeCase& c : kExcludeCases) {
    SCOPED_TRACE(c.label);
    std::string expected = AllBut(c.left);

    RunResult listed = Run(WithExcludes({"list", "-r", "a.rfa"}, c));
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, expected);

    fs::remove(scratch.Path("new.rfa"));
    RunResult made = Run(WithExcludes({"create", "-C", "src", "new.rfa", "."}, c));
    EXPECT_EQ(made.status, 0) << made.err;
    // create stores names in byte order; compare as sets of lines.
    RunResult sorted =
        RunShell(RfaCommand({"list", "-r", "new.rfa"}) + " | LC_ALL=C sort", scratch.Dir());
    RunResult expectedSorted =
        RunShell("printf '%s' " + ShellQuote(expected) + " | LC_ALL=C sort", scratch.Dir());
    EXPECT_EQ(sorted.out, expectedSorted.out);

    ASSERT_TRUE(ArchiveBuilder().WriteTo(scratch.Path("i.rfa")));
    RunResult inserted = Run(WithExcludes(
        {"insert", "-r", "-C", "src", "i.rfa", "readme.txt", "maps", "sounds", "build"}, c));
    EXPECT_EQ(inserted.status, 0) << inserted.err;
    RunResult insertedSorted =
        RunShell(RfaCommand({"list", "-r", "i.rfa"}) + " | LC_ALL=C sort", scratch.Dir());
    EXPECT_EQ(insertedSorted.out, expectedSorted.out);

    ASSERT_TRUE(fs::copy_file(scratch.Path("a.rfa"), scratch.Path("r.rfa"),
                              fs::copy_options::overwrite_existing));
    // Removing everything but what is excluded leaves exactly the excluded names.
    RunResult removed = Run(WithExcludes({"remove", "r.rfa", "**"}, c));
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(Members("r.rfa"), AllBut(c.left, true));

    std::string out = scratch.Path("out");
    fs::remove_all(fs::path(out));
    RunResult extracted = Run(WithExcludes({"x", "a.rfa", "-C", "out"}, c));
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    std::string files;
    for (const std::string& path : ListTree(out)) {
      if (path.back() != '/') files += path + "\n";
    }
    EXPECT_EQ(Sorted(files), Sorted(expected));

    RunResult hashed = Run(WithExcludes({"hash", "a.rfa"}, c));
    EXPECT_EQ(hashed.status, 0) << hashed.err;
    EXPECT_EQ(NamesOf(hashed.out, 66), expected);

    // Against an empty archive every name taken is an addition, from an archive or a folder.
    for (const char* side : {"a.rfa", "src"}) {
      RunResult differs = Run(WithExcludes({"diff", "empty.rfa", side}, c));
      EXPECT_EQ(differs.status, expected.empty() ? 0 : 1) << side << ": " << differs.err;
      EXPECT_EQ(NamesOf(differs.out, 2), Sorted(expected)) << side;
    }

    // A sync takes only what is not excluded, and --delete removes only what is not excluded.
    ASSERT_TRUE(ArchiveBuilder().WriteTo(scratch.Path("s.rfa")));
    RunResult synced = Run(WithExcludes({"sync", "s.rfa", "src"}, c));
    EXPECT_EQ(synced.status, 0) << synced.err;
    EXPECT_EQ(Sorted(Members("s.rfa")), Sorted(expected));
    ASSERT_TRUE(fs::copy_file(scratch.Path("a.rfa"), scratch.Path("d.rfa"),
                              fs::copy_options::overwrite_existing));
    RunResult deleted = Run(WithExcludes({"sync", "--delete", "d.rfa", "nothing"}, c));
    EXPECT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_EQ(Members("d.rfa"), AllBut(c.left, true));
  }
}

// A directory that --exclude leaves out is not read: what lies in it cannot fail the command.
TEST_F(RfaChoosing, ExcludedDirectoriesAreNotRead) {
  if (RfaIsWindows()) GTEST_SKIP() << "symbolic links are the Linux walk's refusal";
  fs::create_symlink("../readme.txt", scratch.Path("src/build/link"));
  RunResult refused = Run({"create", "-C", "src", "new.rfa", "."});
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(FileExists(scratch.Path("new.rfa")));
  RunResult made = Run({"create", "-C", "src", "--exclude", "build", "new.rfa", "."});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");
}

// Names and paths read from a file or standard input, a line each or ended by zero bytes, come
// after those on the command line.
TEST_F(RfaChoosing, NamesFromAFile) {
  ASSERT_TRUE(WriteWholeFile(scratch.Path("lines.txt"), "maps/a.map\r\n\nsounds/\n"));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("zeros.txt"), std::string("maps/a.map\0sounds/\0", 19)));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("paths.txt"), "maps/a.map\nsounds\n"));
  struct Case {
    const char* label;
    std::string command;  // run in the scratch folder, rfa as "R"
    std::string out;
  };
  const std::string r = RfaCommand({});
  const Case cases[] = {
      {"Lines", r + " list a.rfa -T lines.txt", "maps/a.map\nsounds/s.wav\nsounds/t.bak\n"},
      {"ZeroEnded", r + " list -0 a.rfa --files-from zeros.txt",
       "maps/a.map\nsounds/s.wav\nsounds/t.bak\n"},
      {"AfterTheOperands", r + " list a.rfa readme.txt -T lines.txt",
       "readme.txt\nmaps/a.map\nsounds/s.wav\nsounds/t.bak\n"},
      {"StandardInput", "printf 'readme.txt\\nbuild/x\\n' | " + r + " cat a.rfa -T -",
       "bytes of readme.txtbytes of build/x"},
      {"PathsForCreate", r + " create -C src n1.rfa -T paths.txt && " + r + " list -r n1.rfa",
       "maps/a.map\nsounds/s.wav\nsounds/t.bak\n"},
      {"HashFromAFile", r + " hash a.rfa -T lines.txt | cut -c67-",
       "maps/a.map\nsounds/s.wav\nsounds/t.bak\n"},
      {"DiffFromAFile", r + " diff empty.rfa a.rfa -0 -T zeros.txt; test $? = 1",
       "A maps/a.map\nA sounds/s.wav\nA sounds/t.bak\n"},
      {"RemoveZeroEnded",
       "cp a.rfa n2.rfa && " + r + " remove n2.rfa --null -T zeros.txt && " + r + " list -r n2.rfa",
       "readme.txt\nmaps/c.bak\nmaps/desert/d.map\nbuild/x\n"},
  };
  for (const Case& c : cases) {
    RunResult result = RunShell(c.command, scratch.Dir());
    EXPECT_EQ(result.status, 0) << c.label << ": " << result.err;
    EXPECT_EQ(result.out, c.out) << c.label;
  }
}

TEST_F(RfaChoosing, NamesFromAFileThatCannotBeRead) {
  RunResult missing = Run({"list", "a.rfa", "-T", "missing.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "rfa: missing.txt: cannot read: no such file or directory\n");
  EXPECT_EQ(missing.out, "");
  RunResult noArchive = Run({"list", "-T", "missing.txt"});
  EXPECT_EQ(noArchive.status, 2);
  EXPECT_EQ(noArchive.err.rfind("rfa: the archive is named on the command line", 0), 0u)
      << noArchive.err;
  fs::remove(scratch.Path("new.rfa"));
  RunResult create = Run({"create", "new.rfa", "-C", "src", "-T", "src"});
  EXPECT_EQ(create.status, 1);
  EXPECT_EQ(create.err, "rfa: src: cannot read: is a directory\n");
  EXPECT_FALSE(FileExists(scratch.Path("new.rfa")));
}

// -v names each member as it is done: on standard output, or for the commands whose output is
// data (cat: the members' bytes; hash: sums; diff, sync: changes), on standard error.
TEST_F(RfaChoosing, VerboseNamesEachMember) {
  const std::string kAnyOut = "(not compared)";
  ASSERT_TRUE(ArchiveBuilder().WriteTo(scratch.Path("i.rfa")));
  ASSERT_TRUE(fs::copy_file(scratch.Path("a.rfa"), scratch.Path("r.rfa")));
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"create", "-v", "-C", "src", "new.rfa", "sounds", "readme.txt"},
       "readme.txt\nsounds/s.wav\nsounds/t.bak\n",
       ""},
      {{"insert", "--verbose", "-r", "-C", "src", "i.rfa", "sounds", "readme.txt"},
       "sounds/s.wav\nsounds/t.bak\nreadme.txt\n",
       ""},
      {{"remove", "-v", "r.rfa", "*.txt", "maps/"},
       "readme.txt\nmaps/a.map\nmaps/c.bak\nmaps/desert/d.map\n",
       ""},
      {{"cat", "-v", "a.rfa", "readme.txt", "build/x"},
       "bytes of readme.txtbytes of build/x",
       "readme.txt\nbuild/x\n"},
      {{"x", "-v", "a.rfa", "-C", "vx", "maps/"},
       "maps/a.map\nmaps/c.bak\nmaps/desert/d.map\n",
       ""},
      // Where standard output is data (sums, changes), the names go to standard error.
      {{"hash", "--verbose", "a.rfa", "sounds/"}, kAnyOut, "sounds/s.wav\nsounds/t.bak\n"},
      {{"diff", "-v", "a.rfa", "src", "maps/"}, "", "maps/a.map\nmaps/c.bak\nmaps/desert/d.map\n"},
      {{"sync", "-v", "--dry-run", "a.rfa", "src", "--exclude", "maps"},
       "",
       "build/x\nreadme.txt\nsounds/s.wav\nsounds/t.bak\n"},
  };
  for (const Case& c : cases) {
    RunResult result = Run(c.args);
    EXPECT_EQ(result.status, 0) << c.args[0] << ": " << result.err;
    if (c.out != kAnyOut) {
      EXPECT_EQ(result.out, c.out) << c.args[0];
    }
    EXPECT_EQ(result.err, c.err) << c.args[0];
  }
}

// A NAME without its trailing "/" is the folder of that name when no member has exactly that
// name; when one has, it is that member alone.
TEST_F(RfaChoosing, RemoveTakesAFolderWithoutItsSlash) {
  ASSERT_TRUE(fs::copy_file(scratch.Path("a.rfa"), scratch.Path("r.rfa")));
  RunResult folder = Run({"remove", "r.rfa", "maps"});
  EXPECT_EQ(folder.status, 0) << folder.err;
  EXPECT_EQ(Members("r.rfa"), AllBut({"maps/a.map", "maps/c.bak", "maps/desert/d.map"}));

  ASSERT_TRUE(ArchiveBuilder()
                  .Member("maps", "a file")
                  .Member("maps/a", "below")
                  .WriteTo(scratch.Path("m.rfa")));
  RunResult member = Run({"remove", "m.rfa", "maps"});
  EXPECT_EQ(member.status, 0) << member.err;
  EXPECT_EQ(Members("m.rfa"), "maps/a\n");

  RunResult neither = Run({"remove", "m.rfa", "nothing"});
  EXPECT_EQ(neither.status, 1);
  EXPECT_EQ(neither.err, "rfa: nothing: no such member\n");
}

// A -C DIR to read from that does not exist, or is no directory, is one line, and nothing is
// made or changed.
TEST_F(RfaChoosing, MissingSourceDirectoryIsOneLineAndNothingWritten) {
  ASSERT_TRUE(fs::copy_file(scratch.Path("a.rfa"), scratch.Path("i.rfa")));
  const std::string before = ReadWholeFile(scratch.Path("i.rfa"));
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"create", "-C", "nowhere", "new.rfa", "a", "b", "c"},
       "rfa: nowhere: cannot read source directory: no such file or directory\n"},
      {{"create", "-C", "a.rfa", "new.rfa", "a"},
       "rfa: a.rfa: cannot read source directory: not a directory\n"},
      {{"insert", "-C", "nowhere/deeper", "i.rfa", "a", "b"},
       "rfa: nowhere/deeper: cannot read source directory: no such file or directory\n"},
      {{"insert", "-r", "--directory=nowhere", "i.rfa", "a"},
       "rfa: nowhere: cannot read source directory: no such file or directory\n"},
      {{"sync", "-C", "nowhere", "i.rfa", "src"},
       "rfa: nowhere: cannot read source directory: no such file or directory\n"},
      {{"sync", "--directory", "a.rfa", "i.rfa", "."},
       "rfa: a.rfa: cannot read source directory: not a directory\n"},
  };
  for (const auto& c : cases) {
    RunResult result = Run(c.args);
    EXPECT_EQ(result.status, 1) << c.args[0];
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(FileExists(scratch.Path("new.rfa")));
    EXPECT_FALSE(FileExists(scratch.Path("new.rfa.tmp")));
    EXPECT_EQ(ReadWholeFile(scratch.Path("i.rfa")), before);
  }
}

}  // namespace
