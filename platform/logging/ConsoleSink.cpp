#include "platform/logging/ConsoleSink.hpp"

#include "platform/Console.hpp"
#include "platform/logging/LineFormatter.hpp"

namespace platform::logging {

void ConsoleSink::Emit(const LogEvent& logEvent) {
  const std::string line = FormatLine(logEvent);
  std::lock_guard lock(mutex_);
  if (closed_) return;
  Console::TryWrite(fd_, line);  // a console that cannot be written loses the line
}

void ConsoleSink::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;  // the standard stream itself belongs to the process
}

}  // namespace platform::logging
