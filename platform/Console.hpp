#pragma once

#include <string>
#include <string_view>

namespace platform {

// The standard streams of the one request.
struct Console {
  // All of standard input as one text. Throws IOException on a read failure.
  static std::string ReadAllStdin();
  // The whole text in one write (continued only if the kernel takes part of it). A reader that
  // has gone away (EPIPE) drops the text silently; any other failure throws IOException.
  static void WriteStdout(std::string_view text);
  static void WriteStderr(std::string_view text);
  static void Write(int fd, std::string_view text);
  // Broken pipes become EPIPE errors instead of killing the process.
  static void IgnoreBrokenPipeSignal();
};

}  // namespace platform
