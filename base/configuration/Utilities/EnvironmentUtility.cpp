/*
 * Collects facts about the host process and operating system as plain strings. The command line
 * passes through three steps: the kernel's argument block is split, each argument is quoted where
 * needed and joined, and the token is replaced in the joined text. The system's version and
 * architecture come from os-release and uname. Nothing is cached, so each call reads its source
 * again.
 */
#include "base/configuration/Utilities/EnvironmentUtility.hpp"

#include <sys/utsname.h>

#include <string_view>

#include "platform/Exception.hpp"
#include "platform/os/File.hpp"
#include "platform/text/Ascii.hpp"
#include "platform/text/Invariant.hpp"
#include "platform/text/Redaction.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Utilities {
namespace {

constexpr std::size_t kCommandLineLimitBytes = 16u * 1024 * 1024;
// os-release is a few hundred bytes of KEY=value lines.
constexpr std::size_t kOsReleaseLimitBytes = 64u * 1024;

// Splits text into lines ended by LF, CR or CR LF; a last line without an end counts too.
std::vector<std::string_view> TextLines(std::string_view text) {
  // The views point into the caller's buffer and are valid only as long as it is.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    // CR LF is consumed as one end, so "a\r\nb" gives two lines and not an empty one between them.
    const std::size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    text.remove_prefix(next);
  }
  return lines;
}

// An argument goes out bare only if it is not empty and has neither white space nor a quote. In
// the quoted form backslashes are doubled only where a quote follows them.
void AppendArgument(std::string& out, const std::string& argument) {
  if (!argument.empty() && !platform::text::ContainsWhiteSpace(argument) && argument.find('"') == std::string::npos) {
    out += argument;
    return;
  }
  out += '"';
  std::size_t i = 0;
  while (i < argument.size()) {
    char c = argument[i++];
    if (c == '\\') {
      std::size_t backslashes = 1;
      while (i < argument.size() && argument[i] == '\\') {
        ++i;
        ++backslashes;
      }
      if (i == argument.size()) {
        out.append(backslashes * 2, '\\');
      } else if (argument[i] == '"') {
        // One backslash before a quote becomes 1 * 2 + 1 = 3 and then the quote. The quote is
        // consumed here, so the branch below does not escape it a second time.
        out.append(backslashes * 2 + 1, '\\');
        out += '"';
        ++i;
      } else {
        out.append(backslashes, '\\');
      }
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  out += '"';
}

// The kernel's copy of the arguments; nothing when it cannot be read (no /proc).
std::vector<std::string> ReadProcessArguments() {
  std::string all;
  try {
    all = platform::os::ReadFile("/proc/self/cmdline", platform::os::Links::Refuse, kCommandLineLimitBytes);
  } catch (const platform::Exception&) {
  }
  // Each argument ends in a NUL. Two in a row stand for an empty argument, which is kept, and the
  // final NUL adds no extra entry. After a failed read the list is empty.
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace

std::string EnvironmentUtility::JoinCommandLine(const std::vector<std::string>& arguments) {
  std::string out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i) out += ' ';
    AppendArgument(out, arguments[i]);
  }
  return out;
}

std::string EnvironmentUtility::Redact(const std::string& text, const std::string& token) {
  // An empty token would be found at every position without moving `start`, and the loop would not
  // end.
  if (token.empty()) return text;
  std::string out;
  std::size_t start = 0;
  for (;;) {
    auto hit = text.find(token, start);
    if (hit == std::string::npos) break;
    out.append(text, start, hit - start);
    out += platform::text::kRedactedApiToken;
    // The search resumes behind the match in the source text, so the inserted replacement is never
    // searched itself.
    start = hit + token.size();
  }
  out.append(text, start, std::string::npos);
  return out;
}

std::string EnvironmentUtility::GetCommandLine(const std::string& apiTokenToRedact) {
  return Redact(JoinCommandLine(ReadProcessArguments()), apiTokenToRedact);
}

std::string EnvironmentUtility::GetOSType() { return "Linux"; }

std::string EnvironmentUtility::GetOSVersion() { return GetOSVersionFromFile("/etc/os-release"); }

std::string EnvironmentUtility::GetOSVersionFromFile(const std::string& osReleasePath) {
  // Links are followed because /etc/os-release is commonly a link into /usr/lib. Unlike the
  // argument reader, this lets a failed read reach the caller.
  const std::string content = platform::os::ReadFile(osReleasePath, platform::os::Links::Follow, kOsReleaseLimitBytes);
  std::string_view text = content;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte-order mark is no part of the first line
  for (std::string_view line : TextLines(text)) {
    if (!line.starts_with("PRETTY_NAME=")) continue;
    const auto first = line.find('=');
    const auto second = line.find('=', first + 1);
    // The value stops before a second '=', if there is one; the first PRETTY_NAME line decides the
    // result.
    std::string_view value = line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    // A quote at either end is enough to trim: "Example 1" in double quotes yields Example 1,
    // while single quotes stay.
    if (value.empty() || (value.front() != '"' && value.back() != '"')) return std::string(value);
    return std::string(platform::text::Trim(value, "\""));
  }
  return "Linux";
}

std::string EnvironmentUtility::GetOSArchitecture() {
  struct utsname info {};
  if (::uname(&info) != 0) return "unknown";
  std::string machine = info.machine;
  if (machine == "x86_64" || machine == "amd64") return "x64";
  if (machine == "aarch64" || machine == "arm64") return "arm64";
  if (machine == "i386" || machine == "i686") return "x86";
  // Must follow the arm64 test, which this prefix would also match. It catches names such as
  // armv7l; other machines, such as riscv64, pass through in lower case.
  if (machine.rfind("arm", 0) == 0) return "arm";
  return platform::text::ToLowerInvariant(machine);
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Utilities
