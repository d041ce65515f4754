/*
 * Keeps a per-thread chain of activities: constructing one links it to the current one and takes
 * its place, and stopping it puts the parent back. A root draws a random trace id, which its
 * children copy.
 */
#include "platform/Activity.hpp"

#include <cstdint>

#include "platform/RandomBytes.hpp"

namespace platform {
namespace {
thread_local Activity* currentActivity = nullptr;
}

std::string NewTraceId() {
  std::uint8_t bytes[16] = {};
  FillRandomBytes(bytes);
  static const char* hex = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (std::uint8_t b : bytes) {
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
  // An activity that isn't current leaves the slot alone.
  if (currentActivity == this) currentActivity = parent_;
}

const Activity* Activity::Current() { return currentActivity; }

}  // namespace platform
