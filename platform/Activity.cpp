/*
 * Keeps a per-thread chain of activities: construction links the new one to the current one and
 * takes its place, and Stop puts the parent back.
 */
#include "platform/Activity.hpp"

#include <cstdint>

#include "platform/RandomBytes.hpp"
#include "platform/text/Hex.hpp"

namespace platform {
namespace {
thread_local Activity* currentActivity = nullptr;
}

std::string NewTraceId() {
  std::uint8_t bytes[16] = {};
  FillRandomBytes(bytes);
  return text::HexText(bytes, sizeof bytes, text::kLowerHexDigits);
}

Activity::Activity(std::string name) : name_(std::move(name)), parent_(currentActivity) {
  traceId_ = parent_ ? parent_->traceId_ : NewTraceId();
  currentActivity = this;
}

Activity::~Activity() { Stop(); }

void Activity::Stop() {
  if (stopped_) return;
  stopped_ = true;
  // Stopped out of order, the slot belongs to another activity and stays as it is.
  if (currentActivity == this) currentActivity = parent_;
}

const Activity* Activity::Current() { return currentActivity; }

}  // namespace platform
