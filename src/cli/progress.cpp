// The progress line: its text, when it is drawn, and how it is taken off the screen again.
#include "cli/progress.h"

#include <chrono>
#include <cinttypes>

#if defined(_WIN32)
#include <windows.h>

#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

double SteadySeconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// bytes / unit in tenths, rounded half up, without overflowing for any 64-bit count.
uint64_t Tenths(uint64_t bytes, uint64_t unit) {
  return bytes / unit * 10 + (bytes % unit * 10 + unit / 2) / unit;
}

}  // namespace

std::string ByteText(uint64_t bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    return text;
  }
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  const size_t last = sizeof kUnits / sizeof kUnits[0] - 1;
  size_t k = 0;
  uint64_t unit = 1024;
  // A value that would round to 1024.0 is written in the next unit instead.
  while (k < last && Tenths(bytes, unit) >= 10240) {
    unit *= 1024;
    ++k;
  }
  uint64_t tenths = Tenths(bytes, unit);
  std::snprintf(text, sizeof text, "%" PRIu64 ".%" PRIu64 " %s", tenths / 10, tenths % 10,
                kUnits[k]);
  return text;
}

std::string ProgressText(uint64_t done, uint64_t total, double seconds) {
  std::string text = "  " + ByteText(done) + " of " + ByteText(total);
  if (seconds > 0) {
    double rate = static_cast<double>(done) / seconds;
    // The bound keeps the conversion defined after a near-zero time.
    uint64_t perSecond = rate < 1e18 ? static_cast<uint64_t>(rate) : uint64_t{1000000000000000000};
    text += "  " + ByteText(perSecond) + "/s";
  }
  return text;
}

bool IsTerminal(FILE* stream) {
#if defined(_WIN32)
  // _isatty also says yes for NUL and other character devices; only a console draws the line.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
#else
  // The stream's descriptor rather than a fixed number: a caller that points it elsewhere is
  // followed.
  return isatty(fileno(stream)) != 0;
#endif
}

bool StderrIsTerminal() { return IsTerminal(stderr); }

ProgressMode ProgressModeOf(const Options& options) {
  if (options.Has("no-progress")) return ProgressMode::Never;
  if (options.Has("progress")) return ProgressMode::Always;
  return ProgressMode::Auto;
}

ProgressLine::ProgressLine(ProgressMode mode, bool terminal, FILE* out, double (*clock)())
    : enabled_(mode == ProgressMode::Always || (mode == ProgressMode::Auto && terminal)),
      always_(mode == ProgressMode::Always),
      out_(out),
      clock_(clock != nullptr ? clock : SteadySeconds),
      start_(clock_()) {}

void ProgressLine::Attach(Archive& archive) {
  if (enabled_) archive.progress().SetReport(&ProgressLine::Report, this);
}

void ProgressLine::Expect(uint64_t total) {
  aggregate_ = true;
  expected_ = total;
  completed_ = 0;
}

void ProgressLine::Completed(uint64_t bytes) {
  completed_ += bytes;
  if (completed_ > expected_) completed_ = expected_;
  Update(completed_, expected_);
}

void ProgressLine::Report(void* context, uint64_t done, uint64_t total) {
  ProgressLine& line = *static_cast<ProgressLine*>(context);
  if (!line.aggregate_) {
    line.Update(done, total);
    return;
  }
  uint64_t overall = line.completed_ + done;
  line.Update(overall < line.expected_ ? overall : line.expected_, line.expected_);
}

void ProgressLine::Update(uint64_t done, uint64_t total) {
  if (!enabled_ || total == 0) return;
  // Over several members the line only grows: a report that counts less than the line shows
  // (a unit of the engine's own inside a member) holds it where it is.
  if (aggregate_ && done < lastDone_) done = lastDone_;
  lastDone_ = done;
  lastTotal_ = total;
  double now = clock_();
  double elapsed = now - start_;
  if (!shown_ && !always_ && total < kLargeWork && elapsed < kSlowWork) return;
  if (visible_ && now - lastDraw_ < kRedrawInterval) return;
  Draw(done, total, elapsed);
  lastDraw_ = now;
}

void ProgressLine::Clear() {
  if (!visible_) return;
  std::string blank = "\r" + std::string(drawnLength_, ' ') + "\r";
  std::fputs(blank.c_str(), out_);
  std::fflush(out_);
  visible_ = false;
}

void ProgressLine::Finish() {
  if (!enabled_) return;
  enabled_ = false;
  if (!shown_) return;
  if (!visible_ || drawnDone_ != lastDone_) Draw(lastDone_, lastTotal_, clock_() - start_);
  std::fputc('\n', out_);
  std::fflush(out_);
  visible_ = false;
}

void ProgressLine::Draw(uint64_t done, uint64_t total, double elapsed) {
  std::string text = ProgressText(done, total, elapsed);
  size_t length = text.size();
  // Spaces over what a longer line before left on the screen.
  if (length < drawnLength_ && visible_) text.append(drawnLength_ - length, ' ');
  text.insert(0, "\r");
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
  shown_ = true;
  visible_ = true;
  drawnDone_ = done;
  drawnLength_ = length;
}
