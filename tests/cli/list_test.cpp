// rfa list as a user runs it: a folder's direct content, every entry below a folder (-r), the
// long form (-l), JSON, and what happens when the index cannot be read to its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/rfa_runner.h"
#include "support/archive_builder.h"
#include "support/scratch.h"

namespace {

using Args = std::vector<std::string>;

// Each case runs in a scratch directory that holds the case's archive as a.rfa.
RunResult RunOn(const ArchiveBuilder& archive, const Args& args) {
  // The scratch directory lives only for this call, so nothing is left for the next case, and the
  // relative name a.rfa in the arguments finds this case's own archive.
  Scratch scratch;
  // EXPECT rather than ASSERT: a fatal assertion returns without a value, which GoogleTest allows
  // only in functions that return void.
  EXPECT_TRUE(archive.WriteTo(scratch.Path("a.rfa")));
  return RunRfa(args, scratch.Dir());
}

// The index order is deliberately not sorted: top.txt lies between two members of a/b. The content
// lengths (1536, 1, 1, 2, 1) also fix the offsets spelled out in the JSON cases below, so a change
// of order or length here changes those.
ArchiveBuilder Folder() {
  return ArchiveBuilder()
      .Member("a/x.txt", std::string(1536, 'x'))
      .Member("a/b/y", "y")
      .Member("top.txt", "t")
      .Member("a/b/z", "zz")
      .Member("a/c/w", "w");
}

// A listing that must succeed. There is no field for a status or an error text because RunCases
// expects 0 and an empty error output.
struct ListCase {
  const char* label;
  ArchiveBuilder archive;
  Args args;
  const char* out;
};

// Compares the whole output, so a missing, extra or misplaced row fails. The checks are not fatal:
// after a mismatch the remaining cases still run, and the trace names the one that failed.
void RunCases(const std::vector<ListCase>& cases) {
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult result = RunOn(c.archive, c.args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
}

// Without -r: what the desktop program's file list shows for the folder. Sub-folders come
// first, then files, each in ascending order ignoring letter case; a sub-folder whose name is
// already a row (ignoring case, files included) is not shown again.
TEST(RfaList, ShowsTheFoldersDirectContent) {
  // Whether a folder is already shown is decided in index order, before sorting: a/d followed by
  // a/D/e gives only "d", while a/d/e followed by a/d gives "d/" and "d". Files are never dropped,
  // so x, X and x give three rows. Unlike the sorting, the match of the requested folder respects
  // case: "data" takes in neither Data/z nor database/y.
  RunCases({
      {"Folder", Folder(), {"list", "a.rfa", "a/"}, "b/\nc/\nx.txt\n"},
      {"SlashAdded", Folder(), {"list", "a.rfa", "a"}, "b/\nc/\nx.txt\n"},
      {"TopLevel", Folder(), {"list", "a.rfa"}, "a/\ntop.txt\n"},
      {"SubFolder", Folder(), {"list", "a.rfa", "a/b"}, "y\nz\n"},
      {"Empty", ArchiveBuilder(), {"list", "a.rfa"}, ""},
      {"OrderIgnoresCase",
       ArchiveBuilder()
           .Member("gamma", "")
           .Member("Beta0", "")
           .Member("beta", "")
           .Member("Alpha", "")
           .Member("\xe9t\xe9", "")
           .Member("zeta/1", "")
           .Member("Yak/1", ""),
       {"list", "a.rfa"},
       "Yak/\nzeta/\nAlpha\nbeta\nBeta0\ngamma\n\xe9t\xe9\n"},
      {"EqualNamesKeepIndexOrder",
       ArchiveBuilder().Member("x", "").Member("X", "").Member("x", ""),
       {"list", "a.rfa"},
       "x\nX\nx\n"},
      {"FolderCaseVariantsShownOnce",
       ArchiveBuilder().Member("a/B/1", "").Member("a/b/2", "").Member("a/b/3", ""),
       {"list", "a.rfa", "a"},
       "B/\n"},
      {"FileBeforeFolderHidesIt",
       ArchiveBuilder().Member("a/d", "").Member("a/D/e", ""),
       {"list", "a.rfa", "a"},
       "d\n"},
      {"FolderBeforeFileShowsBoth",
       ArchiveBuilder().Member("a/d/e", "").Member("a/d", ""),
       {"list", "a.rfa", "a"},
       "d/\nd\n"},
      {"EmptyFileName",
       ArchiveBuilder().Member("a/", "").Member("a/k", ""),
       {"list", "a.rfa", "a"},
       "\nk\n"},
      {"EmptyFolderName",
       ArchiveBuilder().Member("a//x", "").Member("a/k", ""),
       {"list", "a.rfa", "a"},
       "/\nk\n"},
      {"EmptyFileHidesEmptyFolder",
       ArchiveBuilder().Member("a/", "").Member("a//x", ""),
       {"list", "a.rfa", "a"},
       "\n"},
      {"PrefixIsByteForByte",
       ArchiveBuilder().Member("data/x", "").Member("database/y", "").Member("Data/z", ""),
       {"list", "a.rfa", "data"},
       "x\n"},
  });
}

// The first column is ten characters wide and aligned to the right, then come two spaces and the
// name. The word "folder" stands where a file has its size.
TEST(RfaList, LongFormAddsSizesInBytes) {
  RunCases({
      {"Folder",
       Folder(),
       {"list", "-l", "a.rfa", "a"},
       "    folder  b/\n    folder  c/\n      1536  x.txt\n"},
      {"LongName", Folder(), {"list", "--long", "a.rfa"}, "    folder  a/\n         1  top.txt\n"},
      {"LargestSize",
       ArchiveBuilder().Entry([] {
         // Only the name and the size are set, so the case needs no content of 4 GiB.
         BuiltEntry e;
         e.name = "huge";
         // The largest 32-bit value, 4294967295, has ten digits and fills the size column exactly;
         // read as a signed number it would come out as -1.
         e.storedSize = 0xFFFFFFFFu;
         return e;
       }()),
       {"list", "-l", "a.rfa"},
       "4294967295  huge\n"},
  });
}

// Recursive output is neither sorted nor freed of duplicates: d/x, d/y, d/x come out as stored. In
// the last case "-r" follows "--" and so names a folder; the row is "x" and not "-r/x", which
// shows that the listing was not recursive.
TEST(RfaList, RecursiveGivesFullNamesInIndexOrder) {
  const char* all = "a/x.txt\na/b/y\ntop.txt\na/b/z\na/c/w\n";
  RunCases({
      {"Everything", Folder(), {"list", "-r", "a.rfa"}, all},
      {"LongOption", Folder(), {"list", "--recursive", "a.rfa"}, all},
      {"OptionAfterOperands", Folder(), {"list", "a.rfa", "-r"}, all},
      {"Alias", Folder(), {"l", "-r", "a.rfa"}, all},
      {"BelowFolder", Folder(), {"list", "-r", "a.rfa", "a/b"}, "a/b/y\na/b/z\n"},
      {"Clustered",
       Folder(),
       {"list", "-rl", "a.rfa", "a/b"},
       "         1  a/b/y\n         2  a/b/z\n"},
      {"Separate",
       Folder(),
       {"list", "a.rfa", "a/c", "--long", "--recursive"},
       "         1  a/c/w\n"},
      {"Duplicates",
       ArchiveBuilder().Member("d/x", "1").Member("d/y", "2").Member("d/x", "3"),
       {"list", "-r", "a.rfa"},
       "d/x\nd/y\nd/x\n"},
      {"DashDashEndsOptions",
       ArchiveBuilder().Member("-r/x", "").Member("k", ""),
       {"list", "a.rfa", "--", "-r"},
       "x\n"},
  });
}

TEST(RfaList, AnArchiveNamedLikeAnOption) {
  Scratch scratch;
  ASSERT_TRUE(Folder().WriteTo(scratch.Path("-a.rfa")));
  // The -r has to stand before "--", since what follows is taken as operands. Both effects show in
  // the output: the archive is found, and the name is the full a/c/w where a plain listing would
  // give "w".
  RunResult result = RunRfa({"list", "-r", "--", "-a.rfa", "a/c"}, scratch.Dir());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "a/c/w\n");
}

struct JsonName {
  const char* label;
  std::string bytes;
  const char* json;  // the name as the JSON output must spell it
  const char* hex;   // its exact bytes, given for a name that is no UTF-8 ("name_hex")
};

// Names are byte strings: well-formed UTF-8 goes out as it is, every other byte as \u00XX of
// the same value, and JSON's own specials are escaped. A name that is no UTF-8 also carries its
// bytes in hex, so that "caf\xe9" and the UTF-8 "café" never read back as one name.
TEST(RfaList, JsonEscapesNamesAndKeepsEveryField) {
  const JsonName names[] = {
      {"Plain", "a/b.txt", "\"a/b.txt\"", nullptr},
      {"Quote", "say \"hi\"", "\"say \\\"hi\\\"\"", nullptr},
      {"Backslash", "dir\\file", "\"dir\\\\file\"", nullptr},
      {"Controls", "t\tn\nr\rb\bf\f", "\"t\\tn\\nr\\rb\\bf\\f\"", nullptr},
      {"OtherControls", "\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\"", nullptr},
      {"ZeroByteInside", std::string("a\0b", 3), "\"a\\u0000b\"", nullptr},
      {"Utf8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"", nullptr},
      {"Latin1", "caf\xe9", "\"caf\\u00e9\"", "636166e9"},
      {"LoneContinuation", "\x80z", "\"\\u0080z\"", "807a"},
      {"Overlong", "\xc0\xaf", "\"\\u00c0\\u00af\"", "c0af"},
      {"Truncated", "\xe2\x82", "\"\\u00e2\\u0082\"", "e282"},
      {"Surrogate", "\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\"", "eda080"},
      {"AboveUnicode", "\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\"", "f4908080"},
      {"InvalidLead", "\xff\xfe", "\"\\u00ff\\u00fe\"", "fffe"},
      {"Empty", "", "\"\"", nullptr},
  };
  ArchiveBuilder archive;
  std::string expected = "[\n";
  uint32_t offset = archive.DataEnd();
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    archive.Member(names[i].bytes, "12", 0xFFFFFFFFu, 1, 2, static_cast<uint32_t>(i));
    std::string hex = names[i].hex != nullptr
                          ? std::string(", \"name_hex\": \"") + names[i].hex + "\""
                          : std::string();
    expected += "  {\"name\": " + std::string(names[i].json) + hex + ", \"size\": 2, \"second\": " +
                "4294967295, \"offset\": " + std::to_string(offset) + ", \"extra\": [1, 2, " +
                std::to_string(i) + "]}" + (i + 1 < sizeof names / sizeof names[0] ? "," : "") +
                "\n";
    offset += 2;
  }
  expected += "]\n";
  RunResult result = RunOn(archive, {"list", "--json", "a.rfa"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected);
}

// The data begins at 18, so a/b/y is at 18 + 1536 = 1554. The unlisted top.txt takes byte 1555,
// which puts a/b/z at 1556 and a/c/w at 1558. JSON output covers sub-folders even without -r, and
// an empty listing is "[]" on one line.
TEST(RfaList, JsonListsEveryEntryBelowTheFolder) {
  RunCases({
      {"BelowFolder",
       Folder(),
       {"list", "--json", "a.rfa", "a/b"},
       "[\n"
       "  {\"name\": \"a/b/y\", \"size\": 1, \"second\": 1, \"offset\": 1554, \"extra\": [0, 0, "
       "0]},\n"
       "  {\"name\": \"a/b/z\", \"size\": 2, \"second\": 2, \"offset\": 1556, \"extra\": [0, 0, "
       "0]}\n"
       "]\n"},
      {"RecursiveAndLongChangeNothing",
       Folder(),
       {"list", "-rl", "--json", "a.rfa", "a/c"},
       "[\n"
       "  {\"name\": \"a/c/w\", \"size\": 1, \"second\": 1, \"offset\": 1558, \"extra\": [0, 0, "
       "0]}\n"
       "]\n"},
      {"NoEntries", ArchiveBuilder(), {"list", "--json", "a.rfa"}, "[]\n"},
  });
}

// An index that cannot be read to its end: what was read is printed, then the reason, and the
// status says the listing is incomplete.
TEST(RfaList, StopsAtAnUnreadableEntryWithStatusOne) {
  // A name of 257 bytes is what makes the entry unreadable to rfa.
  BuiltEntry tooLong;
  tooLong.name = std::string(257, 'n');
  // Entries are numbered from 0, so the bad one is entry 2. The readable a/three behind it must
  // not appear in the output, since reading stops there.
  ArchiveBuilder damaged = ArchiveBuilder()
                               .Member("a/one", "1")
                               .Member("a/sub/two", "2")
                               .Entry(tooLong)
                               .Member("a/three", "3");
  struct Case {
    const char* label;
    ArchiveBuilder archive;
    Args args;
    const char* out;
    const char* err;
  };
  // A listing cut short keeps its form: folder rows are still sorted ("sub/" before "one") and the
  // JSON array is still closed. The entry number counts the whole index, not just the rows of the
  // requested folder. In the last case the count promises 3 entries but only entry 0 exists, so
  // entry 1 is the one reported.
  const Case cases[] = {
      {"Recursive",
       damaged,
       {"list", "-r", "a.rfa"},
       "a/one\na/sub/two\n",
       "rfa: a.rfa: index unreadable at entry 2\n"},
      {"Folder",
       damaged,
       {"list", "a.rfa", "a"},
       "sub/\none\n",
       "rfa: a.rfa: index unreadable at entry 2\n"},
      {"Json",
       damaged,
       {"list", "--json", "a.rfa", "a/sub"},
       "[\n  {\"name\": \"a/sub/two\", \"size\": 1, \"second\": 1, \"offset\": 19, \"extra\": [0, "
       "0, 0]}\n]\n",
       "rfa: a.rfa: index unreadable at entry 2\n"},
      {"FirstEntry",
       ArchiveBuilder().Entry(tooLong),
       {"list", "a.rfa"},
       "",
       "rfa: a.rfa: index unreadable at entry 0\n"},
      {"CountAboveEntries",
       ArchiveBuilder().Member("x", "1").Count(3),
       {"list", "-r", "a.rfa"},
       "x\n",
       "rfa: a.rfa: index unreadable at entry 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult result = RunOn(c.archive, c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(RfaList, FailuresAndUsageErrors) {
  struct Case {
    const char* label;
    Args args;
    int status;
    const char* errBeginning;
  };
  const Case cases[] = {
      {"NoSuchFile", {"list", "none.rfa"}, 1, "rfa: none.rfa: cannot open archive: no such file"},
      {"NotAnArchive", {"list", "text.txt"}, 1, "rfa: text.txt: not an archive\n"},
      {"TooManyEntries", {"list", "big.rfa"}, 1, "rfa: big.rfa: too many entries\n"},
      {"NoSuchFolder", {"list", "a.rfa", "nothing"}, 1, "rfa: a.rfa: no such folder: nothing/\n"},
      {"AFileIsNoFolder",
       {"list", "-r", "a.rfa", "top.txt"},
       1,
       "rfa: a.rfa: no such folder: top.txt/\n"},
      {"NoArchive", {"list"}, 2, "rfa: list needs an archive\n"},
      {"OnlyOptions", {"list", "-r", "-l"}, 2, "rfa: list needs an archive\n"},
      // Several NAMEs are names or folders each, as patterns are; these name nothing.
      {"SeveralNamesOfNothing",
       {"list", "a.rfa", "nope", "none/"},
       1,
       "rfa: nope: no such member\nrfa: none/: no such folder\n"},
      {"UnknownOption", {"list", "-x", "a.rfa"}, 2, "rfa: unknown option '-x'\n"},
      {"UnknownInCluster", {"list", "-rz", "a.rfa"}, 2, "rfa: unknown option '-rz'\n"},
      {"ValueOnAFlag", {"list", "--json=yes", "a.rfa"}, 2, "rfa: unknown option '--json=yes'\n"},
  };
  Scratch scratch;
  ASSERT_TRUE(Folder().WriteTo(scratch.Path("a.rfa")));
  ASSERT_TRUE(WriteWholeFile(scratch.Path("text.txt"), "just some text without a separator"));
  ASSERT_TRUE(ArchiveBuilder().Count(65536).WriteTo(scratch.Path("big.rfa")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult result = RunRfa(c.args, scratch.Dir());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind(c.errBeginning, 0), 0u) << result.err;
    if (c.status == 2) {
      EXPECT_NE(result.err.find("usage: rfa list"), std::string::npos);
    }
  }
}

// With --names the JSON name is the decoded text; a name that is no text in the code page
// carries its bytes as well.
TEST(RfaList, JsonNamesInACodePage) {
  const ArchiveBuilder archive =
      ArchiveBuilder().Member("\x83\x5C.txt", "s").Member("\x85\x40", "u");
  RunResult result = RunOn(archive, {"list", "--json", "--names", "932", "a.rfa"});
  EXPECT_NE(result.out.find("{\"name\": \"ソ.txt\", \"size\": 1"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("{\"name\": \"\\u0085@\", \"name_hex\": \"8540\", \"size\": 1"),
            std::string::npos)
      << result.out;
}

// Names reach a terminal escaped: a control byte in a member name is shown as GNU tar shows it,
// in the listing and in the line that refuses it, so no name can clear the screen or forge a line.
TEST(RfaTerminalSafety, ControlBytesInNamesAreEscaped) {
  const ArchiveBuilder archive =
      ArchiveBuilder().Member("evil\033[2J.txt", "e").Member("two\nlines", "t").Member("ok", "o");
  RunResult listed = RunOn(archive, {"list", "-r", "a.rfa"});
  EXPECT_EQ(listed.out, "evil\\033[2J.txt\ntwo\\nlines\nok\n");
  RunResult missing = RunOn(archive, {"list", "a.rfa", "no\tfolder"});
  EXPECT_EQ(missing.err, "rfa: a.rfa: no such folder: no\\tfolder/\n");
  // A refusal names the member escaped as well.
  RunResult extracted = RunOn(archive, {"extract", "a.rfa", "-C", "."});
  EXPECT_NE(extracted.err.find("rfa: evil\\033[2J.txt: unsafe member name\n"), std::string::npos)
      << extracted.err;
  EXPECT_NE(extracted.err.find("rfa: two\\nlines: unsafe member name\n"), std::string::npos);
}

}  // namespace
