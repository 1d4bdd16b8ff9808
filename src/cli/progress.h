// The progress line of rfa's long commands: bytes done of the total and the rate, redrawn in place
// on stderr while an extraction, insert or cleanup copies, and only where someone watches.
#ifndef PELLMOR_CLI_PROGRESS_H
#define PELLMOR_CLI_PROGRESS_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "pellmor/archive.h"

// "  12.3 MiB of 256.0 MiB  45.6 MiB/s"; without the rate before any time has passed.
std::string ProgressText(uint64_t done, uint64_t total, double seconds);
// Bytes with a binary unit and one decimal: "512 B", "1.5 KiB", "256.0 MiB".
std::string ByteText(uint64_t bytes);

enum class ProgressMode {
  Auto,    // on a terminal, for large or slow work
  Always,  // --progress: wherever stderr goes, whatever the size
  Never,   // --no-progress
};

// Whether the stream is a terminal (on Windows: a console).
bool IsTerminal(FILE* stream);
// Whether stderr is a terminal.
bool StderrIsTerminal();

class ProgressLine {
 public:
  // Work of at least this many bytes shows at once; smaller work once it has run this long.
  static constexpr uint64_t kLargeWork = 8u << 20;
  static constexpr double kSlowWork = 0.5;
  static constexpr double kRedrawInterval = 0.1;

  // `terminal`: whether `out` is one (Auto draws only then). `clock` gives seconds from any fixed
  // point; the default is a steady clock.
  ProgressLine(ProgressMode mode, bool terminal, FILE* out = stderr, double (*clock)() = nullptr);
  ~ProgressLine() { Finish(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Whether a line may be drawn at all: worth sizing the work beforehand only then.
  bool Enabled() const { return enabled_; }

  // Hears the archive's copy loops. Without Expect, each report's own total is the total.
  void Attach(Archive& archive);
  // The command's total over several members: reports then count within the current member,
  // and Completed moves on past it, whether it was copied, skipped or failed.
  void Expect(uint64_t total);
  void Completed(uint64_t bytes);

  // Shows `done` of `total`, at most every kRedrawInterval seconds, and only once the work is
  // large or slow (in Auto).
  void Update(uint64_t done, uint64_t total);
  // Erases the line so that a message can be printed; the next update draws it again.
  void Clear();
  // Draws the final state and ends the line, if it was ever shown.
  void Finish();

 private:
  static void Report(void* context, uint64_t done, uint64_t total);
  void Draw(uint64_t done, uint64_t total, double elapsed);

  bool enabled_;
  bool always_;
  FILE* out_;
  double (*clock_)();
  double start_;
  bool aggregate_ = false;
  uint64_t expected_ = 0;
  uint64_t completed_ = 0;
  bool shown_ = false;    // drawn at least once
  bool visible_ = false;  // on screen now
  double lastDraw_ = 0;
  uint64_t drawnDone_ = 0;
  uint64_t lastDone_ = 0;
  uint64_t lastTotal_ = 0;
  size_t drawnLength_ = 0;
};

// The mode that --progress and --no-progress ask for (--no-progress wins).
ProgressMode ProgressModeOf(const Options& options);

#endif
