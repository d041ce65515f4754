#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The standard streams of the one request.
struct Console {
  // Far above any request (a generate-signature request carries its payload in Base64), so that
  // standard input that never ends cannot take all memory.
  static constexpr std::size_t kStandardInputLimitBytes = 256u * 1024 * 1024;

  // Called first thing in main: a standard descriptor that the process was started without is
  // held on /dev/null, so that no file the program opens later takes its number (and receives
  // the response, or is read as the request). Using a held stream fails as a closed one does:
  // "Bad file descriptor".
  static void HoldClosedStandardStreams();

  // All of standard input as one text. IOException "Cannot read standard input: ..." on a read
  // failure or beyond kStandardInputLimitBytes.
  static std::string ReadAllStdin();
  // The whole text (continued only if the kernel takes part of it). A reader that has gone away
  // (EPIPE) drops the text silently; any other failure throws IOException "Cannot write standard
  // output: ..." (or "standard error").
  static void WriteStdout(std::string_view text);
  static void WriteStderr(std::string_view text);
  // For console log lines, which may be lost but never fail: false when the text did not get out.
  static bool TryWrite(int fd, std::string_view text) noexcept;
};

}  // namespace platform
