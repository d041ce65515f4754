#include "platform/RandomBytes.hpp"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <random>

#include "platform/os/Process.hpp"

namespace platform {

void FillRandomBytes(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // The kernel's generator, without a file to open; it does not block once the system has booted.
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, GRND_NONBLOCK);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (filled == bytes.size()) return;
  std::mt19937_64 generator(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                            static_cast<std::uint64_t>(os::ProcessId()));
  for (std::size_t i = filled; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(generator());
}

}  // namespace platform
