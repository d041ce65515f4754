#include "base/clients/CommunicationChannels/CommunicationChannel.hpp"

#include <fcntl.h>

#include <mutex>

#include "base/clients/CommunicationChannels/CommunicationChannelException.hpp"
#include "base/clients/CommunicationChannels/CommunicationChannelJsonMetadata.hpp"
#include "platform/Exception.hpp"
#include "platform/ProcessMutex.hpp"
#include "platform/SecretRegistry.hpp"
#include "platform/json/Json.hpp"
#include "platform/os/File.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels {

namespace {

std::mutex& AppendLock() { return platform::ProcessMutex(CommunicationChannel::kAppendLockName); }

// Far above any real input file (a certificate and its chain), and a stop for one that never
// ends, such as a link to /dev/zero.
constexpr std::size_t kInputFileLimitBytes = 16u * 1024 * 1024;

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

// Appends the line whole or not at all. `entryWritten` turns true once the whole line is in the
// file, before it is made durable and the file is closed.
void AppendLine(const std::string& path, const std::string& line, bool& entryWritten) {
  // Append mode places every write at the end of the file at the moment of writing, so lines
  // of concurrent processes never overwrite each other. The calling side collects the file,
  // which holds no secrets: readable by others as the umask allows. A symbolic link is not
  // followed: the entry goes into the file the caller named, or nowhere.
  platform::os::FileDescriptor file =
      platform::os::OpenFile(path, {.flags = O_WRONLY | O_APPEND | O_CREAT, .links = platform::os::Links::Refuse, .mode = 0644});
  // The plugin's processes also lock the file itself while they append, so that a failed write
  // can be taken back. A lock that someone keeps does not stop the entry: append mode still
  // puts it at the end. A full disk or the file-size limit leaves no half entry behind.
  platform::os::LockExclusive(file.Get());
  if (const int error = platform::os::AppendWhole(file, line)) platform::os::ThrowFileFailure(error, path);
  entryWritten = true;
  if (const int error = platform::os::Sync(file)) platform::os::ThrowFileFailure(error, path);
  if (const int error = file.Close()) platform::os::ThrowFileFailure(error, path);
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
    const std::string text = platform::os::ReadFile(path, platform::os::Links::Follow, kInputFileLimitBytes);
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
  bool entryWritten = false;
  try {
    // A record of fixed names, numbers, a timestamp and a GUID, read by the calling side: written
    // exactly, never through the secret guard.
    const std::string line =
        CommunicationChannelJsonMetadata::CommunicationChannelOutputEntry.Serialize(entry, platform::json::Layout::Compact) +
        "\n";
    std::lock_guard<std::mutex> hold(AppendLock());
    AppendLine(path, line, entryWritten);
  } catch (const platform::IOException&) {
    throw CommunicationChannelException("Could not append to output file '" + path + "'.", std::current_exception(), entryWritten);
  } catch (const platform::UnauthorizedAccessException&) {
    throw CommunicationChannelException("Could not append to output file '" + path + "'.", std::current_exception(), entryWritten);
  } catch (const platform::JsonException&) {
    throw CommunicationChannelException("Could not append to output file '" + path + "'.", std::current_exception(), entryWritten);
  }
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels
