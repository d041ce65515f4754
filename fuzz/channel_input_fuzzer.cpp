// The input file of a backend-mode channel, CryptoProviderInputParameters.json, read from a real
// channel directory (made once under the temporary directory and removed at exit).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/clients/CommunicationChannels/CommunicationChannel.hpp"
#include "base/clients/CommunicationChannels/CommunicationChannelJsonMetadata.hpp"
#include "fuzz/RecordRoundTrip.hpp"
#include "platform/SecretRegistry.hpp"

using namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels;

namespace {

std::string& ChannelDirectory() {
  static std::string directory;
  return directory;
}

void RemoveChannelDirectory() {
  std::error_code ignored;
  if (!ChannelDirectory().empty()) std::filesystem::remove_all(ChannelDirectory(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/trevasko-fuzz-channel-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fuzz::Fail(__FILE__, __LINE__, "mkdtemp");
  ChannelDirectory() = pattern;
  std::atexit(RemoveChannelDirectory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const CommunicationChannel channel(ChannelDirectory());
  {
    std::ofstream file(channel.FilePath(CommunicationChannel::kInputFileName), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) fuzz::Fail(__FILE__, __LINE__, "writing the channel input file");
  }
  fuzz::ExpectFailures([&] {
    const CommunicationChannelInput input = channel.ReadInputFile();
    (void)input.ToString();
    fuzz::CheckRecordRoundTrip(CommunicationChannelJsonMetadata::CommunicationChannelInput, input);
  });
  // Each input's credentials would stay known secrets for the rest of the run.
  platform::SecretRegistry::Clear();
  return 0;
}
