#include "platform/logging/ConsoleSink.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/logging/LineFormatter.hpp"

namespace platform::logging {

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void ConsoleSink::Emit(const LogEvent& logEvent) {
  const std::string line = FormatLine(logEvent);
  std::lock_guard lock(mutex_);
  if (closed_) return;
  WriteAll(fd_, line);  // a console that cannot be written loses the line
}

void ConsoleSink::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;  // the standard stream itself belongs to the process
}

}  // namespace platform::logging
