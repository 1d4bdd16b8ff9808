/* Every call of the C library as a program of its own uses it: built against the installed
 * header and library (pkg-config natively, the import library of pellmor.dll for Windows).
 *
 *   c_api_test [SCRATCH_DIR]
 *
 * Makes its fixtures below SCRATCH_DIR (default: the current directory) and prints one line per
 * failed check; the exit status is the number of failures (capped). */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <pellmor/pellmor.h>

#if defined(_WIN32)
#include <direct.h>
/* The Windows call takes a path alone, so the mode given in the other branch has no counterpart
   here. */
#define MAKE_DIR(path) _mkdir(path)
#else
#include <sys/stat.h>
#include <unistd.h>
/* Callers ignore the result, so a directory that is already there is no failure. One level is made
   at a time, which is why parents are always named before their children. */
#define MAKE_DIR(path) mkdir(path, 0755)
#endif

/* Raised by CHECK, by the two message helpers and by the table loops that print their own line.
   Nothing resets it, so main returns the sum over all tests. */
static int failures = 0;

/* Evaluates the condition once and goes on after a failure, so one run can report several. Code
   that could not continue, such as a test whose archive did not open, has to return by itself. The
   do/while form makes the macro a single statement, which lets it follow an unbraced if. */
#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      ++failures;                                                                   \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
    }                                                                               \
  } while (0)

/* The message is rfa's reason text; NULL expects none in particular. */
static void CheckMessage(const char* actual, const char* expected, int line) {
  /* The text must match in full. The line comes from the caller because __LINE__ in here would
     name this function for each failure. CHECK_FAILED makes the call in its first check and reads
     error afterwards, so the code and message compared are those of that call. */
  if (expected != NULL && strcmp(actual, expected) != 0) {
    ++failures;
    fprintf(stderr, "%s:%d: message \"%s\", expected \"%s\"\n", __FILE__, line, actual, expected);
  }
}

/* The call failed with that code and message. */
#define CHECK_FAILED(result, error, expected_code, expected_message) \
  do {                                                               \
    CHECK((result) == 0);                                            \
    CHECK((error).code == (expected_code));                          \
    CheckMessage((error).message, expected_message, __LINE__);       \
  } while (0)

/* Root of every path that At builds. main fills it before the first test, and it stays unchanged
   from then on. */
static char scratch[1024];

/* Builds a path below scratch in one of eight static buffers used in turn, so several results can
   be arguments of one call and nothing has to be freed. A result survives the next seven calls;
   the eighth overwrites it, so a path kept for longer has to be copied. */
static const char* At(const char* relative) {
  static char paths[8][2048];
  static int next = 0;
  char* path = paths[next++ % 8];
  snprintf(path, sizeof paths[0], "%s/%s", scratch, relative);
  return path;
}

/* Replaces the file with exactly these bytes; binary mode keeps Windows from altering line ends.
   With size 0, fwrite returns 0 and the check still holds, which is how the empty member's source
   is made. */
static void WriteFile(const char* path, const void* data, size_t size) {
  FILE* file = fopen(path, "wb");
  CHECK(file != NULL);
  /* CHECK has counted the failure but does not leave the function, and fwrite needs an open
     stream. */
  if (file == NULL) return;
  CHECK(fwrite(data, 1, size, file) == size);
  fclose(file);
}

/* Returns (size_t)-1 when the file cannot be opened, which tells a missing file from an empty one,
   where the result is 0. At most capacity bytes are read, so a longer file also gives capacity. */
static size_t ReadFile(const char* path, char* into, size_t capacity) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return (size_t)-1;
  size_t n = fread(into, 1, capacity, file);
  fclose(file);
  return n;
}

/* --- progress and callbacks --- */
struct Progress {
  int calls;
  uint64_t done;
  uint64_t total;
  /* Has to start at 1, because OnProgress can clear it but does not set it. */
  int grows;   /* done never went back */
  int stop_at; /* the call at which to return 0; 0 never */
};

/* Records the latest report and returns nonzero to go on. With stop_at 1 the first call already
   returns 0, which the tests expect to end the operation as cancelled; with stop_at 0 the result
   is 1 each time. */
static int OnProgress(void* context, uint64_t done, uint64_t total) {
  struct Progress* p = (struct Progress*)context;
  /* The first report has nothing to be compared with. Setting calls back to 0 therefore lets one
     struct follow a second operation whose done starts again from a low value. */
  if (p->calls > 0 && done < p->done) p->grows = 0;
  ++p->calls;
  p->done = done;
  p->total = total;
  return !(p->stop_at != 0 && p->calls >= p->stop_at);
}

/* Gathers the pieces of a streamed read. The 256 KiB hold the 200000 bytes of the big fixture with
   room to spare. */
struct Collect {
  char bytes[256 * 1024];
  size_t size;
  int calls;
  int stop_at;
};

/* Appends each piece behind the earlier ones, so the result is right only if they arrive in order
   and without gaps. The call that reaches stop_at is counted, but its bytes are not kept. */
static int OnBytes(void* context, const void* data, size_t size) {
  struct Collect* c = (struct Collect*)context;
  ++c->calls;
  if (c->stop_at != 0 && c->calls >= c->stop_at) return 0;
  /* Data beyond the array stops the read instead of being written past its end, and the caller's
     check for success then fails. */
  if (c->size + size > sizeof c->bytes) return 0;
  memcpy(c->bytes + c->size, data, size);
  c->size += size;
  return 1;
}

/* Tally of one extraction. It must start zeroed; last_failure keeps the text of the latest failed
   member, each one replacing that before it. */
struct Results {
  int members;
  int failed;
  char last_failure[512];
};

/* Called with the outcome of each member, good or bad. The name is printed by its length, so this
   does not depend on a zero byte behind it. */
static void OnMember(void* context, const char* name, uint32_t name_length, int32_t code,
                     const char* message) {
  struct Results* r = (struct Results*)context;
  ++r->members;
  if (code != PELLMOR_OK) {
    ++r->failed;
    snprintf(r->last_failure, sizeof r->last_failure, "%.*s: %d %s", (int)name_length, name,
             (int)code, message);
  }
}

/* A global rather than a context, since the verify call that uses OnProblem passes NULL as
   context. It has to be cleared before that call. */
static int problems_seen = 0;
static void OnProblem(void* context, const char* message) {
  (void)context;
  (void)message;
  ++problems_seen;
}

/* Large enough to need several 64 KiB blocks: three make 196608 bytes, and the fourth carries the
   last 3392. */
static char big[200000];

/* --- the fixtures: a folder of three files, made into an archive --- */
static void MakeFolder(void) {
  /* Results are not checked here: if a directory could not be made, the files written into it fail
     their own checks. */
  MAKE_DIR(scratch);
  MAKE_DIR(At("src"));
  MAKE_DIR(At("src/sub"));
  WriteFile(At("src/a.txt"), "alpha", 5);
  /* i * 7 alone repeats every 256 bytes, so swapped blocks would look alike. The i / 251 term
     shifts the pattern: a byte 65536 places further on differs by 261 or 262 from that term, which
     is 5 or 6 modulo 256, so a block at the wrong place shows in memcmp. */
  for (size_t i = 0; i < sizeof big; ++i) big[i] = (char)(i * 7 + i / 251);
  WriteFile(At("src/sub/big.bin"), big, sizeof big);
  WriteFile(At("src/sub/empty"), "", 0);
  /* Lies beside src, not in it, so it is not packed. It serves as the file that is no archive and
     later as the source of an insert. */
  WriteFile(At("plain.txt"), "not an archive at all, just some text", 37);
}

static void TestVersion(void) {
  /* The macro comes from the header at compile time and the function from the library at run time,
     so this fails when the two do not belong together. */
  CHECK(pellmor_abi_version() == PELLMOR_ABI_VERSION);
  CHECK(strlen(pellmor_version()) > 0);
}

/* Leaves a.rfa for the tests that read, extract, compare and hash, and b.rfa for the one that
   edits, so it has to run before them. */
static void TestCreate(void) {
  pellmor_error error;
  struct Progress p = {0, 0, 0, 1, 0};
  /* Replace is 0, so a.rfa must not exist yet: the scratch directory has to be free of an earlier
     run's archives. */
  CHECK(pellmor_create(At("a.rfa"), At("src"), NULL, 0, OnProgress, &p, &error) == 1);
  CHECK(error.code == PELLMOR_OK);
  /* The total counts member bytes: 5 for a.txt, 200000 for big.bin and none for the empty file, so
     200005. */
  CHECK(p.calls >= 2 && p.grows && p.done == p.total && p.total == 5 + sizeof big);
  /* An existing file is kept unless replace is asked. */
  CHECK_FAILED(pellmor_create(At("a.rfa"), At("src"), NULL, 0, NULL, NULL, &error), error,
               PELLMOR_E_EXISTS, "file exists");
  /* The second call replaces the first one's archive. TestEdits looks for "Custom 3" in the
     header, which shows that the replacement took effect. */
  CHECK(pellmor_create(At("b.rfa"), At("src"), "Custom 2", 0, NULL, NULL, &error) == 1);
  CHECK(pellmor_create(At("b.rfa"), At("src"), "Custom 3", 1, NULL, NULL, &error) == 1);
  /* The doubled space in the version text is what gets this refused. c.rfa is used for both
     failures here and must not come into being, or the next call would meet an existing file. */
  CHECK_FAILED(pellmor_create(At("c.rfa"), At("src"), "two  spaces", 0, NULL, NULL, &error), error,
               PELLMOR_E_INVALID, NULL);
  CHECK_FAILED(pellmor_create(At("c.rfa"), At("missing"), NULL, 0, NULL, NULL, &error), error,
               PELLMOR_E_WALK, NULL);
  /* Stopped by its progress: nothing is left at the path. */
  struct Progress stop = {0, 0, 0, 1, 1};
  CHECK_FAILED(pellmor_create(At("d.rfa"), At("src"), NULL, 0, OnProgress, &stop, &error), error,
               PELLMOR_E_CANCELLED, "cancelled");
  char byte;
  /* One byte of room is enough, because -1 tells that the file could not be opened at all. */
  CHECK(ReadFile(At("d.rfa"), &byte, 1) == (size_t)-1);
}

static void TestOpenFailures(void) {
  struct {
    const char* path;
    int mode;
    int32_t code;
    int32_t file_error;
    const char* message;
  } cases[] = {
      {"missing.rfa", PELLMOR_READ, PELLMOR_E_OPEN, PELLMOR_FILE_NOT_FOUND,
       "cannot open archive: no such file or directory"},
      {"plain.txt", PELLMOR_READ, PELLMOR_E_NOT_ARCHIVE, PELLMOR_FILE_NONE, "not an archive"},
      {"a.rfa", 7, PELLMOR_E_INVALID, PELLMOR_FILE_NONE, NULL},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    pellmor_error error;
    /* Starts as a pointer that is not NULL and is not a handle, so the check below proves that a
       failed open clears it. It must not be used as an archive. */
    pellmor_archive* archive = (pellmor_archive*)&error;
    CHECK_FAILED(pellmor_open(At(cases[i].path), cases[i].mode, 0, &archive, &error), error,
                 cases[i].code, cases[i].message);
    CHECK(error.file_error == cases[i].file_error);
    CHECK(archive == NULL);
  }
  pellmor_error error;
  /* Without a place for the handle the open is refused, even though the path and mode are good. */
  CHECK_FAILED(pellmor_open(At("a.rfa"), PELLMOR_READ, 0, NULL, &error), error, PELLMOR_E_INVALID,
               NULL);
  /* NULL handles and a NULL error are taken. */
  CHECK(pellmor_count(NULL) == 0);
  CHECK(pellmor_header(NULL, NULL, NULL) == 0);
  pellmor_close(NULL);
}

/* Reads a.rfa in every way the library offers. The handle stays open to the end, because the
   sharing checks need a reader that holds the archive. */
static void TestReading(void) {
  pellmor_error error;
  pellmor_archive* archive = NULL;
  CHECK(pellmor_open(At("a.rfa"), PELLMOR_READ, 0, &archive, &error) == 1);
  /* The failed open is already counted; without a handle the remaining checks would add only
     noise. */
  if (archive == NULL) return;

  pellmor_archive_header header;
  CHECK(pellmor_header(archive, &header, &error) == 1);
  /* TestCreate gave no version text for this archive, so this is the default, 11 characters long. */
  CHECK(header.version_length == 11 && strcmp(header.version_text, "RFA Archive") == 0);
  CHECK(header.entry_count == 3 && pellmor_count(archive) == 3);

  const char* names[] = {"a.txt", "sub/big.bin", "sub/empty"};
  const uint32_t sizes[] = {5, sizeof big, 0};
  for (uint32_t i = 0; i < 3; ++i) {
    pellmor_entry entry;
    CHECK(pellmor_entry_at(archive, i, &entry, &error) == 1);
    CHECK(entry.index == i && entry.name_length == strlen(names[i]));
    CHECK(strcmp(entry.name, names[i]) == 0 && entry.size == sizes[i]);
    pellmor_entry found;
    CHECK(pellmor_find(archive, names[i], (uint32_t)strlen(names[i]), &found, &error) == 1);
    /* Looking up by name and by index must lead to the same entry, down to its offset. */
    CHECK(found.index == i && found.offset == entry.offset);
  }
  pellmor_entry entry;
  CHECK_FAILED(pellmor_entry_at(archive, 3, &entry, &error), error, PELLMOR_E_INVALID, NULL);
  /* The first four bytes of "a.txt" are not enough: a prefix of a member's name is not a match. */
  CHECK_FAILED(pellmor_find(archive, "a.tx", 4, &entry, &error), error, PELLMOR_E_NOT_FOUND,
               "no such member");
  /* A name is its bytes with their length: a longer buffer is not read past it. */
  CHECK(pellmor_find(archive, "a.txtXYZ", 5, &entry, &error) == 1 && entry.index == 0);

  char buffer[sizeof big];
  uint64_t size = 0;
  CHECK(pellmor_read(archive, "a.txt", 5, buffer, sizeof buffer, &size, &error) == 1);
  CHECK(size == 5 && memcmp(buffer, "alpha", 5) == 0);
  /* The buffer is exactly as large as the member, so a capacity equal to the size must be
     accepted. */
  CHECK(pellmor_read(archive, "sub/big.bin", 11, buffer, sizeof buffer, &size, &error) == 1);
  CHECK(size == sizeof big && memcmp(buffer, big, sizeof big) == 0);
  CHECK_FAILED(pellmor_read(archive, "sub/big.bin", 11, buffer, 10, &size, &error), error,
               PELLMOR_E_BUFFER, NULL);
  /* The refused read still tells the size needed, here 200000 against a capacity of 10, so a
     caller can allocate and try again. The next call asks for the size with no buffer at all. */
  CHECK(size == sizeof big);
  CHECK_FAILED(pellmor_read(archive, "sub/big.bin", 11, NULL, 0, &size, &error), error,
               PELLMOR_E_BUFFER, NULL);
  /* Zero bytes fit into no buffer, so this succeeds where the same arguments fail for a member
     with content. */
  CHECK(pellmor_read(archive, "sub/empty", 9, NULL, 0, &size, &error) == 1 && size == 0);

  /* Reads at an offset: within, across the end, past the end. */
  struct {
    uint64_t offset;
    uint64_t capacity;
    uint64_t expected;
  } at[] = {{0, 3, 3},
            {70000, 1000, 1000},
            {sizeof big - 10, 100, 10},
            {sizeof big, 5, 0},
            {sizeof big + 5, 5, 0}};
  for (size_t i = 0; i < sizeof at / sizeof at[0]; ++i) {
    /* No case expects 99, so a call that left the count untouched would be noticed, also where 0
       is right. */
    uint64_t got = 99;
    /* Reading at or past the end is a success with 0 bytes, not an error. At offset 199990 with
       room for 100, the 10 bytes that remain are returned. */
    CHECK(pellmor_read_at(archive, "sub/big.bin", 11, at[i].offset, buffer, at[i].capacity, &got,
                          &error) == 1);
    CHECK(got == at[i].expected);
    /* Skipped for empty results because the last case's offset lies beyond big, where not even a
       pointer may be formed. */
    if (got > 0) CHECK(memcmp(buffer, big + at[i].offset, (size_t)got) == 0);
  }

  /* Static because of its size, which would otherwise add 256 KiB to a stack that already carries
     a 200000 byte buffer. */
  static struct Collect collect;
  memset(&collect, 0, sizeof collect);
  CHECK(pellmor_read_to(archive, "sub/big.bin", 11, OnBytes, &collect, &error) == 1);
  CHECK(collect.size == sizeof big && memcmp(collect.bytes, big, sizeof big) == 0);
  CHECK(collect.calls == 4); /* blocks of 64 KiB */
  memset(&collect, 0, sizeof collect);
  /* The first block is taken and the second refused, so the read is stopped part of the way
     through. */
  collect.stop_at = 2;
  CHECK_FAILED(pellmor_read_to(archive, "sub/big.bin", 11, OnBytes, &collect, &error), error,
               PELLMOR_E_CANCELLED, "cancelled");

  /* Edits on an archive opened for reading. */
  CHECK_FAILED(pellmor_insert_buffer(archive, "x", 1, "x", 1, &error), error, PELLMOR_E_READ_ONLY,
               "archive is open for reading only");
  CHECK_FAILED(pellmor_insert_file(archive, "x", 1, At("plain.txt"), &error), error,
               PELLMOR_E_READ_ONLY, "archive is open for reading only");
  CHECK_FAILED(pellmor_remove(archive, "a.txt", 5, &error), error, PELLMOR_E_READ_ONLY,
               "archive is open for reading only");
  /* Starts at 1 to show that a refused cleanup sets the count to 0 rather than leaving it alone. */
  uint64_t reclaimed = 1;
  CHECK_FAILED(pellmor_cleanup(archive, &reclaimed, &error), error, PELLMOR_E_READ_ONLY, NULL);
  CHECK(reclaimed == 0);

  /* Readers share; an editor waits for them and gives up after its wait. */
  pellmor_archive* second = NULL;
  CHECK(pellmor_open(At("a.rfa"), PELLMOR_READ, 0, &second, &error) == 1);
  pellmor_close(second);
  /* The second reader is closed by now, so it is the first handle alone that keeps the editor out.
     The open waits 0.2 and then fails, with the file error telling why. */
  pellmor_archive* editor = NULL;
  CHECK_FAILED(pellmor_open(At("a.rfa"), PELLMOR_EDIT, 0.2, &editor, &error), error, PELLMOR_E_OPEN,
               "cannot open archive: file is in use");
  CHECK(error.file_error == PELLMOR_FILE_IN_USE && editor == NULL);

  uint32_t problems = 9;
  problems_seen = 0;
  CHECK(pellmor_verify(archive, OnProblem, NULL, &problems, &error) == 1);
  CHECK(problems == 0 && problems_seen == 0);
  pellmor_close(archive);
}

/* Extracts a.rfa into a fresh directory for each case, so that the files found afterwards can come
   from that case alone. The exception is the folder "blocked", which is prepared with an obstacle. */
static void TestExtract(void) {
  pellmor_error error;
  pellmor_archive* archive = NULL;
  CHECK(pellmor_open(At("a.rfa"), PELLMOR_READ, 0, &archive, &error) == 1);
  if (archive == NULL) return;
  char bytes[sizeof big];

  struct Progress p = {0, 0, 0, 1, 0};
  pellmor_set_progress(archive, OnProgress, &p);
  struct Results all = {0, 0, ""};
  /* No names and a count of 0 select every member. */
  CHECK(pellmor_extract(archive, At("all"), NULL, 0, 0, 0, OnMember, &all, &error) == 1);
  CHECK(all.members == 3 && all.failed == 0);
  if (all.failed) fprintf(stderr, "  %s (%s)\n", all.last_failure, error.message);
  CHECK(p.done == p.total && p.total == 5 + sizeof big && p.grows);
  CHECK(ReadFile(At("all/a.txt"), bytes, sizeof bytes) == 5 && memcmp(bytes, "alpha", 5) == 0);
  CHECK(ReadFile(At("all/sub/big.bin"), bytes, sizeof bytes) == sizeof big);
  CHECK(ReadFile(At("all/sub/empty"), bytes, sizeof bytes) == 0);
  /* The progress struct has been checked, so it is detached before the extractions below can
     change it. */
  pellmor_set_progress(archive, NULL, NULL);

  /* Names, patterns and names that take nothing: every member is told of. */
  struct {
    const char* names[2];
    uint32_t count;
    int patterns;
    const char* folder;
    int succeeds;
    int members;
    int failed;
  } cases[] = {
      {{"a.txt"}, 1, 0, "one", 1, 1, 0},
      {{"sub/*"}, 1, 1, "pattern", 1, 2, 0},
      {{"sub/*", "a.txt"}, 2, 0, "literal", 0, 2, 1},
      {{"a.txt", "nothing"}, 2, 0, "missing", 0, 2, 1},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    struct Results r = {0, 0, ""};
    int done = pellmor_extract(archive, At(cases[i].folder), cases[i].names, cases[i].count,
                               cases[i].patterns, 2, OnMember, &r, &error);
    CHECK(done == cases[i].succeeds);
    CHECK(r.members == cases[i].members && r.failed == cases[i].failed);
    if (!cases[i].succeeds) CHECK(error.code == PELLMOR_E_MEMBERS);
  }
  CHECK(ReadFile(At("pattern/sub/big.bin"), bytes, sizeof bytes) == sizeof big);
  /* The pattern covers sub/ alone, so a.txt must not have been written. */
  CHECK(ReadFile(At("pattern/a.txt"), bytes, sizeof bytes) == (size_t)-1);

  /* A member whose output cannot be made fails alone. */
  struct Results blocked = {0, 0, ""};
  MAKE_DIR(At("blocked"));
  /* With a file named sub in the way, neither sub/big.bin nor sub/empty can be made: two failures
     out of three, while a.txt still comes out. */
  WriteFile(At("blocked/sub"), "file where a folder goes", 24);
  CHECK_FAILED(pellmor_extract(archive, At("blocked"), NULL, 0, 0, 0, OnMember, &blocked, &error),
               error, PELLMOR_E_MEMBERS, NULL);
  CHECK(blocked.members == 3 && blocked.failed == 2);
  CHECK(ReadFile(At("blocked/a.txt"), bytes, sizeof bytes) == 5);

  /* A missing destination is made with its parents; one below a file fails the call before any
   * member is tried. */
  struct Results deep = {0, 0, ""};
  CHECK(pellmor_extract(archive, At("made/deeper/still"), NULL, 0, 0, 1, OnMember, &deep, &error) ==
        1);
  CHECK(ReadFile(At("made/deeper/still/a.txt"), bytes, sizeof bytes) == 5);
  struct Results under = {0, 0, ""};
  CHECK_FAILED(
      pellmor_extract(archive, At("blocked/sub/below"), NULL, 0, 0, 1, OnMember, &under, &error),
      error, PELLMOR_E_OUTPUT, NULL);
  /* No callback at all, unlike the case above where the destination itself was usable. */
  CHECK(under.members == 0);
  pellmor_close(archive);
}

/* Works on b.rfa and leaves a.rfa as the other tests expect it. The counts build on one another
   from step to step, so a step added or removed changes the ones after it. */
static void TestEdits(void) {
  pellmor_error error;
  pellmor_archive* archive = NULL;
  CHECK(pellmor_open(At("b.rfa"), PELLMOR_EDIT, 0, &archive, &error) == 1);
  if (archive == NULL) return;
  pellmor_archive_header header;
  CHECK(pellmor_header(archive, &header, &error) == 1 &&
        strcmp(header.version_text, "Custom 3") == 0);

  /* An editor holds the archive alone. */
  pellmor_archive* reader = NULL;
  CHECK_FAILED(pellmor_open(At("b.rfa"), PELLMOR_READ, 0, &reader, &error), error, PELLMOR_E_OPEN,
               "cannot open archive: file is in use");

  CHECK(pellmor_insert_buffer(archive, "new/c.txt", 9, "charlie", 7, &error) == 1);
  CHECK(pellmor_insert_file(archive, "from/plain.txt", 14, At("plain.txt"), &error) == 1);
  /* Data may be NULL when the size is 0. */
  CHECK(pellmor_insert_buffer(archive, "zero", 4, NULL, 0, &error) == 1);
  /* Three members from the folder and three inserted. */
  CHECK(pellmor_count(archive) == 6);
  char buffer[64];
  uint64_t size = 0;
  CHECK(pellmor_read(archive, "new/c.txt", 9, buffer, sizeof buffer, &size, &error) == 1);
  CHECK(size == 7 && memcmp(buffer, "charlie", 7) == 0);
  /* The same name again replaces the member. */
  CHECK(pellmor_insert_buffer(archive, "new/c.txt", 9, "delta!", 6, &error) == 1);
  CHECK(pellmor_read(archive, "new/c.txt", 9, buffer, sizeof buffer, &size, &error) == 1);
  CHECK(size == 6 && memcmp(buffer, "delta!", 6) == 0);

  /* Holds no terminating zero: the length passed along is what ends the name. This lets one buffer
     serve both sides of the limit, 251 bytes refused and 250 accepted. */
  char long_name[260];
  memset(long_name, 'n', sizeof long_name);
  struct {
    const char* name;
    uint32_t length;
    int32_t code;
    const char* message;
  } refused[] = {
      {long_name, 251, PELLMOR_E_NAME_TOO_LONG, "name longer than 250 bytes"},
      {"", 0, PELLMOR_E_INVALID, NULL},
      {"a\0b", 3, PELLMOR_E_INVALID, NULL},
  };
  for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
    CHECK_FAILED(pellmor_insert_buffer(archive, refused[i].name, refused[i].length, "x", 1, &error),
                 error, refused[i].code, refused[i].message);
  }
  CHECK(pellmor_insert_buffer(archive, long_name, 250, "x", 1, &error) == 1);
  CHECK_FAILED(pellmor_insert_file(archive, "gone", 4, At("no-such-file"), &error), error,
               PELLMOR_E_SOURCE, "cannot read source file: no such file or directory");

  CHECK(pellmor_remove(archive, long_name, 250, &error) == 1);
  CHECK_FAILED(pellmor_remove(archive, "never", 5, &error), error, PELLMOR_E_NOT_FOUND,
               "no such member");
  CHECK(pellmor_remove(archive, "sub/big.bin", 11, &error) == 1);
  /* From 6, the long name was added and removed again and sub/big.bin removed, which leaves 5. The
     refused inserts and the failed removal count for nothing. */
  CHECK(pellmor_count(archive) == 5);

  /* A progress callback that says stop: the archive stays as it was. */
  struct Progress stop = {0, 0, 0, 1, 1};
  pellmor_set_progress(archive, OnProgress, &stop);
  CHECK_FAILED(pellmor_insert_buffer(archive, "stopped", 7, big, sizeof big, &error), error,
               PELLMOR_E_CANCELLED, "cancelled");
  pellmor_entry entry;
  /* Beside the count, the name itself must be unknown, so the stopped insert left no entry. */
  CHECK(pellmor_find(archive, "stopped", 7, &entry, &error) == 0);
  CHECK(pellmor_count(archive) == 5);

  struct Progress p = {0, 0, 0, 1, 0};
  pellmor_set_progress(archive, OnProgress, &p);
  uint64_t reclaimed = 0;
  CHECK(pellmor_cleanup(archive, &reclaimed, &error) == 1);
  /* Removing sub/big.bin freed its 200000 bytes, so at least those are given back. The second
     cleanup finds nothing left to reclaim. */
  CHECK(reclaimed >= sizeof big && p.done == p.total);
  CHECK(pellmor_cleanup(archive, &reclaimed, &error) == 1 && reclaimed == 0);
  uint32_t problems = 9;
  CHECK(pellmor_verify(archive, NULL, NULL, &problems, &error) == 1 && problems == 0);
  /* Cleanup must not harm the members that stay, so one is read back after it. */
  CHECK(pellmor_read(archive, "new/c.txt", 9, buffer, sizeof buffer, &size, &error) == 1);
  CHECK(size == 6 && memcmp(buffer, "delta!", 6) == 0);
  pellmor_close(archive);

  /* What the edits left reads back in a new open. */
  CHECK(pellmor_open(At("b.rfa"), PELLMOR_READ, 0, &archive, &error) == 1);
  CHECK(pellmor_count(archive) == 5);
  CHECK(pellmor_find(archive, "zero", 4, &entry, &error) == 1 && entry.size == 0);
  pellmor_close(archive);
}

static void TestNames(void) {
  struct {
    const char* bytes;
    uint32_t length;
    int utf8;
  } cases[] = {
      {"plain", 5, 1},
      {"", 0, 1},
      {"caf\xc3\xa9", 5, 1},
      {"\xe6\x97\xa5\xe6\x9c\xac", 6, 1},
      {"\xf0\x9f\x98\x80", 4, 1},
      {"\x93\xfa\x96\x7b", 4, 0}, /* code page 932 */
      {"caf\xe9", 4, 0},          /* code page 1252 */
      {"\xc3", 1, 0},             /* cut short */
      {"\xc0\xaf", 2, 0},         /* overlong */
      {"\xed\xa0\x80", 3, 0},     /* a surrogate */
      {"\xf4\x90\x80\x80", 4, 0}, /* past U+10FFFF */
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    /* Prints the case's index instead of using CHECK, whose message would be the same for every
       row of the table. */
    if (pellmor_name_is_utf8(cases[i].bytes, cases[i].length) != cases[i].utf8) {
      ++failures;
      fprintf(stderr, "name case %u: expected %d\n", (unsigned)i, cases[i].utf8);
    }
  }
}

/* --- sync, diff, hash --- */
struct Changes {
  /* Record of one sync or diff. It must start with an empty text, since OnChange appends to it,
     and a new one is used for each call so that the lists do not run together. */
  int count;
  char text[1024]; /* "A name;M name;..." in the order told */
  int left_out;
};

static void OnChange(void* context, int32_t status, const char* name, uint32_t name_length,
                     uint32_t size, uint32_t old_size) {
  struct Changes* c = (struct Changes*)context;
  (void)size;
  (void)old_size;
  ++c->count;
  /* Writes behind what is there, limited to the room left, so a long list is cut short instead of
     overrunning the array. The status is itself the letter to print. */
  size_t used = strlen(c->text);
  snprintf(c->text + used, sizeof c->text - used, "%c %.*s;", (char)status, (int)name_length, name);
}

static void OnLeftOut(void* context, const char* name, uint32_t name_length, int32_t code,
                      const char* message) {
  (void)name;
  (void)name_length;
  (void)code;
  (void)message;
  ++((struct Changes*)context)->left_out;
}

/* Compares the whole list as one string, so the order of the changes is checked along with their
   kind and names. */
static void CheckChanges(const struct Changes* c, const char* expected, int line) {
  if (strcmp(c->text, expected) != 0) {
    ++failures;
    fprintf(stderr, "%s:%d: changes \"%s\", expected \"%s\"\n", __FILE__, line, c->text, expected);
  }
}

/* A progress callback that removes a file the first time it is called. */
static int RemoveOnce(void* context, uint64_t done, uint64_t total) {
  /* The context is the address of the caller's path pointer. Clearing that pointer after the
     removal is what makes later calls do nothing. */
  const char** path = (const char**)context;
  (void)done;
  (void)total;
  if (*path != NULL) remove(*path);
  *path = NULL;
  /* Goes on, so the operation meets the missing file by itself rather than being cancelled. */
  return 1;
}

/* The folder "mirror": a.txt with other bytes of the same size, new.txt, no sub/. */
static void MakeMirror(void) {
  MAKE_DIR(At("mirror"));
  /* The size equals that of the archived "alpha", so the change can be found only by comparing
     content, not sizes. */
  WriteFile(At("mirror/a.txt"), "ALPHA", 5);
  WriteFile(At("mirror/new.txt"), "new", 3);
}

/* Leaves sync.rfa and the folder mirror for TestDiff, whose expected lists depend on what is done
   here. Like TestEdits, it carries member counts from step to step. */
static void TestSync(void) {
  pellmor_error error;
  MakeMirror();
  CHECK(pellmor_create(At("sync.rfa"), At("src"), NULL, 0, NULL, NULL, &error) == 1);
  pellmor_archive* archive = NULL;
  CHECK(pellmor_open(At("sync.rfa"), PELLMOR_READ, 0, &archive, &error) == 1);
  if (archive == NULL) return;
  /* A dry run tells, on a handle that only reads, and writes nothing. */
  struct {
    uint32_t flags;
    const char* changes;
  } dry[] = {
      {PELLMOR_SYNC_DRY_RUN, "M a.txt;A new.txt;"},
      {PELLMOR_SYNC_DRY_RUN | PELLMOR_SYNC_DELETE, "M a.txt;A new.txt;D sub/big.bin;D sub/empty;"},
  };
  for (size_t i = 0; i < sizeof dry / sizeof dry[0]; ++i) {
    struct Changes c = {0, "", 0};
    /* Without the delete flag, members that the folder lacks are not mentioned. With it they are
       listed as D, though a dry run removes nothing, as the count of 3 afterwards confirms. */
    CHECK(pellmor_sync(archive, At("mirror"), NULL, dry[i].flags, OnChange, OnLeftOut, &c,
                       &error) == 1);
    CheckChanges(&c, dry[i].changes, __LINE__);
  }
  CHECK(pellmor_count(archive) == 3);
  /* The same handle without the dry run flag would have to write, so it is refused. */
  CHECK_FAILED(pellmor_sync(archive, At("mirror"), NULL, 0, NULL, NULL, NULL, &error), error,
               PELLMOR_E_READ_ONLY, "archive is open for reading only");
  pellmor_close(archive);

  CHECK(pellmor_open(At("sync.rfa"), PELLMOR_EDIT, 0, &archive, &error) == 1);
  if (archive == NULL) return;
  /* Refused before anything is looked at. */
  struct {
    const char* directory;
    const char* into;
    uint32_t flags;
    int32_t code;
    const char* message;
  } refused[] = {
      {"mirror", "/abs", 0, PELLMOR_E_INVALID, NULL},
      {"mirror", "mods/../up", 0, PELLMOR_E_INVALID, NULL},
      {"mirror", "mods//x", 0, PELLMOR_E_INVALID, NULL},
      {"mirror", "c:", 0, PELLMOR_E_INVALID, NULL},
      {"mirror", "a\\b", 0, PELLMOR_E_INVALID, NULL},
      {"mirror", NULL, 8, PELLMOR_E_INVALID, NULL},
      {"no-such-folder", NULL, 0, PELLMOR_E_WALK, NULL},
      {"plain.txt", NULL, 0, PELLMOR_E_WALK, NULL},
  };
  for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
    CHECK_FAILED(pellmor_sync(archive, At(refused[i].directory), refused[i].into, refused[i].flags,
                              NULL, NULL, NULL, &error),
                 error, refused[i].code, refused[i].message);
  }
  char expected[2300];
  /* The message holds the full path, which depends on where the test runs, so it is put together
     here instead of standing in the table. */
  snprintf(expected, sizeof expected, "%s: no such directory", At("no-such-folder"));
  CHECK(pellmor_sync(archive, At("no-such-folder"), NULL, 0, NULL, NULL, NULL, &error) == 0);
  CheckMessage(error.message, expected, __LINE__);
  CHECK(pellmor_count(archive) == 3);

  /* Stopped by its progress: the archive stays as it was. */
  struct Progress stop = {0, 0, 0, 1, 1};
  pellmor_set_progress(archive, OnProgress, &stop);
  /* The request would change, add and delete members, so an unchanged count shows that no deletion
     went through before the stop. */
  CHECK_FAILED(
      pellmor_sync(archive, At("mirror"), NULL, PELLMOR_SYNC_DELETE, NULL, NULL, NULL, &error),
      error, PELLMOR_E_CANCELLED, "cancelled");
  CHECK(pellmor_count(archive) == 3);

  struct Progress p = {0, 0, 0, 1, 0};
  pellmor_set_progress(archive, OnProgress, &p);
  struct Changes c = {0, "", 0};
  CHECK(pellmor_sync(archive, At("mirror"), NULL, PELLMOR_SYNC_DELETE, OnChange, OnLeftOut, &c,
                     &error) == 1);
  CheckChanges(&c, "M a.txt;A new.txt;D sub/big.bin;D sub/empty;", __LINE__);
  /* The total is the 5 bytes of a.txt and the 3 of new.txt; deleted members add nothing. The count
     then goes from 3 to 2, one added and two removed. */
  CHECK(c.left_out == 0 && p.calls >= 1 && p.done == p.total && p.total == 8);
  CHECK(pellmor_count(archive) == 2);
  char buffer[16];
  uint64_t size = 0;
  CHECK(pellmor_read(archive, "a.txt", 5, buffer, sizeof buffer, &size, &error) == 1);
  CHECK(size == 5 && memcmp(buffer, "ALPHA", 5) == 0);
  /* In step: nothing to change, and the progress still hears of the end. */
  struct Changes none = {0, "", 0};
  /* Cleared so that the check below counts the calls of this sync alone. */
  p.calls = 0;
  CHECK(pellmor_sync(archive, At("mirror"), NULL, PELLMOR_SYNC_DELETE, OnChange, NULL, &none,
                     &error) == 1);
  CHECK(none.count == 0 && p.calls == 1 && p.done == p.total);
  pellmor_set_progress(archive, NULL, NULL);
  /* Into a folder of the archive: the rest stays. */
  struct Changes into = {0, "", 0};
  /* The delete flag reaches no further than the folder named: the members at the top are not below
     mods/ and stay, giving 4. */
  CHECK(pellmor_sync(archive, At("mirror"), "mods", PELLMOR_SYNC_DELETE, OnChange, NULL, &into,
                     &error) == 1);
  CheckChanges(&into, "A mods/a.txt;A mods/new.txt;", __LINE__);
  CHECK(pellmor_count(archive) == 4);
  /* A file gone before its turn is left out with its reason; the rest goes in. The sources go in
   * in byte order of their names, and the progress hears of the bytes as the copy buffer (1 MiB)
   * fills: while big.bin's are copied, before zzz.txt is opened. */
  MAKE_DIR(At("gone"));
  FILE* large = fopen(At("gone/big.bin"), "wb");
  CHECK(large != NULL);
  /* Eight times 200000 is 1600000 bytes, more than the 1048576 of the copy buffer. It therefore
     fills while this file is being copied, and that report removes zzz.txt in time. */
  for (int i = 0; large != NULL && i < 8; ++i)
    CHECK(fwrite(big, 1, sizeof big, large) == sizeof big);
  if (large != NULL) fclose(large);
  WriteFile(At("gone/zzz.txt"), "late", 4);
  /* Points into a buffer of At, so it must be used before eight more paths are built; just one
     follows. RemoveOnce sets the variable to NULL through its address. */
  const char* doomed = At("gone/zzz.txt");
  pellmor_set_progress(archive, RemoveOnce, (void*)&doomed);
  struct Changes gone = {0, "", 0};
  CHECK_FAILED(pellmor_sync(archive, At("gone"), "gone", 0, OnChange, OnLeftOut, &gone, &error),
               error, PELLMOR_E_MEMBERS,
               "1 file left out; the first: gone/zzz.txt: cannot read source file: no such file "
               "or directory");
  CheckChanges(&gone, "A gone/big.bin;", __LINE__);
  /* The call returns 0, yet gone/big.bin was stored: 4 members have become 5. */
  CHECK(gone.left_out == 1 && pellmor_count(archive) == 5);
  pellmor_set_progress(archive, NULL, NULL);
#if !defined(_WIN32)
  /* A file that cannot be packed refuses the whole sync. */
  MAKE_DIR(At("linked"));
  WriteFile(At("linked/fine.txt"), "fine", 4);
  /* The link points to a good file beside it, so it is refused for being a link and not for
     leading nowhere. The count below shows that fine.txt was not taken either. */
  CHECK(symlink("fine.txt", At("linked/link")) == 0);
  CHECK_FAILED(pellmor_sync(archive, At("linked"), NULL, 0, NULL, NULL, NULL, &error), error,
               PELLMOR_E_WALK, NULL);
  CHECK(strstr(error.message, "link: symbolic link") != NULL);
  CHECK(pellmor_count(archive) == 5);
#endif
  /* The archive inside the folder it follows is not one of its files. */
  pellmor_close(archive);
  /* The new archive holds the three members of src and lies in the folder it is compared with. If
     it were seen as a file there, the list would include "A self.rfa". */
  CHECK(pellmor_create(At("mirror/self.rfa"), At("src"), NULL, 0, NULL, NULL, &error) == 1);
  CHECK(pellmor_open(At("mirror/self.rfa"), PELLMOR_EDIT, 0, &archive, &error) == 1);
  struct Changes self = {0, "", 0};
  CHECK(pellmor_sync(archive, At("mirror"), NULL, PELLMOR_SYNC_DRY_RUN, OnChange, NULL, &self,
                     &error) == 1);
  CheckChanges(&self, "M a.txt;A new.txt;", __LINE__);
  pellmor_close(archive);
  /* TestDiff compares the same folder and would otherwise list this file as added. */
  remove(At("mirror/self.rfa"));
}

/* Compares archives and folders in any pairing, using what TestCreate and TestSync left behind.
   The letters describe the way from a to b, so exchanging the two sides turns each A into D and
   leaves M as it is. */
static void TestDiff(void) {
  pellmor_error error;
  uint64_t changes = 99;
  struct {
    const char* a;
    const char* b;
    const char* changes;
  } cases[] = {
      {"a.rfa", "src", ""},
      {"src", "a.rfa", ""},
      {"a.rfa", "mirror", "M a.txt;A new.txt;D sub/big.bin;D sub/empty;"},
      {"mirror", "a.rfa", "M a.txt;D new.txt;A sub/big.bin;A sub/empty;"},
      {"src", "mirror", "M a.txt;A new.txt;D sub/big.bin;D sub/empty;"},
      {"a.rfa", "sync.rfa",
       "M a.txt;A gone/big.bin;A mods/a.txt;A mods/new.txt;A new.txt;D sub/big.bin;"
       "D sub/empty;"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    struct Changes c = {0, "", 0};
    /* Differences are not a failure: the call returns 1 whether or not there are changes, and
       their number comes back separately. */
    CHECK(pellmor_diff(At(cases[i].a), At(cases[i].b), OnChange, &c, &changes, &error) == 1);
    CheckChanges(&c, cases[i].changes, __LINE__);
    CHECK(changes == (uint64_t)c.count);
  }
  struct {
    const char* a;
    int32_t code;
    const char* reason;
  } failing[] = {
      {"missing.rfa", PELLMOR_E_OPEN, "cannot open archive: no such file or directory"},
      {"plain.txt", PELLMOR_E_NOT_ARCHIVE, "not an archive"},
  };
  for (size_t i = 0; i < sizeof failing / sizeof failing[0]; ++i) {
    char expected[2300];
    /* A diff takes two paths, so its message starts with the one that failed. The good side is
       given first here, which shows that the second is the one blamed. */
    snprintf(expected, sizeof expected, "%s: %s", At(failing[i].a), failing[i].reason);
    CHECK_FAILED(pellmor_diff(At("src"), At(failing[i].a), NULL, NULL, &changes, &error), error,
                 failing[i].code, expected);
  }
  CHECK_FAILED(pellmor_diff(NULL, At("src"), NULL, NULL, NULL, &error), error, PELLMOR_E_INVALID,
               NULL);
}

/* Room for four members, one more than the archive holds. A digest is 64 characters and needs one
   more byte for its zero. */
struct Digests {
  int count;
  char names[4][64];
  char sums[4][65];
};

static void OnDigest(void* context, const char* name, uint32_t name_length, const char* sha256) {
  struct Digests* d = (struct Digests*)context;
  /* Further members are still counted though not stored, so a wrong number shows in the count
     instead of running past the arrays. */
  if (d->count < 4) {
    snprintf(d->names[d->count], sizeof d->names[0], "%.*s", (int)name_length, name);
    snprintf(d->sums[d->count], sizeof d->sums[0], "%s", sha256);
  }
  ++d->count;
}

static void TestHash(void) {
  pellmor_error error;
  pellmor_archive* archive = NULL;
  CHECK(pellmor_open(At("a.rfa"), PELLMOR_READ, 0, &archive, &error) == 1);
  if (archive == NULL) return;
  struct Digests d;
  /* Zeroing makes every unfilled slot an empty string, so the comparisons below are well defined
     even if fewer digests arrive. */
  memset(&d, 0, sizeof d);
  CHECK(pellmor_hash(archive, OnDigest, &d, &error) == 1);
  CHECK(d.count == 3);
  CHECK(strcmp(d.names[0], "a.txt") == 0 && strcmp(d.names[2], "sub/empty") == 0);
  CHECK(strcmp(d.sums[0], "8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8") == 0);
  CHECK(strcmp(d.sums[2], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855") == 0);
  /* Just the length is checked for the big member, while the other two are compared in full. The
     empty member has a digest like any other. */
  CHECK(strlen(d.sums[1]) == 64);
  /* Hashing without a callback is allowed and still succeeds. */
  CHECK(pellmor_hash(archive, NULL, NULL, &error) == 1);
  pellmor_close(archive);
  CHECK_FAILED(pellmor_hash(NULL, OnDigest, &d, &error), error, PELLMOR_E_INVALID, NULL);
}

static void TestNameConversions(void) {
  struct {
    const char* code_page;
    uint32_t number; /* 0 with ok 0: refused */
    int ok;
  } pages[] = {
      {"utf-8", PELLMOR_CODE_PAGE_UTF8, 1},
      {"ansi", PELLMOR_CODE_PAGE_ANSI, 1},
      {"932", 932, 1},
      {"1252", 1252, 1},
      {"", 0, 0},
      {"cp932", 0, 0},
      {"0", 0, 0},
      {"99999", 0, 0},
      {"12345", 0, 0},
      {"-1", 0, 0},
  };
  for (size_t i = 0; i < sizeof pages / sizeof pages[0]; ++i) {
    pellmor_error error;
    /* Starts at 7, which no row expects, so a refused text must set the number to 0 and not leave
       it as it was. */
    uint32_t number = 7;
    int ok = pellmor_code_page(pages[i].code_page, &number, &error);
    if (ok != pages[i].ok || number != pages[i].number ||
        (!ok && error.code != PELLMOR_E_INVALID)) {
      ++failures;
      fprintf(stderr, "code page \"%s\": %d %u\n", pages[i].code_page, ok, (unsigned)number);
    }
  }
  struct {
    int to_utf8;
    uint32_t code_page;
    const char* in;
    const char* out; /* NULL: refused with the message */
    const char* message;
  } cases[] = {
      {1, 932, "\x93\xfa\x96\x7b/\x83\x5c", "\xe6\x97\xa5\xe6\x9c\xac/\xe3\x82\xbd", NULL},
      {1, 1252, "caf\xe9", "caf\xc3\xa9", NULL},
      {1, 932, "caf\x81", NULL, "not a name in code page 932"},
      {1, PELLMOR_CODE_PAGE_UTF8, "caf\xe9", NULL, "not a name in code page 65001"},
      {1, PELLMOR_CODE_PAGE_UTF8, "caf\xc3\xa9", "caf\xc3\xa9", NULL},
      {1, PELLMOR_CODE_PAGE_ANSI, "plain", "plain", NULL},
      {1, 932, "", "", NULL},
      {0, 932, "\xe6\x97\xa5\xe6\x9c\xac/\xe3\x82\xbd", "\x93\xfa\x96\x7b/\x83\x5c", NULL},
      {0, 1252, "caf\xc3\xa9", "caf\xe9", NULL},
      {0, 1252, "\xe6\x97\xa5", NULL, "cannot be stored in code page 1252"},
      /* O with a macron: no best-fit O */
      {0, 1252, "\xc5\x8csaka", NULL, "cannot be stored in code page 1252"},
      {0, 1252, "caf\xe9", NULL, NULL}, /* no UTF-8 to begin with */
      {0, PELLMOR_CODE_PAGE_UTF8, "\xed\xa0\x80", NULL, "cannot be stored in code page 65001"},
      {0, 12345, "a", NULL, NULL},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    pellmor_error error;
    char out[64];
    uint32_t length = 99;
    uint32_t n = (uint32_t)strlen(cases[i].in);
    /* The first column picks the direction, so one table covers both. The length passed leaves out
       the terminating zero. */
    int ok = cases[i].to_utf8 ? pellmor_name_to_utf8(cases[i].code_page, cases[i].in, n, out,
                                                     sizeof out, &length, &error)
                              : pellmor_name_from_utf8(cases[i].code_page, cases[i].in, n, out,
                                                       sizeof out, &length, &error);
    /* A conversion that should work must return the right length and text. One that should be
       refused passes on any error when its message is NULL; otherwise both the code and the exact
       message count. */
    int right =
        cases[i].out != NULL
            ? ok && length == strlen(cases[i].out) && strcmp(out, cases[i].out) == 0
            : !ok && (cases[i].message == NULL || (error.code == PELLMOR_E_NOT_IN_CODE_PAGE &&
                                                   strcmp(error.message, cases[i].message) == 0));
    if (!right) {
      ++failures;
      fprintf(stderr, "name conversion case %u: %d \"%s\"\n", (unsigned)i, ok,
              ok ? out : error.message);
    }
  }
  /* A buffer too small tells the length; the result's zero needs its byte. */
  pellmor_error error;
  char out[8];
  uint32_t length = 0;
  CHECK_FAILED(pellmor_name_to_utf8(1252, "caf\xe9", 4, NULL, 0, &length, &error), error,
               PELLMOR_E_BUFFER, NULL);
  /* The accented letter is one byte in code page 1252 and two in UTF-8, so four bytes become five.
     The length leaves out the zero: a capacity of 5 is still too small and 6 is the least that
     works. */
  CHECK(length == 5);
  CHECK_FAILED(pellmor_name_to_utf8(1252, "caf\xe9", 4, out, 5, &length, &error), error,
               PELLMOR_E_BUFFER, NULL);
  CHECK(pellmor_name_to_utf8(1252, "caf\xe9", 4, out, 6, &length, &error) == 1 && length == 5);
  /* NULL with a length above 0 is refused instead of being read. */
  CHECK_FAILED(pellmor_name_from_utf8(1252, NULL, 3, out, sizeof out, &length, &error), error,
               PELLMOR_E_INVALID, NULL);
  CHECK_FAILED(pellmor_name_to_utf8(12345, "a", 1, out, sizeof out, &length, &error), error,
               PELLMOR_E_INVALID, "unknown code page");
#if !defined(_WIN32)
  /* Linux has no ANSI code page: its names are the file system's UTF-8. */
  CHECK_FAILED(
      pellmor_name_to_utf8(PELLMOR_CODE_PAGE_ANSI, "caf\xe9", 4, out, sizeof out, &length, &error),
      error, PELLMOR_E_NOT_IN_CODE_PAGE, "not a name in code page 65001");
#endif
}

int main(int argc, char** argv) {
  /* Everything is written below a directory of its own, inside the one given as argument or else
     the current one. */
  snprintf(scratch, sizeof scratch, "%s/c_api_scratch", argc > 1 ? argv[1] : ".");
  /* The order matters from here on: the folder is packed by TestCreate, its archives are used by
     the tests after it, and TestDiff needs the results of TestSync. */
  MakeFolder();
  TestVersion();
  TestCreate();
  TestOpenFailures();
  TestReading();
  TestExtract();
  TestEdits();
  TestNames();
  TestSync();
  TestDiff();
  TestHash();
  TestNameConversions();
  if (failures == 0) printf("c_api_test: every check passed\n");
  /* POSIX systems hand on just the low 8 bits of an exit status, so 256 failures would look like
     success without the cap. */
  return failures > 100 ? 100 : failures;
}
