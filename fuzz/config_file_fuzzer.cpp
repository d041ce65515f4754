// The configuration file named by TREVASKO_CONFIG_FILE, read through the whole settings loader.
// The input becomes the file's content (an in-memory file, reached through /proc/self/fd); no
// other setting is given, so every value comes from the file or from the defaults.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/configuration/CryptoProviderConfigurationBuilder.hpp"
#include "fuzz/FuzzSupport.hpp"
#include "platform/SecretRegistry.hpp"

extern char** environ;

using Trevasko::CryptoProviders::BaseLibrary::Configuration::CryptoProviderConfigurationBuilder;

namespace {
int configFile = -1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string name(*entry, std::strcspn(*entry, "="));
    if (name.starts_with("TREVASKO_") || name == "http_proxy") names.push_back(name);
  }
  for (const auto& name : names) ::unsetenv(name.c_str());
  configFile = ::memfd_create("trevasko-config", MFD_CLOEXEC);
  if (configFile < 0) fuzz::Fail(__FILE__, __LINE__, "memfd_create");
  const std::string path = "/proc/self/fd/" + std::to_string(configFile);
  ::setenv("TREVASKO_CONFIG_FILE", path.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (::ftruncate(configFile, 0) != 0 || ::pwrite(configFile, data, size, 0) != static_cast<ssize_t>(size))
    fuzz::Fail(__FILE__, __LINE__, "writing the configuration file");
  fuzz::ExpectFailures([&] {
    std::optional<std::string> deprecationWarning;
    auto options = CryptoProviderConfigurationBuilder::Load(deprecationWarning);
    FUZZ_CHECK(options != nullptr);
  });
  // Each input's token would stay a known secret for the rest of the run.
  platform::SecretRegistry::Clear();
  return 0;
}
