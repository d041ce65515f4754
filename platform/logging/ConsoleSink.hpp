#pragma once

#include <mutex>

#include "platform/logging/LogEvent.hpp"

namespace platform::logging {

// Writes each line whole, in one write, to a standard stream (1 or 2). Never colours its output,
// so NO_COLOR and redirected streams need nothing special.
class ConsoleSink final : public ILogEventSink {
 public:
  explicit ConsoleSink(int fd) : fd_(fd) {}
  void Emit(const LogEvent& logEvent) override;
  void Close() override;

 private:
  int fd_;
  std::mutex mutex_;
  bool closed_ = false;
};

}  // namespace platform::logging
