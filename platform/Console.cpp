#include "platform/Console.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "platform/Exception.hpp"

namespace platform {

std::string Console::ReadAllStdin() {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return text;
    } else if (errno != EINTR) {
      throw IOException(std::string("Cannot read standard input: ") + std::strerror(errno));
    }
  }
}

void Console::Write(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n >= 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EPIPE) {
      return;
    } else if (errno != EINTR) {
      throw IOException(std::string(fd == STDERR_FILENO ? "Cannot write standard error: " : "Cannot write standard output: ") +
                        std::strerror(errno));
    }
  }
}

void Console::WriteStdout(std::string_view text) { Write(STDOUT_FILENO, text); }
void Console::WriteStderr(std::string_view text) { Write(STDERR_FILENO, text); }

void Console::IgnoreBrokenPipeSignal() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
