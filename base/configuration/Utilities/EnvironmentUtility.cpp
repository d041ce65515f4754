#include "base/configuration/Utilities/EnvironmentUtility.hpp"

#include <sys/utsname.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/Exception.hpp"
#include "platform/text/Invariant.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Utilities {
namespace {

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

std::vector<std::string> ReadProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
  if (token.empty()) return text;
  std::string out;
  std::size_t start = 0;
  for (;;) {
    auto hit = text.find(token, start);
    if (hit == std::string::npos) break;
    out.append(text, start, hit - start);
    out += kRedactedApiToken;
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
  std::ifstream in(osReleasePath);
  if (!in) {
    int error = errno;
    std::string message = "Could not read '" + osReleasePath + "': " + std::strerror(error);
    if (error == ENOENT) throw platform::FileNotFoundException("Could not find file '" + osReleasePath + "'.");
    if (error == EACCES) throw platform::UnauthorizedAccessException("Access to the path '" + osReleasePath + "' is denied.");
    throw platform::IOException(message);
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    auto first = line.find('=');
    auto second = line.find('=', first + 1);
    std::string value = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (value.empty() || (value.front() != '"' && value.back() != '"')) return value;
    auto b = value.find_first_not_of('"');
    if (b == std::string::npos) return {};
    auto e = value.find_last_not_of('"');
    return value.substr(b, e - b + 1);
  }
  if (in.bad()) throw platform::IOException("Could not read '" + osReleasePath + "'.");
  return "Linux";
}

std::string EnvironmentUtility::GetOSArchitecture() {
  struct utsname info {};
  if (::uname(&info) != 0) return "unknown";
  std::string machine = info.machine;
  if (machine == "x86_64" || machine == "amd64") return "x64";
  if (machine == "aarch64" || machine == "arm64") return "arm64";
  if (machine == "i386" || machine == "i686") return "x86";
  if (machine.rfind("arm", 0) == 0) return "arm";
  for (char& c : machine)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return machine;
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Utilities
