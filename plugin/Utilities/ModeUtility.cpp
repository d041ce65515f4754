#include "plugin/Utilities/ModeUtility.hpp"

#include "platform/os/File.hpp"

namespace Trevasko::CryptoProviders::Notation::Utilities {

bool ModeUtility::IsValidAndExistingPath(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  // A link to a directory counts; a text holding a NUL byte names no directory at all. Errors
  // mean "not a directory".
  return platform::os::IsDirectory(path);
}

}  // namespace Trevasko::CryptoProviders::Notation::Utilities
