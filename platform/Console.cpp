/*
 * Reads and writes the standard streams, with a process-wide bit mask of the descriptors that were
 * closed at startup. HoldClosedStandardStreams fills the mask and has to run before the other
 * methods, which consult it before they touch a descriptor.
 */
#include "platform/Console.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/Exception.hpp"
#include "platform/os/File.hpp"

namespace platform {
namespace {

// Bit n set: descriptor n was closed when the process started and is only held.
std::atomic<unsigned> heldStreams{0};

// The range test comes first, because a shift by a negative or too large count is undefined.
bool IsHeld(int fd) { return fd >= 0 && fd <= 2 && (heldStreams.load() & (1u << fd)) != 0; }

void Write(int fd, std::string_view text) {
  const char* what = fd == STDERR_FILENO ? "Cannot write standard error: " : "Cannot write standard output: ";
  // Without this check the write would succeed into the placeholder and the text would vanish
  // unnoticed.
  if (IsHeld(fd)) throw IOException(what + std::string(std::strerror(EBADF)));
  const int error = os::WriteAll(fd, text);
  if (error != 0 && error != EPIPE) throw IOException(what + std::string(std::strerror(error)));
}

}  // namespace

void Console::HoldClosedStandardStreams() { heldStreams.fetch_or(os::HoldClosedStandardDescriptors()); }

std::string Console::ReadAllStdin() {
  if (IsHeld(STDIN_FILENO)) throw IOException(std::string("Cannot read standard input: ") + std::strerror(EBADF));
  std::string text;
  const int error = os::ReadAll(STDIN_FILENO, kStandardInputLimitBytes, text);
  if (error == EFBIG)
    throw IOException("Cannot read standard input: the request is larger than " + std::to_string(kStandardInputLimitBytes) +
                      " bytes.");
  if (error != 0) throw IOException(std::string("Cannot read standard input: ") + std::strerror(error));
  return text;
}

void Console::WriteStdout(std::string_view text) { Write(STDOUT_FILENO, text); }
void Console::WriteStderr(std::string_view text) { Write(STDERR_FILENO, text); }

// A held descriptor short-circuits to false, so the loss is reported without a write.
bool Console::TryWrite(int fd, std::string_view text) noexcept { return !IsHeld(fd) && os::WriteAll(fd, text) == 0; }

}  // namespace platform
