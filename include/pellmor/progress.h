// How far a long copy has come, for a caller who wants to show it. The copy loops count the bytes
// they move; the Archive's owner may install a report function that hears of each block.
#ifndef PELLMOR_PROGRESS_H
#define PELLMOR_PROGRESS_H

#include <atomic>
#include <cstdint>

// Told, after each block of at most 64 KiB, that `done` of `total` bytes of the running work have
// moved. `done` grows with every call and its last value is `total` when the work completes; a
// failed operation stops calling where it stopped copying. The report must not use the Archive;
// it may call the meter's Stop() to end the work.
using ProgressReport = void (*)(void* context, uint64_t done, uint64_t total);

class ProgressMeter {
 public:
  // Unset by default: the loops then only count. nullptr removes it.
  void SetReport(ProgressReport report, void* context) {
    report_ = report;
    context_ = context;
  }

  // A unit of work of `total` bytes. A unit begun inside another is part of the outer one, whose
  // total already counts its bytes (a cleanup's single moves), so only the outermost sets total.
  void Begin(uint64_t total) {
    if (depth_++ == 0) {
      done_ = 0;
      total_ = total;
    }
  }
  // Asked by the report (or another thread): the copy loops end the running work after the block
  // they have just told of, failing with Cancelled, as after a failed write; the report hears of
  // nothing more. It holds until Resume.
  void Stop() { stopped_ = true; }
  void Resume() { stopped_ = false; }
  bool stopped() const { return stopped_; }

  void End() {
    if (depth_ > 0) --depth_;
  }
  void Advance(uint32_t bytes) {
    uint64_t before = done_;
    done_ += bytes;
    // A failure path may copy again what was already counted; done never passes total.
    if (done_ > total_) done_ = total_;
    if (report_ != nullptr && done_ > before && !stopped_) report_(context_, done_, total_);
  }
  // Advance for a copy that moved `bytes` in one block of any size: the report hears of them in
  // steps of at most kReportStep, as of the blocks of every other copy.
  void AdvanceInSteps(uint32_t bytes) {
    for (uint32_t left = bytes; left > 0;) {
      uint32_t step = left < kReportStep ? left : kReportStep;
      Advance(step);
      left -= step;
    }
  }

  // The most that one report tells of: the copy loops' block (kCopyBlockSize).
  static constexpr uint32_t kReportStep = 65536;

 private:
  ProgressReport report_ = nullptr;
  void* context_ = nullptr;
  std::atomic<bool> stopped_{false};
  uint32_t depth_ = 0;
  uint64_t done_ = 0;
  uint64_t total_ = 0;
};

// Begins a unit for the scope of one copy, and ends it on every way out.
class ProgressUnit {
 public:
  ProgressUnit(ProgressMeter& meter, uint64_t total) : meter_(meter) { meter_.Begin(total); }
  ~ProgressUnit() { meter_.End(); }
  ProgressUnit(const ProgressUnit&) = delete;
  ProgressUnit& operator=(const ProgressUnit&) = delete;

 private:
  ProgressMeter& meter_;
};

#endif
