#include "platform/Activity.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>

namespace platform {
namespace {
thread_local Activity* currentActivity = nullptr;
}

std::string NewTraceId() {
  unsigned char bytes[16] = {};
  // The kernel's generator, without a file to open; it does not block once the system has booted.
  const bool filled = ::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bytes);
  if (!filled) {
    std::mt19937_64 gen(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                        static_cast<std::uint64_t>(::getpid()));
    for (auto& b : bytes) b = static_cast<unsigned char>(gen());
  }
  static const char* hex = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (unsigned char b : bytes) {
    id.push_back(hex[b >> 4]);
    id.push_back(hex[b & 15]);
  }
  return id;
}

Activity::Activity(std::string name) : name_(std::move(name)), parent_(currentActivity) {
  traceId_ = parent_ ? parent_->traceId_ : NewTraceId();
  currentActivity = this;
}

Activity::~Activity() { Stop(); }

void Activity::Stop() {
  if (stopped_) return;
  stopped_ = true;
  if (currentActivity == this) currentActivity = parent_;
}

const Activity* Activity::Current() { return currentActivity; }

}  // namespace platform
