#include "platform/ProcessMutex.hpp"

#include <functional>
#include <map>
#include <string>

namespace platform {

std::mutex& ProcessMutex(std::string_view name) {
  static std::mutex registryLock;
  // A node-based map: a lock once handed out stays where it is.
  static std::map<std::string, std::mutex, std::less<>> locks;
  std::lock_guard<std::mutex> hold(registryLock);
  auto it = locks.find(name);
  if (it == locks.end()) it = locks.try_emplace(std::string(name)).first;
  return it->second;
}

}  // namespace platform
