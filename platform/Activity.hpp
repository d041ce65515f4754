#pragma once

#include <string>

namespace platform {

// A tracing activity. The first activity of the process creates a random 32-hex-digit trace id;
// a child started while another is current shares its parent's trace id. The process runs one
// flow of control, so the current activity is a per-thread slot.
class Activity {
 public:
  explicit Activity(std::string name);
  ~Activity();
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& TraceId() const { return traceId_; }

  // Ends the activity early; the destructor then does nothing more. Idempotent.
  void Stop();

  static const Activity* Current();

 private:
  std::string name_;
  std::string traceId_;
  Activity* parent_;
  bool stopped_ = false;
};

// 32 lower-case hexadecimal digits from the system's random source.
std::string NewTraceId();

}  // namespace platform
