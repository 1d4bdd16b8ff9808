/* Linked into the Linux rfa (x86-64, glibc): the binary that the .deb and the tarball carry is
 * built on a current Debian but must start on glibc 2.31 and later (Debian 11, Ubuntu 20.04).
 *
 * A program linked against a newer glibc asks for the newest version of each symbol that it calls.
 * For the few calls below the newest version appeared after 2.31; the linker is told
 * (-Wl,--wrap=NAME, the list in cmake/packaging.cmake) to send every reference to NAME, from rfa's
 * own objects, the static C++ run-time and the start-up file alike, to __wrap_NAME here, which
 * calls the version that 2.31 already exports. Newer glibc keeps those versions for old binaries,
 * so the same code runs on both. When a new call brings in a symbol above 2.31 (the package test
 * lists them), it gets a wrapper here and a place in that list. The shared library libpellmor.so.1
 * is linked the same way (cmake/library.cmake). */
#include <pthread.h>
#include <stddef.h>
#include <sys/stat.h>

/* NAME_old is NAME at VERSION: each definition below calls it instead of NAME's newest version. */
#define PELLMOR_OLD_VERSION(name, version) __asm__(".symver " #name "_old, " #name "@" version)

/* The shared library (libpellmor.so.1) is started by the program that loads it: it takes the
 * wrappers of the calls below, not the start-up's. */
#if !defined(PELLMOR_SHARED_LIBRARY)
/* --- start-up ---
 * Since 2.34 the start-up file passes no constructor function and the C library runs the
 * program's constructors itself; before 2.34, the C library ran only the function it was given.
 * Handing it one that runs them keeps both kinds of C library doing the same: 2.34 and later call
 * a function they are given instead of their own loop. */
typedef int (*pellmor_main_function)(int, char **, char **);
typedef void (*pellmor_constructor)(int, char **, char **);

extern void _init(void);
extern pellmor_constructor __init_array_start[] __attribute__((visibility("hidden")));
extern pellmor_constructor __init_array_end[] __attribute__((visibility("hidden")));

int __libc_start_main_old(pellmor_main_function main, int argc, char **argv,
                          void (*init)(int, char **, char **), void (*fini)(void),
                          void (*rtld_fini)(void), void *stack_end);
PELLMOR_OLD_VERSION(__libc_start_main, "GLIBC_2.2.5");

/* As the start-up code of glibc 2.31 ran them: the .init section first, then the init array in
 * order (the preinit array is the dynamic loader's). */
static void pellmor_run_constructors(int argc, char **argv, char **envp) {
  _init();
  size_t count = (size_t)(__init_array_end - __init_array_start);
  for (size_t i = 0; i < count; ++i) __init_array_start[i](argc, argv, envp);
}

int __wrap___libc_start_main(pellmor_main_function main, int argc, char **argv,
                             void (*init)(int, char **, char **), void (*fini)(void),
                             void (*rtld_fini)(void), void *stack_end) {
  return __libc_start_main_old(main, argc, argv, init ? init : pellmor_run_constructors, fini,
                               rtld_fini, stack_end);
}
#endif

/* --- threads ---
 * Before 2.34 these live in libpthread.so.0, which rfa therefore names as needed (an empty
 * library on later systems). */
int pthread_create_old(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                       void *argument);
PELLMOR_OLD_VERSION(pthread_create, "GLIBC_2.2.5");
int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                          void *(*start)(void *), void *argument) {
  return pthread_create_old(thread, attributes, start, argument);
}

int pthread_join_old(pthread_t thread, void **result);
PELLMOR_OLD_VERSION(pthread_join, "GLIBC_2.2.5");
int __wrap_pthread_join(pthread_t thread, void **result) {
  return pthread_join_old(thread, result);
}

/* The C++ run-time linked into the shared library keeps its thread-specific data, its
 * once-only starts and detached threads through these. */
int pthread_once_old(pthread_once_t *once, void (*start)(void));
PELLMOR_OLD_VERSION(pthread_once, "GLIBC_2.2.5");
int __wrap_pthread_once(pthread_once_t *once, void (*start)(void)) {
  return pthread_once_old(once, start);
}

int pthread_detach_old(pthread_t thread);
PELLMOR_OLD_VERSION(pthread_detach, "GLIBC_2.2.5");
int __wrap_pthread_detach(pthread_t thread) { return pthread_detach_old(thread); }

int pthread_key_create_old(pthread_key_t *key, void (*destructor)(void *));
PELLMOR_OLD_VERSION(pthread_key_create, "GLIBC_2.2.5");
int __wrap_pthread_key_create(pthread_key_t *key, void (*destructor)(void *)) {
  return pthread_key_create_old(key, destructor);
}
/* The run-time asks whether threads are there by this name's address; they always are. */
int __wrap___pthread_key_create(pthread_key_t *key, void (*destructor)(void *)) {
  return pthread_key_create_old(key, destructor);
}

int pthread_key_delete_old(pthread_key_t key);
PELLMOR_OLD_VERSION(pthread_key_delete, "GLIBC_2.2.5");
int __wrap_pthread_key_delete(pthread_key_t key) { return pthread_key_delete_old(key); }

void *pthread_getspecific_old(pthread_key_t key);
PELLMOR_OLD_VERSION(pthread_getspecific, "GLIBC_2.2.5");
void *__wrap_pthread_getspecific(pthread_key_t key) { return pthread_getspecific_old(key); }

int pthread_setspecific_old(pthread_key_t key, const void *value);
PELLMOR_OLD_VERSION(pthread_setspecific, "GLIBC_2.2.5");
int __wrap_pthread_setspecific(pthread_key_t key, const void *value) {
  return pthread_setspecific_old(key, value);
}

/* The C++ run-time skips its atomic reference counts while this flag, set by glibc 2.32 and later,
 * says the process has one thread. Older systems have no such flag: here it always says "maybe
 * several", which is correct everywhere and costs only the atomic operations. */
char __wrap___libc_single_threaded = 0;

/* --- file status ---
 * Before 2.33, fstat and fstatat were small functions linked into each program that called
 * __fxstat and __fxstatat with the version of struct stat (1 on x86-64), which are still exported.
 */
enum { PELLMOR_STAT_VERSION = 1 };

int __fxstat_old(int version, int descriptor, struct stat *status);
PELLMOR_OLD_VERSION(__fxstat, "GLIBC_2.2.5");
int __wrap_fstat(int descriptor, struct stat *status) {
  return __fxstat_old(PELLMOR_STAT_VERSION, descriptor, status);
}

int __fxstatat_old(int version, int directory, const char *path, struct stat *status, int flags);
PELLMOR_OLD_VERSION(__fxstatat, "GLIBC_2.4");
int __wrap_fstatat(int directory, const char *path, struct stat *status, int flags) {
  return __fxstatat_old(PELLMOR_STAT_VERSION, directory, path, status, flags);
}
