/*
 * Asks the kernel for the ids, and changes signal handling for the whole process, not just the
 * calling thread.
 */
#include "platform/os/Process.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

namespace platform::os {

int ProcessId() noexcept { return static_cast<int>(::getpid()); }

int ThreadId() noexcept { return static_cast<int>(::syscall(SYS_gettid)); }

void IgnoreWriteSignals() noexcept {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform::os
