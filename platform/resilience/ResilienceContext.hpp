#pragma once

#include <any>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace platform::resilience {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// A typed key of the context's property bag.
template <class T>
struct ResiliencePropertyKey {
  explicit ResiliencePropertyKey(std::string key) : Key(std::move(key)) {}
  std::string Key;
};

// Properties of one execution: text keys to values of any type, read back through typed keys.
class ResilienceProperties {
 public:
  template <class T>
  void Set(const ResiliencePropertyKey<T>& key, T value) {
    values_[key.Key] = std::move(value);
  }
  // The value when the key is present and holds a T, else null.
  template <class T>
  const T* Find(const ResiliencePropertyKey<T>& key) const {
    auto it = values_.find(key.Key);
    return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <class T>
  bool TryGetValue(const ResiliencePropertyKey<T>& key, T& value) const {
    const T* found = Find(key);
    if (found) value = *found;
    return found != nullptr;
  }
  bool Contains(const std::string& key) const { return values_.count(key) != 0; }

 private:
  std::map<std::string, std::any> values_;
};

// One execution of a pipeline with all its attempts: the operation key, the properties and the
// earliest deadlines that the time-out strategies around the current point have set.
class ResilienceContext {
 public:
  ResilienceContext() = default;
  explicit ResilienceContext(std::optional<std::string> operationKey) : operationKey_(std::move(operationKey)) {}
  ResilienceContext(const ResilienceContext&) = delete;
  ResilienceContext& operator=(const ResilienceContext&) = delete;

  const std::optional<std::string>& OperationKey() const { return operationKey_; }
  ResilienceProperties& Properties() { return properties_; }
  const ResilienceProperties& Properties() const { return properties_; }

  // The time by which the work below the current strategy must be done; absent means no limit.
  const std::optional<TimePoint>& Deadline() const { return deadline_; }
  void SetDeadline(std::optional<TimePoint> deadline) { deadline_ = deadline; }
  // The time by which the work below must have produced its result (see TimeoutScope::Result);
  // what follows the result runs under Deadline() alone. Absent means no such limit.
  const std::optional<TimePoint>& ResultDeadline() const { return resultDeadline_; }
  void SetResultDeadline(std::optional<TimePoint> deadline) { resultDeadline_ = deadline; }
  // The earlier of the two: what bounds the work until it has produced its result.
  std::optional<TimePoint> EarliestDeadline() const {
    if (!deadline_ || (resultDeadline_ && *resultDeadline_ < *deadline_)) return resultDeadline_;
    return deadline_;
  }

  // Zero-based number of the current attempt (kept up to date by the retry strategy).
  int AttemptNumber() const { return attemptNumber_; }
  void SetAttemptNumber(int attempt) { attemptNumber_ = attempt; }

 private:
  std::optional<std::string> operationKey_;
  ResilienceProperties properties_;
  std::optional<TimePoint> deadline_;
  std::optional<TimePoint> resultDeadline_;
  int attemptNumber_ = 0;
};

}  // namespace platform::resilience
