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

}  // namespace
