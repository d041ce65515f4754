#include "base/clients/CommunicationChannels/CommunicationChannel.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/clients/CommunicationChannels/CommunicationChannelException.hpp"
#include "base/clients/CommunicationChannels/CommunicationChannelJsonMetadata.hpp"
#include "platform/Exception.hpp"
#include "platform/SecretRegistry.hpp"
#include "platform/json/Json.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels {

namespace {

// Known only inside the process (see kAppendLockName); created unheld at the first append.
std::mutex& AppendLock() {
  static std::mutex lock;
  return lock;
}

std::string ParentDirectory(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file-system failure of an open, read or write of `path` that failed with `error`.
[[noreturn]] void ThrowFileError(int error, const std::string& path) {
  switch (error) {
    case ENOENT: {
      struct stat info {};
      if (::stat(ParentDirectory(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw platform::FileNotFoundException("Could not find file '" + path + "'.");
      throw platform::DirectoryNotFoundException("Could not find a part of the path '" + path + "'.");
    }
    case ENOTDIR:
      throw platform::DirectoryNotFoundException("Could not find a part of the path '" + path + "'.");
    case EACCES:
    case EPERM:
    case EISDIR:
      throw platform::UnauthorizedAccessException("Access to the path '" + path + "' is denied.");
    default:
      throw platform::IOException(std::string(std::strerror(error)) + " : '" + path + "'");
  }
}

// Closes the descriptor when the scope ends, unless Close() already did.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  // Reports the close failure (a delayed write error) as errno.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The channel's credentials become known secrets as soon as the file is parsed, before the
// records are built from it, so that no later failure can show them.
void RegisterCredentials(const platform::json::Value& document) {
  if (!document.IsObject()) return;
  auto text = [&document](std::string_view name) {
    const platform::json::Value* member = document.Find(name);
    return member && member->IsString() ? member->Text() : std::string();
  };
  platform::SecretRegistry::RegisterBasicCredentials(text("BasicAuthenticationUsername"),
                                                     text("BasicAuthenticationPassword"));
  platform::SecretRegistry::RegisterUriCredentials(text("ApiUrl"));
}

std::string ReadAllText(const std::string& path) {
  int fd = 0;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowFileError(errno, path);
  FileDescriptor file(fd);
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError(errno, path);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void AppendLine(const std::string& path, const std::string& line) {
  // Append mode places every write at the end of the file at the moment of writing, so lines
  // of concurrent processes never overwrite each other. The calling side collects the file,
  // which holds no secrets: readable by others as the umask allows.
  int fd = 0;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowFileError(errno, path);
  FileDescriptor file(fd);
  ssize_t written = 0;
  do {
    written = ::write(file.Get(), line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) ThrowFileError(errno, path);
  // A second write could interleave with another process's line; a short write is a failure.
  if (static_cast<std::size_t>(written) != line.size())
    throw platform::IOException("Could not write the whole entry to '" + path + "'.");
  if (::fsync(file.Get()) != 0 && errno != EINVAL) ThrowFileError(errno, path);
  if (!file.Close()) ThrowFileError(errno, path);
}

}  // namespace

std::string CommunicationChannel::FilePath(const std::string& fileName) const {
  if (directory_.empty()) return fileName;
  if (directory_.back() == '/') return directory_ + fileName;
  return directory_ + "/" + fileName;
}

CommunicationChannelInput CommunicationChannel::ReadInputFile() const {
  const std::string path = FilePath(kInputFileName);
  try {
    const std::string text = ReadAllText(path);
    const platform::json::Value document = platform::json::Parse(text, CommunicationChannelJsonMetadata::ReadOptions());
    if (document.IsNull()) throw CommunicationChannelException("Input file contains JSON null literal.");
    RegisterCredentials(document);
    return CommunicationChannelJsonMetadata::CommunicationChannelInput.FromValue(document);
  } catch (const platform::IOException&) {
    throw CommunicationChannelException("Could not read input file '" + path + "'.", std::current_exception());
  } catch (const platform::UnauthorizedAccessException&) {
    throw CommunicationChannelException("Could not read input file '" + path + "'.", std::current_exception());
  } catch (const platform::JsonException&) {
    throw CommunicationChannelException("Could not read input file '" + path + "'.", std::current_exception());
  }
}

void CommunicationChannel::AppendToOutputFile(const CommunicationChannelOutputEntry& entry) const {
  const std::string path = FilePath(kOutputFileName);
  try {
    const std::string line =
        platform::SecretRegistry::MaskJson(CommunicationChannelJsonMetadata::CommunicationChannelOutputEntry.Serialize(
            entry, platform::json::Layout::Compact)) +
        "\n";
    std::lock_guard<std::mutex> hold(AppendLock());
    AppendLine(path, line);
  } catch (const platform::IOException&) {
    throw CommunicationChannelException("Could not append to output file '" + path + "'.", std::current_exception());
  } catch (const platform::UnauthorizedAccessException&) {
    throw CommunicationChannelException("Could not append to output file '" + path + "'.", std::current_exception());
  } catch (const platform::JsonException&) {
    throw CommunicationChannelException("Could not append to output file '" + path + "'.", std::current_exception());
  }
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels
