/* Pellmor's C library: reads and edits RFA archives from any program that can call C.
 *
 * The ABI's rules:
 * - Handles are opaque (pellmor_archive); every type across the boundary is a C type of
 *   explicit size, and the structures below only ever grow at their end within one ABI version.
 *   pellmor_abi_version() returns PELLMOR_ABI_VERSION of the library that was loaded; a program
 *   built against another major version must not use it.
 * - Nothing is thrown across the boundary and no C++ object passes it. Every call that can fail
 *   returns 1 for success and 0 for failure and, when `error` is not NULL, fills it with a code
 *   (PELLMOR_E_...) and a message that is rfa's reason text.
 * - Names are bytes with their length, never assumed to be text: archives made on Windows hold
 *   names in a code page. pellmor_name_is_utf8() tells whether a name is UTF-8.
 * - Memory: the library allocates nothing that the caller frees, except the handle, which
 *   pellmor_close() releases. Buffers are the caller's.
 * - Threads: a handle belongs to one thread at a time; calls on different handles may run at
 *   the same time on different threads. pellmor_cancel() is the one call that may be made on a
 *   handle from another thread while a call on it runs. The calls that take no handle
 *   (pellmor_create, pellmor_diff, the name conversions) may run on any thread at any time.
 *   Callbacks run on the calling thread, during the call, and must not use the handle they were
 *   given for.
 */
#ifndef PELLMOR_PELLMOR_H
#define PELLMOR_PELLMOR_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(PELLMOR_BUILDING_LIBRARY)
#define PELLMOR_API __declspec(dllexport)
#else
#define PELLMOR_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define PELLMOR_API __attribute__((visibility("default")))
#else
#define PELLMOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define PELLMOR_ABI_VERSION 1

/* Error codes. Values are fixed for the ABI version; new ones are added at the end. */
enum {
  PELLMOR_OK = 0,
  PELLMOR_E_NO_ARCHIVE = 1,    /* no archive is open */
  PELLMOR_E_OPEN = 2,          /* the archive cannot be opened (file_error says why) */
  PELLMOR_E_NOT_ARCHIVE = 3,   /* the file holds no archive header */
  PELLMOR_E_TOO_MANY = 4,      /* an entry count above 65535 */
  PELLMOR_E_COUNT = 5,         /* the entry count cannot be read */
  PELLMOR_E_INDEX = 6,         /* an entry of the index cannot be read */
  PELLMOR_E_NOT_FOUND = 7,     /* no member of that name */
  PELLMOR_E_OUTPUT = 8,        /* an output file or folder cannot be created */
  PELLMOR_E_OUTPUT_WRITE = 9,  /* writing an output file failed */
  PELLMOR_E_UNSAFE_NAME = 10,  /* a member name would leave the destination */
  PELLMOR_E_DEVICE_NAME = 11,  /* a member name holds a Windows device name */
  PELLMOR_E_NAME_ALTERED = 12, /* a member name that Windows would change */
  PELLMOR_E_COLLISION = 13,    /* two members of one extraction share an output */
  PELLMOR_E_PATH_TOO_LONG = 14,
  PELLMOR_E_SOURCE = 15,         /* the file to insert cannot be read */
  PELLMOR_E_SOURCE_CHANGED = 16, /* the file to insert changed while it was read */
  PELLMOR_E_READ = 17,           /* reading the archive failed */
  PELLMOR_E_WRITE = 18,          /* writing the archive failed */
  PELLMOR_E_NAME_TOO_LONG = 19,  /* a name of more than 250 bytes */
  PELLMOR_E_INDEX_FULL = 20,     /* an insert would pass 65535 entries */
  PELLMOR_E_NO_MEMORY = 21,
  PELLMOR_E_DAMAGED = 22,      /* blocks overlap or lie outside the data area */
  PELLMOR_E_INCONSISTENT = 23, /* a failed edit could not leave a matching index */
  PELLMOR_E_NO_ROOM = 24,      /* the disk lacks room for the edit and its protection */
  PELLMOR_E_NO_ROOM_BELOW_LIMIT = 25,
  PELLMOR_E_READ_ONLY = 26,        /* an edit on an archive opened for reading */
  PELLMOR_E_CHANGED = 27,          /* another program changed the archive */
  PELLMOR_E_CANCELLED = 28,        /* the progress callback or pellmor_cancel stopped the work */
  PELLMOR_E_NOT_DURABLE = 29,      /* the edit was made, but the disk did not confirm it */
  PELLMOR_E_NOT_IN_CODE_PAGE = 30, /* a name that is no text in its code page, or that the
                                      code page it goes to cannot hold */
  PELLMOR_E_OTHER = 99,
  PELLMOR_E_INVALID = 100, /* a NULL or otherwise unusable argument */
  PELLMOR_E_BUFFER = 101,  /* the caller's buffer is too small; `size` says what is needed */
  PELLMOR_E_MEMBERS = 102, /* some members of an extraction failed; each was reported */
  PELLMOR_E_EXISTS = 103,  /* create: a file is at the path and replace was not asked */
  PELLMOR_E_WALK = 104     /* create, sync, diff: a folder's walk found problems, or there is no
                              such folder; the message lists them */
};

/* Why a file operation failed, where the code says a file was involved. */
enum {
  PELLMOR_FILE_NONE = 0,
  PELLMOR_FILE_NOT_FOUND = 1,
  PELLMOR_FILE_ACCESS_DENIED = 2,
  PELLMOR_FILE_READ_ONLY = 3,
  PELLMOR_FILE_IS_DIRECTORY = 4,
  PELLMOR_FILE_IN_USE = 5, /* another program holds the file */
  PELLMOR_FILE_DISK_FULL = 6,
  PELLMOR_FILE_TOO_LARGE = 7,
  PELLMOR_FILE_IS_LINK = 8,
  PELLMOR_FILE_EXISTS = 9,
  PELLMOR_FILE_LINK_LOOP = 10,
  PELLMOR_FILE_NOT_REGULAR = 11,
  PELLMOR_FILE_NOT_IN_CODE_PAGE = 12,
  PELLMOR_FILE_OTHER = 13
};

typedef struct pellmor_error {
  int32_t code;       /* PELLMOR_OK or PELLMOR_E_... */
  int32_t file_error; /* PELLMOR_FILE_... */
  char message[1024]; /* rfa's reason text, zero-terminated (cut to fit) */
} pellmor_error;

/* The limits of the layout. */
#define PELLMOR_MAX_ENTRIES 65535u
#define PELLMOR_MAX_READ_NAME 256u
#define PELLMOR_MAX_WRITE_NAME 250u
#define PELLMOR_MAX_VERSION_TEXT 126u

typedef struct pellmor_archive_header {
  uint32_t version_length;
  char version_text[128]; /* version_length bytes, then zero */
  uint32_t index_offset;
  uint32_t header_extra;
  uint32_t entry_count;
  uint32_t header_size; /* where the data area begins */
} pellmor_archive_header;

typedef struct pellmor_entry {
  uint32_t index; /* place in index order, from 0 */
  uint32_t name_length;
  char name[PELLMOR_MAX_READ_NAME + 1]; /* name_length bytes, then zero */
  uint32_t size;                        /* stored size in bytes */
  uint32_t offset;                      /* where the data lies in the archive file */
  uint32_t second_size;
  uint32_t extra[3];
} pellmor_entry;

typedef struct pellmor_archive pellmor_archive;

/* Open modes. */
#define PELLMOR_READ 0 /* shared with other readers; every edit fails with READ_ONLY */
#define PELLMOR_EDIT 1 /* alone, for edits: no other program may read or edit it meanwhile */

/* The progress of extract, insert, cleanup, sync and create: `done` of `total` bytes. Called as the
 * work goes on and once more at its end with done == total. Return 0 to stop the work, which
 * then fails with PELLMOR_E_CANCELLED; an edit stopped this way leaves the archive as it was
 * (or, for cleanup, at the last step it finished), as after any failed edit. */
typedef int (*pellmor_progress_fn)(void* context, uint64_t done, uint64_t total);

/* Receives a member's bytes in order; return 0 to stop the read (which then fails with
 * PELLMOR_E_CANCELLED). */
typedef int (*pellmor_write_fn)(void* context, const void* data, size_t size);

/* The result of one member of an extraction: code PELLMOR_OK or the reason it failed. */
typedef void (*pellmor_member_fn)(void* context, const char* name, uint32_t name_length,
                                  int32_t code, const char* message);

/* One problem of pellmor_verify: `message` as rfa verify prints it. */
typedef void (*pellmor_problem_fn)(void* context, const char* message);

PELLMOR_API uint32_t pellmor_abi_version(void);
/* The release, as rfa --version gives it ("1.0.0"). */
PELLMOR_API const char* pellmor_version(void);

/* Opens the archive at path (bytes of the platform's paths: UTF-8 on Linux, the ANSI code page
 * on Windows). While another program holds it, tries again for up to wait_seconds. */
PELLMOR_API int pellmor_open(const char* path, int mode, double wait_seconds,
                             pellmor_archive** archive, pellmor_error* error);
/* Closes the archive and releases the handle; NULL is ignored. */
PELLMOR_API void pellmor_close(pellmor_archive* archive);

PELLMOR_API int pellmor_header(pellmor_archive* archive, pellmor_archive_header* header,
                               pellmor_error* error);
/* Entries in the index; 0 also for NULL. */
PELLMOR_API uint32_t pellmor_count(pellmor_archive* archive);
PELLMOR_API int pellmor_entry_at(pellmor_archive* archive, uint32_t index, pellmor_entry* entry,
                                 pellmor_error* error);
/* The first entry of that name, byte for byte; PELLMOR_E_NOT_FOUND when there is none. */
PELLMOR_API int pellmor_find(pellmor_archive* archive, const char* name, uint32_t name_length,
                             pellmor_entry* entry, pellmor_error* error);

/* Copies `capacity` bytes at most of the member from `offset` into buffer; `got` receives the
 * number copied (fewer only at the member's end). */
PELLMOR_API int pellmor_read_at(pellmor_archive* archive, const char* name, uint32_t name_length,
                                uint64_t offset, void* buffer, uint64_t capacity, uint64_t* got,
                                pellmor_error* error);
/* The whole member into buffer; with a buffer too small, fails with PELLMOR_E_BUFFER and sets
 * `size` to the member's size (buffer may then be NULL with capacity 0). */
PELLMOR_API int pellmor_read(pellmor_archive* archive, const char* name, uint32_t name_length,
                             void* buffer, uint64_t capacity, uint64_t* size, pellmor_error* error);
/* The whole member through `write`, in blocks of at most 64 KiB. */
PELLMOR_API int pellmor_read_to(pellmor_archive* archive, const char* name, uint32_t name_length,
                                pellmor_write_fn write, void* context, pellmor_error* error);

/* The progress callback of the handle's later calls; NULL removes it. */
PELLMOR_API void pellmor_set_progress(pellmor_archive* archive, pellmor_progress_fn progress,
                                      void* context);
/* Stops the call that runs on the handle, from another thread, as a progress callback that
 * returns 0 would. */
PELLMOR_API void pellmor_cancel(pellmor_archive* archive);

/* Extraction into the folder `destination`. names == NULL (count 0): every member at its full
 * path. Otherwise each of the `count` names (zero-terminated) is a member's name, or with
 * `patterns` a pattern as rfa extract takes it ("*" and "?" within a level, "**" across
 * levels). `jobs` is the most threads to use, 0 for the library's choice. A member that fails
 * does not stop the others; `result` (may be NULL) hears of every member. Fails with
 * PELLMOR_E_MEMBERS when any failed, and with PELLMOR_E_NOT_FOUND when a name or pattern took
 * no member. A missing destination is made with its parents; one that cannot be made fails the
 * call before any member is tried. */
PELLMOR_API int pellmor_extract(pellmor_archive* archive, const char* destination,
                                const char* const* names, uint32_t count, int patterns,
                                uint32_t jobs, pellmor_member_fn result, void* context,
                                pellmor_error* error);

/* Edits: each crash-safe (interrupted at any point, the archive reads wholly as before or
 * wholly as after it). Names are at most 250 bytes. */
PELLMOR_API int pellmor_insert_file(pellmor_archive* archive, const char* name,
                                    uint32_t name_length, const char* source_path,
                                    pellmor_error* error);
PELLMOR_API int pellmor_insert_buffer(pellmor_archive* archive, const char* name,
                                      uint32_t name_length, const void* data, uint64_t size,
                                      pellmor_error* error);
PELLMOR_API int pellmor_remove(pellmor_archive* archive, const char* name, uint32_t name_length,
                               pellmor_error* error);
/* `reclaimed` (may be NULL) receives the bytes by which the file became shorter. */
PELLMOR_API int pellmor_cleanup(pellmor_archive* archive, uint64_t* reclaimed,
                                pellmor_error* error);
/* The check of the layout: `problem` (may be NULL) hears of each; `problems` their number.
 * Succeeds when the check could be made, whatever it found. */
PELLMOR_API int pellmor_verify(pellmor_archive* archive, pellmor_problem_fn problem, void* context,
                               uint32_t* problems, pellmor_error* error);

/* A new archive at path holding every file below folder, named by their paths below it.
 * version_text NULL gives "RFA Archive". An existing file is replaced only with `replace`. */
PELLMOR_API int pellmor_create(const char* path, const char* folder, const char* version_text,
                               int replace, pellmor_progress_fn progress, void* context,
                               pellmor_error* error);

/* --- sync, diff and hash, as rfa sync, rfa diff and rfa hash --- */

/* One name that differs, in byte order of the names: status 'A' (PELLMOR_ADDED: only on the
 * new side; for a sync, a file that went in), 'M' (PELLMOR_MODIFIED: bytes differ; a member
 * replaced by its file) or 'D' (PELLMOR_DELETED: only on the old side; a member removed).
 * `size` is the name's size on the new side (A, M), `old_size` on the old side (M, D); 0 where
 * the side has no such name. An archive's side is the first entry of each name, its name read up
 * to its first zero byte. */
#define PELLMOR_ADDED 'A'
#define PELLMOR_MODIFIED 'M'
#define PELLMOR_DELETED 'D'
typedef void (*pellmor_change_fn)(void* context, int32_t status, const char* name,
                                  uint32_t name_length, uint32_t size, uint32_t old_size);

/* Flags of pellmor_sync. */
#define PELLMOR_SYNC_DELETE 1u /* members below the folder without a file are removed */
#define PELLMOR_SYNC_DRY_RUN                                        \
  2u /* tells what would change and writes nothing (a handle opened \
        for reading will do) */

/* The members below `into` (a folder inside the archive, NULL or "" for the top; a missing "/"
 * at its end is added; one with a leading "/" or a level that packing refuses, such as "..",
 * fails with PELLMOR_E_INVALID) made equal to the files below `directory` in one crash-safe edit: a
 * file without a member goes in, a file whose bytes differ replaces its member, an equal one costs
 * no write. `change` (may be NULL) hears of what changed. A file that was to go in and could not
 * (gone, unreadable, changed while read) is told to `left_out` (may be NULL) with its reason,
 * the others go in, and the call then fails with PELLMOR_E_MEMBERS. Files that cannot be packed
 * at all fail the call with PELLMOR_E_WALK before anything is written. The handle's progress
 * callback hears of the bytes written, and can stop the edit as for insert. */
PELLMOR_API int pellmor_sync(pellmor_archive* archive, const char* directory, const char* into,
                             uint32_t flags, pellmor_change_fn change, pellmor_member_fn left_out,
                             void* context, pellmor_error* error);

/* What differs between `a` (the old side) and `b` (the new side), each the path of an archive
 * (opened for reading, shared) or of a folder (its files as pellmor_create would pack them; an
 * archive of the other operand inside it is left out). `change` (may be NULL) hears of each
 * difference, `changes` (may be NULL) receives their number: 0 when both hold the same. The
 * messages of a failure begin with the path or the name they are about. */
PELLMOR_API int pellmor_diff(const char* a, const char* b, pellmor_change_fn change, void* context,
                             uint64_t* changes, pellmor_error* error);

/* The SHA-256 of a member: `sha256` is 64 lowercase hex digits, zero-terminated. */
typedef void (*pellmor_hash_fn)(void* context, const char* name, uint32_t name_length,
                                const char* sha256);
/* The SHA-256 of every member's bytes, in index order; a name that stands twice is hashed at its
 * first entry, the one lookups take (its name read up to its first zero byte). A member whose
 * bytes cannot be read does not stop the others; the call then fails with PELLMOR_E_MEMBERS
 * naming the first. */
PELLMOR_API int pellmor_hash(pellmor_archive* archive, pellmor_hash_fn digest, void* context,
                             pellmor_error* error);

/* --- names in a code page --- */

/* Whether the bytes are UTF-8 text (names of archives made on Linux are; names from Windows
 * may be in a code page instead). */
PELLMOR_API int pellmor_name_is_utf8(const char* name, uint32_t name_length);

/* Code pages as rfa's --names takes them: "utf-8" (PELLMOR_CODE_PAGE_UTF8), "ansi"
 * (PELLMOR_CODE_PAGE_ANSI: on Windows the system's ANSI code page; elsewhere names are the bytes
 * of the file system's UTF-8) or a Windows code page number ("932", "1252"). */
#define PELLMOR_CODE_PAGE_ANSI 0u
#define PELLMOR_CODE_PAGE_UTF8 65001u
/* The number of the code page that `text` names; PELLMOR_E_INVALID when it names none that the
 * system can convert. */
PELLMOR_API int pellmor_code_page(const char* text, uint32_t* code_page, pellmor_error* error);
/* A member name in `code_page` as UTF-8, and UTF-8 text as a name in `code_page`: whole
 * characters, never one replaced by a look-alike. `length` receives the length of the result;
 * `buffer` gets it and a terminating zero, so needs length + 1 bytes (with too few the call
 * fails with PELLMOR_E_BUFFER and `length` says what the result needs; buffer may then be NULL
 * with capacity 0). A name that is no text in the code page, or text that it cannot hold, fails
 * with PELLMOR_E_NOT_IN_CODE_PAGE ("not a name in code page 932", "cannot be stored in code page
 * 1252"). */
PELLMOR_API int pellmor_name_to_utf8(uint32_t code_page, const char* name, uint32_t name_length,
                                     char* buffer, uint32_t capacity, uint32_t* length,
                                     pellmor_error* error);
PELLMOR_API int pellmor_name_from_utf8(uint32_t code_page, const char* text, uint32_t text_length,
                                       char* buffer, uint32_t capacity, uint32_t* length,
                                       pellmor_error* error);

#ifdef __cplusplus
}
#endif

#endif
