// Fault injection through the file primitives' test hooks.
#include "support/fault_injector.h"

namespace {

// The hooks below consult one file-wide plan, which the injector's methods fill in. A read or
// write hook answers with the number of bytes that may move, the other failure hooks with whether
// the call may succeed. Calls on a handle that `only` excludes pass unchanged and are not counted.
// Constructor and destructor both reset the plan, so settings and counts last no longer than one
// injector.
struct Plan {
  FileHandle only = kNoFile;
  int shortWriteAt = -1;
  uint32_t shortWriteBytes = 0;
  bool fullAfterShort = true;
  int failWritesFrom = -1;
  int shortReadAt = -1;
  uint32_t shortReadBytes = 0;
  bool failTruncate = false;
  bool failFlush = false;
  bool failClose = false;
  int64_t freeSpace = -1;  // -1: the volume's own answer
  int writes = 0;
  int reads = 0;
  int truncates = 0;
  int flushes = 0;
};

Plan plan;

bool Applies(FileHandle file) { return plan.only == kNoFile || plan.only == file; }

uint32_t BeforeRead(FileHandle file, uint32_t n) {
  if (!Applies(file)) return n;
  int k = plan.reads++;
  if (k == plan.shortReadAt && plan.shortReadBytes < n) return plan.shortReadBytes;
  return n;
}

uint32_t BeforeWrite(FileHandle file, uint32_t, const void*, uint32_t n) {
  if (!Applies(file)) return n;
  int k = plan.writes++;
  // A full disk wins over a short write. After ShortWriteAt(0, 10) the next write moves at most 10
  // bytes and sets failWritesFrom one further, so the write after it returns 0 here.
  if (plan.failWritesFrom >= 0 && k >= plan.failWritesFrom) return 0;
  if (k == plan.shortWriteAt) {
    if (plan.fullAfterShort) plan.failWritesFrom = k + 1;
    return plan.shortWriteBytes < n ? plan.shortWriteBytes : n;
  }
  return n;
}

bool BeforeTruncate(FileHandle file, uint32_t) {
  if (!Applies(file)) return true;
  ++plan.truncates;
  return !plan.failTruncate;
}

bool BeforeFlush(FileHandle file) {
  if (!Applies(file)) return true;
  ++plan.flushes;
  return !plan.failFlush;
}

bool AfterClose(FileHandle file) { return !Applies(file) || !plan.failClose; }

uint64_t AfterFreeSpace(FileHandle file, uint64_t bytes) {
  if (plan.freeSpace < 0 || !Applies(file)) return bytes;
  return static_cast<uint64_t>(plan.freeSpace);
}

const FileHooks kHooks = {BeforeRead,  BeforeWrite, BeforeTruncate,
                          BeforeFlush, AfterClose,  AfterFreeSpace};

}  // namespace

FaultInjector::FaultInjector() : hooks_(kHooks) { plan = Plan{}; }

FaultInjector::~FaultInjector() { plan = Plan{}; }

void FaultInjector::OnlyFile(FileHandle file) { plan.only = file; }

void FaultInjector::ShortWriteAt(int k, uint32_t bytes, bool thenFull) {
  // Call numbers in the plan run from its reset, while k counts from now: with 5 writes done, k =
  // 2 means plan number 7.
  plan.shortWriteAt = plan.writes + k;
  plan.shortWriteBytes = bytes;
  plan.fullAfterShort = thenFull;
}

void FaultInjector::FailWritesFrom(int k) { plan.failWritesFrom = plan.writes + k; }

void FaultInjector::ShortReadAt(int k, uint32_t bytes) {
  plan.shortReadAt = plan.reads + k;
  plan.shortReadBytes = bytes;
}

void FaultInjector::FailTruncate() { plan.failTruncate = true; }
void FaultInjector::FailFlush() { plan.failFlush = true; }
void FaultInjector::FailClose() { plan.failClose = true; }
void FaultInjector::FreeSpace(uint64_t bytes) { plan.freeSpace = static_cast<int64_t>(bytes); }

int FaultInjector::Writes() const { return plan.writes; }
int FaultInjector::Reads() const { return plan.reads; }
int FaultInjector::Truncates() const { return plan.truncates; }
int FaultInjector::Flushes() const { return plan.flushes; }
