/* Preloaded into rfa by the kill test (tests/cli/kill_test.cpp): kills the process with SIGKILL
 * right after its k-th write to a regular file other than standard input, output and error, k
 * taken from PELLMOR_KILL_AFTER_WRITES; with PELLMOR_KILL_SIGNAL, raises that signal instead (the
 * interrupt test: SIGINT, SIGTERM), once. What the killed program had written is in the operating
 * system's cache and stays, as after any crash of a process. Built for the native test run only;
 * the shipped rfa knows nothing of it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static long limit = -1;
static long counted = 0;
static int signal_number = SIGKILL;

__attribute__((constructor)) static void ReadLimit(void) {
  const char* k = getenv("PELLMOR_KILL_AFTER_WRITES");
  const char* s = getenv("PELLMOR_KILL_SIGNAL");
  if (k != NULL) limit = strtol(k, NULL, 10);
  if (s != NULL) signal_number = (int)strtol(s, NULL, 10);
}

static void AfterWrite(int fd) {
  struct stat info;
  if (limit <= 0 || fd <= 2 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
  long now = __atomic_add_fetch(&counted, 1, __ATOMIC_SEQ_CST);
  if (now == limit || (signal_number == SIGKILL && now > limit)) raise(signal_number);
}

ssize_t write(int fd, const void* buffer, size_t n) {
  static ssize_t (*real)(int, const void*, size_t);
  if (real == NULL) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  ssize_t result = real(fd, buffer, n);
  AfterWrite(fd);
  return result;
}

ssize_t pwrite(int fd, const void* buffer, size_t n, off_t at) {
  static ssize_t (*real)(int, const void*, size_t, off_t);
  if (real == NULL) real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
  ssize_t result = real(fd, buffer, n, at);
  AfterWrite(fd);
  return result;
}

ssize_t pwrite64(int fd, const void* buffer, size_t n, off64_t at) {
  static ssize_t (*real)(int, const void*, size_t, off64_t);
  if (real == NULL) {
    real = (ssize_t(*)(int, const void*, size_t, off64_t))dlsym(RTLD_NEXT, "pwrite64");
  }
  ssize_t result = real(fd, buffer, n, at);
  AfterWrite(fd);
  return result;
}
