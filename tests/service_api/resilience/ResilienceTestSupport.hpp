/*
 * An in-memory logger whose lines the resilience tests read back by level, in the order they were
 * logged, with a mutex around both writing and reading.
 */
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/logging/Logger.hpp"

namespace resilience_test {

// Records every line as its level and its rendered text.
class RecordingLogger final : public platform::logging::ILogger {
 public:
  struct Line {
    platform::logging::LogLevel level;
    std::string text;
  };

  // Each level is enabled, so that Debug lines are recorded too.
  bool IsEnabled(platform::logging::LogLevel) const override { return true; }
  void Log(platform::logging::LogLevel level, const std::exception_ptr&, std::string_view messageTemplate,
           const std::vector<platform::logging::LogValue>& args) override {
    std::lock_guard lock(mutex_);
    // Rendered at once, so no reference to the caller's template or arguments is kept.
    lines_.push_back({level, platform::logging::RenderTemplate(messageTemplate, args)});
  }

  // Returns copies, so the result stays valid while more lines are logged.
  std::vector<std::string> Texts(platform::logging::LogLevel level) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& line : lines_)
      if (line.level == level) texts.push_back(line.text);
    return texts;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace resilience_test
