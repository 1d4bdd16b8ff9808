// Paths that the ANSI code page cannot spell and paths longer than MAX_PATH: the Windows rfa
// reads its arguments as typed and reaches the file system in UTF-16, the long ones in their long
// form. Under Wine the code page follows the locale, so each case also runs with a Japanese
// locale (code page 932), compiled privately since the system need not have it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/rfa_runner.h"
#include "pellmor/sha256.h"
#include "support/archive_builder.h"
#include "support/archive_readback.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

// The environment that runs a command under a locale: the default one (the Windows rfa under
// Wine then works in code page 1252) or Japanese (code page 932).
class Locale {
 public:
  static const Locale& Default() {
    static const Locale locale("");
    return locale;
  }
  static const Locale& Japanese() {
    static const Locale locale(JapanesePrefix());
    return locale;
  }
  RunResult Run(const std::vector<std::string>& args, const std::string& cwd = "") const {
    return RunShell(prefix_ + RfaCommand(args), cwd);
  }
  bool japanese() const { return !prefix_.empty(); }

 private:
  explicit Locale(std::string prefix) : prefix_(std::move(prefix)) {}
  static std::string JapanesePrefix() {
    static Scratch store;
    std::string dir = store.Path("locale");
    RunShell("mkdir -p " + ShellQuote(dir) + " && localedef -i ja_JP -f UTF-8 " +
             ShellQuote(dir + "/ja_JP.UTF-8"));
    return "LOCPATH=" + ShellQuote(dir) + " LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 ";
  }
  std::string prefix_;
};

// An archive and a destination in folders whose names are Japanese: made, listed and extracted
// by their paths as typed.
TEST(RfaUnicodePaths, ArchiveAndDestinationInJapaneseFolders) {
  for (const Locale* locale : {&Locale::Default(), &Locale::Japanese()}) {
    SCOPED_TRACE(locale->japanese() ? "ja_JP" : "default");
    Scratch scratch;
    ASSERT_TRUE(fs::create_directories(fs::path(scratch.Path("日本語/src"))));
    ASSERT_TRUE(fs::create_directory(fs::path(scratch.Path("出力"))));
    ASSERT_TRUE(WriteWholeFile(scratch.Path("日本語/src/a.txt"), "alpha"));
    RunResult created =
        locale->Run({"create", "日本語/a.rfa", "-C", "日本語/src", "a.txt"}, scratch.Dir());
    // The Windows rfa works in the ANSI code page, which 1252 spells no Japanese in: it says so
    // instead of opening another path.
    if (RfaIsWindows() && !locale->japanese()) {
      EXPECT_EQ(created.err, "rfa: 日本語/a.rfa: cannot be stored in code page 1252 (--names)\n");
      EXPECT_EQ(created.status, 2);
      EXPECT_FALSE(FileExists(scratch.Path("日本語/a.rfa")));
      continue;
    }
    ASSERT_EQ(created.status, 0) << created.err;
    RunResult listed = locale->Run({"list", "日本語/a.rfa"}, scratch.Dir());
    EXPECT_EQ(listed.out, "a.txt\n") << listed.err;
    RunResult extracted = locale->Run({"extract", "日本語/a.rfa", "-C", "出力"}, scratch.Dir());
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(ReadWholeFile(scratch.Path("出力/a.txt")), "alpha");
  }
}

// A missing destination is made level by level, its levels found by characters: in code page
// 932 the second byte of "ソ" (83 5C) and of "表" (95 5C) reads as a backslash and is no
// separator.
TEST(RfaUnicodePaths, MissingDestinationWhoseCharactersEndInABackslashByte) {
  for (const Locale* locale : {&Locale::Default(), &Locale::Japanese()}) {
    if (RfaIsWindows() && !locale->japanese()) continue;  // 1252 spells no Japanese
    SCOPED_TRACE(locale->japanese() ? "ja_JP" : "default");
    Scratch scratch;
    ASSERT_TRUE(ArchiveBuilder().Member("a.txt", "alpha").WriteTo(scratch.Path("a.rfa")));
    RunResult extracted = locale->Run({"x", "a.rfa", "-C", "ソ/表/x"}, scratch.Dir());
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(ListTree(scratch.Dir()),
              std::set<std::string>({"a.rfa", "ソ/", "ソ/表/", "ソ/表/x/", "ソ/表/x/a.txt"}));
  }
}

// A destination and an archive deeper than 300 characters, given as absolute and as relative
// paths.
TEST(RfaUnicodePaths, PathsLongerThanMaxPath) {
  Scratch scratch;
  std::string relative;
  for (int level = 0; level < 3; ++level) relative += std::string(110, 'd' + level) + "/";
  std::string deep = scratch.Path(relative);
  ASSERT_GT(deep.size(), 300u);
  ASSERT_TRUE(fs::create_directories(fs::path(deep)));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("a.txt"), "alpha"));
  ASSERT_TRUE(ArchiveBuilder().Member("dir/b.txt", "beta").WriteTo(scratch.Path("b.rfa")));
  for (const std::string& destination : {deep, relative}) {
    SCOPED_TRACE(destination);
    RunResult extracted = RunRfa({"extract", "b.rfa", "-C", destination}, scratch.Dir());
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(ReadWholeFile(deep + "dir/b.txt"), "beta");
    fs::remove_all(fs::path(deep + "dir"));

    std::string archive = destination + "c.rfa";
    RunResult created = RunRfa({"create", archive, "a.txt"}, scratch.Dir());
    EXPECT_EQ(created.status, 0) << created.err;
    RunResult inserted = RunRfa({"insert", archive, "b.rfa"}, scratch.Dir());
    EXPECT_EQ(inserted.status, 0) << inserted.err;
    RunResult listed = RunRfa({"list", archive}, scratch.Dir());
    EXPECT_EQ(listed.out, "a.txt\nb.rfa\n") << listed.err;
    fs::remove(fs::path(deep + "c.rfa"));
  }
}

// Member names in Shift-JIS (code page 932), whose second bytes include 5C, the byte of "\\":
// ソ is 83 5C, 表 95 5C. Under a Japanese locale the Windows rfa reads them as the characters they
// are and extracts them; under code page 1252 the same bytes are "ƒ\\" and "•\\", a real
// backslash, and are refused. (The Linux rfa takes a name's bytes as they are, and refuses the 5C
// byte as a backslash.)
TEST(RfaCodePageNames, ShiftJisNamesWithTrailBackslashBytes) {
  if (!RfaIsWindows()) GTEST_SKIP() << "names in the ANSI code page of Windows";
  struct Member {
    std::string stored;  // Shift-JIS
    std::string onDisk;  // the same characters as Linux holds them, in UTF-8
  };
  const std::vector<Member> members = {
      {"\x83\x5C.txt", "ソ.txt"},
      {"\x95\x5C\x8E\xA6.txt", "表示.txt"},
      {"dir\x83\x5C/in.txt", "dirソ/in.txt"},
  };
  for (const Locale* locale : {&Locale::Default(), &Locale::Japanese()}) {
    SCOPED_TRACE(locale->japanese() ? "ja_JP" : "default");
    Scratch scratch;
    ArchiveBuilder builder;
    for (const Member& member : members) builder.Member(member.stored, member.onDisk);
    builder.Member("plain.txt", "plain");
    ASSERT_TRUE(builder.WriteTo(scratch.Path("s.rfa")));
    ASSERT_TRUE(fs::create_directory(fs::path(scratch.Path("out"))));
    RunResult result = locale->Run({"extract", "s.rfa", "-C", "out"}, scratch.Dir());
    EXPECT_EQ(ReadWholeFile(scratch.Path("out/plain.txt")), "plain");
    if (locale->japanese()) {
      EXPECT_EQ(result.status, 0) << result.err;
      for (const Member& member : members) {
        EXPECT_EQ(ReadWholeFile(scratch.Path("out/" + member.onDisk)), member.onDisk);
      }
    } else {
      EXPECT_EQ(result.status, 1);
      for (const Member& member : members) {
        EXPECT_NE(result.err.find("rfa: " + member.stored + ": unsafe member name\n"),
                  std::string::npos)
            << member.onDisk;
      }
      EXPECT_EQ(ListTree(scratch.Path("out")), std::set<std::string>{"plain.txt"});
    }
  }
}

// A folder of Japanese names packed and extracted again under code page 932: the names come back
// whole, never split at a byte that reads as "\\". Under code page 1252 they cannot be stored and
// nothing is made.
TEST(RfaCodePageNames, JapaneseFolderRoundTrip) {
  const std::vector<std::string> files = {"ソ.txt", "表示.txt", "dirソ/in.txt"};
  for (const Locale* locale : {&Locale::Default(), &Locale::Japanese()}) {
    SCOPED_TRACE(locale->japanese() ? "ja_JP" : "default");
    Scratch scratch;
    ASSERT_TRUE(fs::create_directories(fs::path(scratch.Path("src/dirソ"))));
    ASSERT_TRUE(fs::create_directory(fs::path(scratch.Path("out"))));
    for (const std::string& file : files)
      ASSERT_TRUE(WriteWholeFile(scratch.Path("src/" + file), file));
    RunResult created = locale->Run({"create", "j.rfa", "-C", "src", "."}, scratch.Dir());
    if (RfaIsWindows() && !locale->japanese()) {
      EXPECT_EQ(created.status, 1);
      EXPECT_NE(created.err.find("not a name in code page 1252"), std::string::npos) << created.err;
      EXPECT_FALSE(FileExists(scratch.Path("j.rfa")));
      continue;
    }
    ASSERT_EQ(created.status, 0) << created.err;
    RunResult extracted = locale->Run({"extract", "j.rfa", "-C", "out"}, scratch.Dir());
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(ListTree(scratch.Path("out")),
              (std::set<std::string>{"dirソ/", "dirソ/in.txt", "ソ.txt", "表示.txt"}));
    for (const std::string& file : files) {
      EXPECT_EQ(ReadWholeFile(scratch.Path("out/" + file)), file);
    }
  }
}

// Full-width letters of code page 932 differ only in case: folded on UTF-16, "ａ.txt" and
// "Ａ.txt" name one file on Windows, and the second is refused, not written over the first.
TEST(RfaCodePageNames, CollisionThatShowsOnlyAfterDecoding) {
  if (!RfaIsWindows()) GTEST_SKIP() << "letter case of Windows file systems";
  Scratch scratch;
  ASSERT_TRUE(ArchiveBuilder()
                  .Member("\x82\x81.txt", "small")
                  .Member("\x82\x60.txt", "capital")
                  .WriteTo(scratch.Path("c.rfa")));
  ASSERT_TRUE(fs::create_directory(fs::path(scratch.Path("out"))));
  RunResult result = Locale::Japanese().Run({"extract", "c.rfa", "-C", "out"}, scratch.Dir());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "rfa: \x82\x60.txt: collides with \x82\x81.txt, extracted before\n");
  EXPECT_EQ(ReadWholeFile(scratch.Path("out/ａ.txt")), "small");
  EXPECT_EQ(ListTree(scratch.Path("out")), std::set<std::string>{"ａ.txt"});
}

// --names CODEPAGE: member names are text in that code page, converted as characters to the file
// system's names and back, natively through iconv and on Windows through UTF-16, whatever the
// system's own code page.
TEST(RfaNamesOption, ShiftJisArchiveExtractsWithNames932) {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"\x83\x5C.txt", "ソ.txt"},
      {"\x95\x5C\x8E\xA6.txt", "表示.txt"},
      {"dir\x83\x5C/in.txt", "dirソ/in.txt"},
  };
  Scratch scratch;
  ArchiveBuilder builder;
  for (const auto& member : members) builder.Member(member.first, member.second);
  // 85 40 is no character in code page 932: refused, and the others go on.
  builder.Member("\x85\x40", "undecodable");
  ASSERT_TRUE(builder.WriteTo(scratch.Path("s.rfa")));
  ASSERT_TRUE(fs::create_directory(fs::path(scratch.Path("out"))));
  RunResult result = RunRfa({"extract", "--names", "932", "s.rfa", "-C", "out"}, scratch.Dir());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(": not a name in code page 932\n"), std::string::npos) << result.err;
  EXPECT_EQ(ListTree(scratch.Path("out")),
            (std::set<std::string>{"dirソ/", "dirソ/in.txt", "ソ.txt", "表示.txt"}));
  for (const auto& member : members) {
    EXPECT_EQ(ReadWholeFile(scratch.Path("out/" + member.second)), member.second);
  }
  // The listing is UTF-8, whatever the names are stored in.
  RunResult listed = RunRfa({"list", "-r", "--names", "932", "s.rfa", "*.txt"}, scratch.Dir());
  EXPECT_EQ(listed.out, "ソ.txt\n表示.txt\n") << listed.err;
  // A folder named as typed, in UTF-8.
  RunResult folder = RunRfa({"list", "-r", "--names", "932", "s.rfa", "dirソ"}, scratch.Dir());
  EXPECT_EQ(folder.out, "dirソ/in.txt\n") << folder.err;
}

// Files packed with --names are stored in that code page and come back whole; a file name it
// cannot hold ("ā" in 1252, "日本" in 1252) is refused and nothing is made.
TEST(RfaNamesOption, CreateAndExtractRoundTrip) {
  struct Case {
    const char* codePage;
    std::vector<std::string> files;  // as the disk holds them (UTF-8)
    std::vector<std::string> stored;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"932", {"ソ.txt", "dirソ/in.txt"}, {"\x83\x5C.txt", "dir\x83\x5C/in.txt"}, false},
      {"1252", {"café.txt"}, {"caf\xE9.txt"}, false},
      {"utf-8", {"ā.txt", "日本/x"}, {"ā.txt", "日本/x"}, false},
      {"1252", {"a.txt", "ā.txt"}, {}, true},
      {"1252", {"日本/x"}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codePage) + " " + c.files[0]);
    Scratch scratch;
    for (const std::string& file : c.files) {
      fs::create_directories(fs::path(scratch.Path("src/" + file)).parent_path());
      ASSERT_TRUE(WriteWholeFile(scratch.Path("src/" + file), file));
    }
    RunResult created =
        RunRfa({"create", "--names", c.codePage, "n.rfa", "-C", "src", "."}, scratch.Dir());
    if (c.refused) {
      EXPECT_EQ(created.status, 1);
      EXPECT_NE(created.err.find(std::string("not a name in code page ") + c.codePage),
                std::string::npos)
          << created.err;
      EXPECT_FALSE(FileExists(scratch.Path("n.rfa")));
      continue;
    }
    ASSERT_EQ(created.status, 0) << created.err;
    std::set<std::string> stored;
    for (const auto& member : ReadMembers(scratch.Path("n.rfa"))) stored.insert(member.first);
    EXPECT_EQ(stored, std::set<std::string>(c.stored.begin(), c.stored.end()));
    ASSERT_TRUE(fs::create_directory(fs::path(scratch.Path("out"))));
    RunResult extracted =
        RunRfa({"extract", "--names", c.codePage, "n.rfa", "-C", "out"}, scratch.Dir());
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    for (const std::string& file : c.files) {
      EXPECT_EQ(ReadWholeFile(scratch.Path("out/" + file)), file);
    }
  }
}

// An argument that the code page cannot hold is refused as it was typed, before anything is
// opened; an unknown code page is a usage error.
TEST(RfaNamesOption, ArgumentsAndCodePagesThatDoNotFit) {
  Scratch scratch;
  ASSERT_TRUE(ArchiveBuilder().Member("a", "a").WriteTo(scratch.Path("a.rfa")));
  RunResult unfit = RunRfa({"extract", "--names", "1252", "a.rfa", "-C", "日本"}, scratch.Dir());
  EXPECT_EQ(unfit.status, 2);
  EXPECT_EQ(unfit.err, "rfa: 日本: cannot be stored in code page 1252 (--names)\n");
  for (const char* bad : {"klingon", "0", "99999999", ""}) {
    RunResult result = RunRfa({"list", "--names", bad, "a.rfa"}, scratch.Dir());
    EXPECT_EQ(result.status, 2) << bad;
    EXPECT_EQ(result.err, std::string("rfa: --names: unknown code page '") + bad + "'\n");
  }
}

// How names reach the output of every command that prints them: in --names mode converted to
// UTF-8 as list converts them, else as the bytes stored; control bytes escaped in each.
class RfaNamesShown : public ::testing::Test {
 protected:
  struct Mode {
    const char* label;
    const Locale* locale;
    std::vector<std::string> options;
    bool shiftJis;   // the names are stored in Shift-JIS (else in UTF-8)
    bool converted;  // the output holds them in UTF-8 (else as stored)
  };
  struct Name {
    std::string utf8;
    std::string shiftJis;
  };

  // Natively --names 932 and utf-8; the Windows rfa in code page 1252 with --names 932 and in
  // code page 932 without any option.
  static std::vector<Mode> Modes() {
    if (RfaIsWindows()) {
      return {{"1252 --names 932", &Locale::Default(), {"--names", "932"}, true, true},
              {"932", &Locale::Japanese(), {}, true, false}};
    }
    return {{"--names 932", &Locale::Default(), {"--names", "932"}, true, true},
            {"--names utf-8", &Locale::Default(), {"--names", "utf-8"}, false, true}};
  }
  static std::string Stored(const Mode& mode, const Name& name) {
    return mode.shiftJis ? name.shiftJis : name.utf8;
  }
  // As the output shows it, without escapes: they are in each expected text.
  static std::string Printed(const Mode& mode, const Name& name) {
    return mode.converted ? name.utf8 : Stored(mode, name);
  }
  RunResult Run(const Mode& mode, const std::string& command, std::vector<std::string> args) {
    args.insert(args.begin(), mode.options.begin(), mode.options.end());
    args.insert(args.begin(), command);
    return mode.locale->Run(args, cwd);
  }
  void Build(const Mode& mode, const std::string& archive, const std::vector<Name>& names,
             const std::string& contentSuffix = "") {
    ArchiveBuilder builder;
    for (const Name& name : names) builder.Member(Stored(mode, name), name.utf8 + contentSuffix);
    ASSERT_TRUE(builder.WriteTo(Path(archive)));
  }
  // Each mode works in a folder of its own, which becomes the current one, with a.rfa of the four
  // names, each member holding its name in UTF-8.
  void Enter(const Mode& mode) {
    cwd = scratch.Path("mode" + std::to_string(++modesEntered));
    ASSERT_TRUE(fs::create_directory(fs::path(cwd)));
    Build(mode, "a.rfa", {so, shown, inner, control});
  }
  std::string Path(const std::string& relative) const { return cwd + "/" + relative; }
  static std::string Sum(const std::string& bytes) {
    Sha256 digest;
    digest.Update(bytes.data(), bytes.size());
    return digest.Finish();
  }

  const Name so{"ソ.txt", "\x83\x5C.txt"};
  const Name shown{"表示.txt", "\x95\x5C\x8E\xA6.txt"};
  const Name inner{"dirソ/in.txt", "dir\x83\x5C/in.txt"};
  // A terminal would take it for "clear the screen".
  const Name control{"ctl\033[2J", "ctl\033[2J"};
  const std::string controlShown = "ctl\\033[2J";
  Scratch scratch;
  std::string cwd;
  int modesEntered = 0;
};

TEST_F(RfaNamesShown, HashPrintsAndChecksTheNames) {
  for (const Mode& mode : Modes()) {
    SCOPED_TRACE(mode.label);
    Enter(mode);
    RunResult sums = Run(mode, "hash", {"a.rfa"});
    EXPECT_EQ(sums.status, 0) << sums.err;
    // Only the control byte makes a line escaped: the 5C byte of ソ is no backslash.
    EXPECT_EQ(sums.out, Sum(so.utf8) + "  " + Printed(mode, so) + "\n" + Sum(shown.utf8) + "  " +
                            Printed(mode, shown) + "\n" + Sum(inner.utf8) + "  " +
                            Printed(mode, inner) + "\n\\" + Sum(control.utf8) + "  " +
                            controlShown + "\n");
    ASSERT_TRUE(WriteWholeFile(Path("SUMS"), sums.rawOut));
    RunResult checked = Run(mode, "hash", {"--check", "SUMS", "a.rfa"});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.out, Printed(mode, so) + ": OK\n" + Printed(mode, shown) + ": OK\n" +
                               Printed(mode, inner) + ": OK\n" + controlShown + ": OK\n");
    RunResult json = Run(mode, "hash", {"--json", "a.rfa", "ctl*", "*.txt"});
    EXPECT_NE(json.out.find("{\"name\": \"ctl\\u001b[2J\", \"sha256\""), std::string::npos)
        << json.out;
    std::string soJson =
        mode.converted ? "\"name\": \"ソ.txt\"," : "\"name_hex\": \"835c2e747874\",";
    EXPECT_NE(json.out.find(soJson), std::string::npos) << json.out;
  }
}

TEST_F(RfaNamesShown, DiffSyncVerifyAndInfoPrintTheNames) {
  for (const Mode& mode : Modes()) {
    SCOPED_TRACE(mode.label);
    Enter(mode);
    ASSERT_TRUE(ArchiveBuilder()
                    .Member(Stored(mode, so), so.utf8)
                    .Member(Stored(mode, shown), "changed")
                    .Member(Stored(mode, inner), inner.utf8)
                    .Member(Stored(mode, control), "changed")
                    .WriteTo(Path("b.rfa")));
    RunResult diff = Run(mode, "diff", {"a.rfa", "b.rfa"});
    EXPECT_EQ(diff.status, 1) << diff.err;
    EXPECT_EQ(diff.out, "M " + controlShown + "\nM " + Printed(mode, shown) + "\n");
    RunResult json = Run(mode, "diff", {"--json", "a.rfa", "b.rfa"});
    std::string shownJson =
        mode.converted ? "\"name\": \"表示.txt\"," : "\"name_hex\": \"955c8ea62e747874\",";
    EXPECT_NE(json.out.find(shownJson), std::string::npos) << json.out;

    // The extracted folder holds every name but the control one, which extract refuses; the
    // folder's names, read back in the same code page, are the members' names.
    ASSERT_TRUE(fs::create_directory(fs::path(Path("out"))));
    RunResult extracted = Run(mode, "extract", {"a.rfa", "-C", "out"});
    EXPECT_EQ(extracted.err, "rfa: " + controlShown + ": unsafe member name\n");
    RunResult folder = Run(mode, "diff", {"a.rfa", "out"});
    EXPECT_EQ(folder.out, "D " + controlShown + "\n") << folder.err;
    ASSERT_TRUE(WriteWholeFile(Path("out/ソ.txt"), "edited"));
    RunResult synced = Run(mode, "sync", {"--delete", "a.rfa", "out"});
    EXPECT_EQ(synced.status, 0) << synced.err;
    EXPECT_EQ(synced.out.rfind("D " + controlShown + "\nM " + Printed(mode, so) + "\n", 0), 0u)
        << synced.out;
    RunResult listed = Run(mode, "list", {"-r", "a.rfa"});
    EXPECT_EQ(listed.out,
              Printed(mode, so) + "\n" + Printed(mode, shown) + "\n" + Printed(mode, inner) + "\n");

    Build(mode, "dup.rfa", {so, so, control, control});
    RunResult verified = Run(mode, "verify", {"dup.rfa"});
    EXPECT_EQ(verified.status, 1);
    EXPECT_EQ(verified.err,
              "rfa: dup.rfa: entry 3 \"ctl\\x1b[2J\": same name as entry 2\n"
              "rfa: dup.rfa: entry 1 \"" +
                  Printed(mode, so) + "\": same name as entry 0\n");
    RunResult sound = Run(mode, "verify", {"a.rfa"});
    EXPECT_EQ(sound.out, "a.rfa: ok, 3 entries\n") << sound.err;

    Name version{"表示 1\033]0;x\007", "\x95\x5C\x8E\xA6 1\033]0;x\007"};
    ASSERT_TRUE(ArchiveBuilder().Version(Stored(mode, version)).WriteTo(Path("v.rfa")));
    RunResult info = Run(mode, "info", {"v.rfa"});
    EXPECT_EQ(info.out.substr(0, info.out.find('\n') + 1),
              "version: " + std::string(mode.converted ? "表示" : "\x95\x5C\x8E\xA6") +
                  " 1\\033]0;x\\a\n")
        << info.err;

    // What -v prints as create packs the folder.
    RunResult created = Run(mode, "create", {"-v", "c.rfa", "-C", "out", "."});
    EXPECT_EQ(created.out,
              Printed(mode, inner) + "\n" + Printed(mode, so) + "\n" + Printed(mode, shown) + "\n")
        << created.err;
  }
}

TEST_F(RfaNamesShown, CatAndRemoveShowTheNamesTheyTake) {
  for (const Mode& mode : Modes()) {
    SCOPED_TRACE(mode.label);
    Enter(mode);
    // The names as typed, in UTF-8: the code page of the names is that of the arguments too.
    RunResult cat = Run(mode, "cat", {"-v", "a.rfa", "ソ.txt", "ctl*"});
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_EQ(cat.err, Printed(mode, so) + "\n" + controlShown + "\n");
    EXPECT_EQ(cat.out, so.utf8 + control.utf8);
    RunResult removed = Run(mode, "remove", {"-v", "a.rfa", "ctl*", "ソ.txt"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, Printed(mode, so) + "\n" + controlShown + "\n");
  }
}

}  // namespace
