// rfa's commands and options, in the order in which the help and the manual show them.
#include "cli/option_table.h"

#include <cstdlib>
#include <cstring>

#include "cli/commands.h"
#include "cli/console_text.h"
#include "pellmor/name_pattern.h"

// The texts of --exclude name the bound.
static_assert(kMaxPatternLength == 4096, "the option texts say 4096 bytes");

// FindCommandEntry scans these rows from the top and stops at the first hit on a name or an alias,
// so both columns together must hold no word twice: a second row with alias "c" would never be
// reached through it. The names are also the words that the options' command lists are matched
// against, and those that the manual's template may name. A command renamed here has to be renamed
// there too, or its options no longer belong to it and the manual does not build.
const CommandEntry kCommandTable[] = {
    {"info", nullptr, "ARCHIVE", "header fields and entry count", CommandInfo},
    {"list", "l", "ARCHIVE [FOLDER | PATTERN...]", "a folder's content, or every entry (-r)",
     CommandList},
    {"extract", "x", "ARCHIVE [NAME...]", "members (NAME) or folders (NAME/) into DIR",
     CommandExtract},
    {"cat", nullptr, "ARCHIVE NAME...", "members' bytes to standard output", CommandCat},
    {"create", "c", "ARCHIVE PATH...", "a new archive from files and directories", CommandCreate},
    {"insert", "a", "ARCHIVE PATH...", "add or replace members (-r: directories)", CommandInsert},
    {"remove", "d", "ARCHIVE NAME...", "drop members (NAME/: folders) from the index",
     CommandRemove},
    {"sync", nullptr, "ARCHIVE DIR", "make a folder's members equal to DIR's files", CommandSync},
    {"diff", nullptr, "A B [NAME...]", "what differs between archives or folders (exit 1)",
     CommandDiff},
    {"hash", nullptr, "ARCHIVE [NAME...]", "members' SHA-256 as sha256sum prints them",
     CommandHash},
    {"cleanup", nullptr, "ARCHIVE", "compact the archive in place", CommandCleanup},
    {"verify", "t", "ARCHIVE", "check that the archive is safe to edit", CommandVerify},
    {"help", nullptr, "[COMMAND]", "this text, or one command's usage", nullptr},
};
// The header declares the array without a size, so other files cannot apply sizeof to it and need
// this count to walk the rows.
const size_t kCommandCount = sizeof kCommandTable / sizeof kCommandTable[0];

// One option may fill several rows, as --directory does for extract, for create and insert, and
// for sync. The command lists of such rows must not overlap, so that a command meets one meaning
// only. A value test comes with the phrase that says what the value must be; both are nullptr when
// any value goes. The short name '0' of --null is the character, not the plain 0 that means no
// short name.
const OptionEntry kOptionTable[] = {
    {'r', "recursive", nullptr, "list", "every entry below the folder, by its full name",
     "Lists every entry below the folder, at any depth, by its full name, in index order.", nullptr,
     nullptr, false, true},
    {'r', "recursive", nullptr, "insert", "directories with every file below them",
     "Inserts a directory PATH with every file below it, named as `create` names them; without "
     "it a directory is refused.",
     nullptr, nullptr, false, true},
    {'l', "long", nullptr, "list", "each line starts with the member's size",
     "Starts each line with the member's size in bytes, right-aligned in 10 columns; a "
     "sub-folder shows `folder` there.",
     nullptr, nullptr, false, true},
    {0, "json", nullptr, "list", "every entry below the folder as JSON, with all its fields",
     "Prints every entry below the folder, in index order, as a JSON array of objects with the "
     "keys `name`, `size`, `second`, `offset` and `extra`. Bytes of a name that are not "
     "well-formed UTF-8 are written as `\\u00XX`, and such a name also carries its exact bytes "
     "in hex as `name_hex`; with --names, `name` is the text the name decodes to.",
     nullptr, nullptr, false, true},
    {'C', "directory", "DIR", "extract", "extract into DIR instead of the current directory",
     "Extracts into DIR instead of the current directory.", nullptr, nullptr, false, true},
    {'C', "directory", "DIR", "create insert", "read the PATHs relative to DIR",
     "Reads the PATHs relative to DIR; ARCHIVE stays relative to the current directory.", nullptr,
     nullptr, false, true},
    {'C', "directory", "DIR", "sync", "read the DIR operand relative to DIR",
     "Reads the DIR operand relative to this DIR; ARCHIVE stays relative to the current "
     "directory.",
     nullptr, nullptr, false, true},
    {0, "into", "FOLDER", "sync", "sync the members below FOLDER (default: the top level)",
     "Makes the members below FOLDER, a folder inside the archive, equal to DIR's files; a "
     "missing trailing `/` is added. Without it, the whole archive follows DIR.",
     nullptr, nullptr, false, true},
    {0, "delete", nullptr, "sync", "remove members that have no file in DIR",
     "Removes the members below FOLDER that have no file in DIR (every entry of such a name); "
     "without it they stay.",
     nullptr, nullptr, false, true},
    {'n', "dry-run", nullptr, "sync", "print what would change; write nothing",
     "Prints what the sync would do, in the same lines, and writes nothing: the archive's bytes "
     "stay as they are.",
     nullptr, nullptr, false, true},
    {'q', "quiet", nullptr, "diff sync", "print nothing; the exit status tells",
     "Prints no change lines; `diff` still exits 1 when the sides differ.", nullptr, nullptr, false,
     true},
    {0, "json", nullptr, "diff", "one JSON object per difference",
     "Prints one JSON object per line for each difference, with the keys `status` (`added`, "
     "`removed` or `modified`), `name` (and `name_hex` as `list --json` has it), `size` (B's "
     "side) and `old_size` (A's side), each size where the member exists.",
     nullptr, nullptr, false, true},
    {0, "json", nullptr, "hash", "one JSON object per member",
     "Prints one JSON object per line for each member, with the keys `name` and `sha256`, and "
     "`name_hex` as `list --json` has it.",
     nullptr, nullptr, false, true},
    {'c', "check", "SUMS", "hash", "check the members against the sums in SUMS",
     "Reads SUMS (`-`: standard input), lines as `rfa hash` and `sha256sum` write them, and "
     "prints `NAME: OK`, `NAME: FAILED` or `NAME: missing` for each; exits 1 unless every one "
     "is OK.",
     nullptr, nullptr, false, true},
    {0, "flat", nullptr, "extract", "write each member under its last level",
     "Writes each member named by NAME into DIR under its own last level (`maps/a.map` as "
     "`a.map`), and a folder NAME/ with what lies below it under the folder's last level "
     "(`data/sub/` as `sub/`), as the front end's items are extracted. Without it every member "
     "goes to its full path below DIR, as tar writes it. Patterns and the whole archive always "
     "keep full paths.",
     nullptr, nullptr, false, true},
    {'k', "keep-old-files", nullptr, "extract", "keep files that exist; their members fail",
     "Keeps files that already exist; each such member is reported as failed.", nullptr, nullptr,
     false, true},
    {'j', "jobs", "N", "extract", "write with N threads (default: one per core)",
     "Writes the files with N threads (1 to 1024, at most 64 used; default: one for each core). "
     "Every output and every refusal is decided first, in index order, and the directories are "
     "made before the threads begin; files that exist already are replaced afterwards, one after "
     "the other. The files, their bytes, the failures reported (in index order) and the exit "
     "status are those of `-j 1`, which writes everything in one thread.",
     "a number of threads from 1 to 1024", IsJobs, false, true},
    {0, "version-text", "TEXT", "create", "the new archive's version text",
     "The version text of the new archive's header: 1 to 126 bytes, no two adjacent spaces and "
     "no space at the end. Without it or --like, the text is `RFA Archive`.",
     nullptr, nullptr, false, true},
    {0, "like", "ARCHIVE", "create", "version text and extra word from ARCHIVE",
     "Takes the version text and the header's extra word from an existing archive, which is "
     "only read; it excludes --version-text.",
     nullptr, nullptr, false, true},
    {'L', "dereference", nullptr, "create", "follow symbolic links",
     "Follows symbolic links instead of refusing them; a link that leads back up the tree is "
     "refused as a loop.",
     nullptr, nullptr, false, true},
    {0, "force", nullptr, "create", "replace an existing ARCHIVE",
     "Replaces an existing ARCHIVE, unless another process holds it open.", nullptr, nullptr, false,
     true},
    {0, "into", "FOLDER", "insert", "insert under FOLDER inside the archive",
     "Inserts under FOLDER, a folder inside the archive; a missing trailing `/` is added.", nullptr,
     nullptr, false, true},
    {0, "names", "CODEPAGE", "*", "member names are text in CODEPAGE (utf-8, ansi, 932, 1252, ...)",
     "Member names are text in CODEPAGE: `utf-8`, `ansi` or a Windows code page number (`932`, "
     "`936`, `949`, `950`, `1250` to `1258`, `437`, `850`, ...). They are converted as whole "
     "characters to the file system's names and back (on Windows through UTF-16, on Linux "
     "between CODEPAGE and UTF-8), and every command prints them in UTF-8 (`list`, the "
     "messages, -v, and what `diff`, `sync`, `hash`, `verify` and `info` print). A member name "
     "that is no text in "
     "CODEPAGE is refused as `not a name in code page N` and the others go on; a file name that "
     "CODEPAGE cannot hold is refused the same way, and an argument with `cannot be stored in "
     "code page N (--names)`; no character is ever replaced by a look-alike. Without it names "
     "are in the ANSI code page on Windows and the bytes as they are on Linux (as is `ansi` "
     "there).",
     "a code page: utf-8, ansi or a number", IsCodePage, false, true},
    {0, "no-wildcards", nullptr, "list extract cat remove diff hash", "take every NAME literally",
     "Takes every NAME literally, as a member or folder name, even when it holds `*`, `?` or "
     "`[`.",
     nullptr, nullptr, false, true},
    {0, "exclude", "PATTERN", "create insert extract list remove sync diff hash",
     "leave out the names that PATTERN matches (repeatable)",
     "Leaves out every member name that PATTERN matches, and everything below a folder it "
     "matches. A PATTERN without `/` is tried on each level of a name, as tar's --exclude does: "
     "`--exclude '*.bak'` leaves out `maps/c.bak`, and `--exclude build` every name with a level "
     "`build`. A PATTERN with `/` is matched against the whole name, and against each folder the "
     "name lies in: `--exclude 'sounds/**'` and `--exclude sounds/` leave out what is below "
     "`sounds/`. For `create` and `insert` the names are the member names the files would get; "
     "a directory left out is not read; for `sync` a member left out is neither compared nor "
     "removed. It may be given any number of times; a name that any "
     "PATTERN matches is left out.",
     "a pattern of at most 4096 bytes", IsPatternText, false, true},
    {'T', "files-from", "FILE", "create insert extract list cat remove diff hash",
     "read more NAMEs or PATHs from FILE (- for standard input)",
     "Reads further operands, one a line, from FILE, or from standard input when FILE is `-`, "
     "after those on the command line; empty lines are skipped and a carriage return at the end "
     "of a line is dropped. The ARCHIVE itself is named on the command line. Scripts can so "
     "hand over any number of names without reaching the limit of a command line.",
     nullptr, nullptr, false, true},
    {'0', "null", nullptr, "create insert extract list cat remove diff hash",
     "the names that -T reads end with a zero byte",
     "The names that -T reads end with a zero byte instead of a line end, as `find -print0` "
     "writes them; every other byte, line ends included, is part of a name.",
     nullptr, nullptr, false, true},
    {'v', "verbose", nullptr, "create insert remove extract",
     "print each member's name as it is done",
     "Prints the name of each member as it is written, inserted, removed or extracted, one a "
     "line, on standard output.",
     nullptr, nullptr, false, true},
    {'v', "verbose", nullptr, "cat", "print each member's name on standard error",
     "Prints the name of each member on standard error before its bytes, which go to standard "
     "output.",
     nullptr, nullptr, false, true},
    {'v', "verbose", nullptr, "hash diff sync", "print each name on standard error",
     "Prints on standard error, one a line, the name of each member as it is hashed (`hash`), "
     "or each name that the comparison looked at, on either side, in byte order (`diff`, "
     "`sync`); standard output keeps only the sums or the changes.",
     nullptr, nullptr, false, true},
    {'w', "wait", "SECONDS", "info list extract cat insert remove cleanup verify sync diff hash",
     "wait up to SECONDS for an archive that another program holds",
     "When another program holds the archive (an edit, or readers while this command would "
     "edit), tries again until it gets the archive or SECONDS (whole or decimal, up to a day) "
     "have passed, and only then fails with `file is in use`. Without it, the command fails at "
     "once. Any number of readers (`info`, `list`, `cat`, `verify`, `extract`) may hold an "
     "archive at once; an edit (`insert`, `remove`, `cleanup`) holds it alone. An edit that waits "
     "goes before the readers who come after it: they wait behind it, or fail without -w, so "
     "that readers who come and go cannot keep it out.",
     "a number of seconds", IsSeconds, false, true},
    {0, "progress", nullptr, "*", "a progress line on standard error always, or never",
     "Shows a progress line on standard error wherever it goes (--progress), or never "
     "(--no-progress). By default it appears only when standard error is a terminal and the "
     "work is large (8 MiB or more) or has run for half a second. Every command takes them; "
     "those that copy no data (`info`, `list`, `cat`, `remove`, `verify`) never show the line.",
     nullptr, nullptr, true, true},
    {'h', "help", nullptr, "* rfa", "print the usage and exit",
     "Prints the usage and exits with status 0; after a command, that command's usage and "
     "options.",
     nullptr, nullptr, false, false},
    {0, "version", nullptr, "rfa", "print the version and exit", "Prints the version and exits.",
     nullptr, nullptr, false, false},
};
// Taken from the array itself, so a row added or dropped above needs no second edit.
const size_t kOptionCount = sizeof kOptionTable / sizeof kOptionTable[0];

// Compares whole words and their case: "x" and "extract" give the same row, while "ext" and
// "Extract" give none. The result points into the static table, so it stays valid for the whole
// run and nobody frees it. Whoever goes on to OptionTakenBy should pass the row's name, not the
// word that was typed, because the option lists hold no aliases.
const CommandEntry* FindCommandEntry(const char* name) {
  // By reference, since the address of the row is handed out: a copy made for the loop would be
  // gone after the return.
  for (const CommandEntry& command : kCommandTable) {
    // The test for nullptr has to stand before the second strcmp, which must not be given a null
    // pointer; rows such as info and cat have no alias.
    if (std::strcmp(name, command.name) == 0 ||
        (command.alias != nullptr && std::strcmp(name, command.alias) == 0)) {
      return &command;
    }
  }
  // The help row is found like the others although its run is nullptr, so a caller that wants to
  // run the command must test that as well, as main does.
  return nullptr;
}

// Walks the list in place, word by word, without copying it. The command is compared as it stands:
// "extract" is found in "create insert extract", its alias "x" is not.
bool OptionTakenBy(const OptionEntry& option, const char* command) {
  size_t length = std::strlen(command);
  // The loop has no step of its own: the body moves p past the word and the spaces after it, so p
  // is at the start of a word or at the end of the text on each turn.
  for (const char* p = option.commands; *p != '\0';) {
    const char* end = std::strchr(p, ' ');
    // The last word has no space behind it, so strchr finds none and the word runs to the end of
    // the text.
    size_t wordLength = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    // The star counts only as a word by itself and does not cover "rfa". That is why --help lists
    // "* rfa" to be taken both before and after a command, while --progress, with "*" alone,
    // belongs to the commands only.
    bool every = wordLength == 1 && *p == '*' && std::strcmp(command, "rfa") != 0;
    // The lengths must agree as well as the bytes: strncmp over the command's length alone would
    // let "in" match the word "insert", 2 bytes against 6.
    if (every || (wordLength == length && std::strncmp(p, command, length) == 0)) return true;
    p += wordLength;
    while (*p == ' ') ++p;
  }
  return false;
}

// Reads the digits by hand instead of with strtod, which would also take signs, leading spaces,
// exponents and hex, and whose decimal point depends on the locale. Both bounds are included. On
// failure `value` keeps what the caller had in it.
bool ReadNumber(const char* text, bool fraction, double low, double high, double& value) {
  double number = 0;
  // Counts digits on both sides of the point, so ".5" is a number although nothing stands before
  // the point.
  size_t digits = 0;
  const char* p = text;
  // Past `high` the digits can only keep it there: the sum stops growing, and never overflows.
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
    // With a high of 1024, "99999" goes 9, 99, 999, 9999 and then stays there, which is already
    // enough for the range test below to refuse it. The loop still runs over the remaining digits,
    // so that the end test sees what follows them.
    if (number <= high) number = number * 10 + (*p - '0');
  }
  // Without `fraction` the point is left unread, and the test for the end of the text then refuses
  // it: "2.5" is no number of jobs.
  if (fraction && *p == '.') {
    double scale = 1;
    // Marks where the fraction starts, since `digits` already counts the whole part and could not
    // tell "5." from "5.0".
    const char* first = ++p;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
      // The scale shrinks before it is used, so the first digit counts tenths: "2.25" is 2 + 2 *
      // 0.1 + 5 * 0.01.
      scale /= 10;
      number += (*p - '0') * scale;
    }
    if (p == first) return false;  // "5." and "." are no numbers
  }
  // An empty text fails for want of digits, and "12x" or "1e3" because p stops before the end. The
  // range is tested only now because a fraction can still carry the number over the bound: 86400
  // passes as seconds, 86400.5 does not.
  if (digits == 0 || *p != '\0' || number < low || number > high) return false;
  value = number;
  return true;
}

// A day is 24 * 60 * 60 = 86400 seconds. Zero is accepted, and so is ".5".
bool ReadSeconds(const char* text, double& seconds) {
  return ReadNumber(text, true, 0, 86400, seconds);
}

// Has the form that the option table's valueIsValid asks for and drops the number. As it goes
// through ReadSeconds, the check while parsing and a later reading of the same text cannot
// disagree.
bool IsSeconds(const char* value) {
  double seconds = 0;
  return ReadSeconds(value, seconds);
}

// Whole numbers only, so even "1.0" is refused, and "0" falls below the lower bound. The limit of
// 64 threads that the option's text mentions is not applied here: "200" gives 200. On failure
// `jobs` is left as it was.
bool ReadJobs(const char* text, unsigned& jobs) {
  double number = 0;
  if (!ReadNumber(text, false, 1, 1024, number)) return false;
  // The cast loses nothing: without a fraction the number is whole, and from 1 to 1024 a double
  // holds it exactly.
  jobs = static_cast<unsigned>(number);
  return true;
}

// The table's test for --jobs, made from ReadJobs for the same reason as IsSeconds from
// ReadSeconds.
bool IsJobs(const char* value) {
  unsigned jobs = 0;
  return ReadJobs(value, jobs);
}

// Counts bytes, not characters, so a pattern with multi-byte letters reaches the bound sooner. A
// pattern of exactly 4096 bytes passes, and so does an empty one; the pattern's syntax is not
// looked at here.
bool IsPatternText(const char* value) { return std::strlen(value) <= kMaxPatternLength; }
