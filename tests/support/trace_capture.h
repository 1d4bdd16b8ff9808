// Collects the diagnostic trace while a test runs: installs a sink on construction and removes
// it on destruction. One capture at a time.
#ifndef PELLMOR_TESTS_SUPPORT_TRACE_CAPTURE_H
#define PELLMOR_TESTS_SUPPORT_TRACE_CAPTURE_H

#include <algorithm>
#include <string>
#include <vector>

#include "support/support.h"

class TraceCapture {
 public:
  TraceCapture() {
    Store().clear();
    SetTraceSink(&Record);
  }
  ~TraceCapture() {
    SetTraceSink(nullptr);
    Store().clear();
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  const std::vector<std::string>& Messages() const { return Store(); }
  bool Saw(const std::string& message) const {
    return std::find(Store().begin(), Store().end(), message) != Store().end();
  }
  // Every message so far, one after the other.
  std::string Text() const {
    std::string text;
    for (const std::string& message : Store()) text += message;
    return text;
  }
  void Clear() { Store().clear(); }

 private:
  static std::vector<std::string>& Store() {
    static std::vector<std::string> messages;
    return messages;
  }
  static void Record(const char* message) { Store().push_back(message); }
};

#endif
