#include "plugin/Utilities/ModeUtility.hpp"

#include <sys/stat.h>

namespace Trevasko::CryptoProviders::Notation::Utilities {

bool ModeUtility::IsValidAndExistingPath(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  // The system's path functions end the text at a NUL byte: "/tmp<NUL>x" would test /tmp. A
  // text holding one names no directory at all.
  if (path.find('\0') != std::string::npos) return false;
  struct stat info {};
  // stat follows symbolic links: a link to a directory counts. Errors mean "not a directory".
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace Trevasko::CryptoProviders::Notation::Utilities
