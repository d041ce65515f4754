#pragma once

#include <exception>
#include <optional>
#include <utility>

#include "platform/Exception.hpp"

namespace platform::resilience {

// The outcome of one attempt or of a whole execution: a result or a failure.
template <class T>
class Outcome {
 public:
  static Outcome FromResult(T result) { return Outcome(std::move(result), nullptr); }
  static Outcome FromException(std::exception_ptr failure) { return Outcome(std::nullopt, std::move(failure)); }

  bool HasResult() const { return result_.has_value(); }
  const std::optional<T>& Result() const { return result_; }
  const std::exception_ptr& Exception() const { return exception_; }

  // The platform failure when the outcome is one, else null.
  const platform::Exception* PlatformException() const { return PeekException(exception_); }
  // The failure as an E (a platform failure class) when it is one, else null.
  template <class E>
  const E* ExceptionAs() const { return dynamic_cast<const E*>(PlatformException()); }

  // Gives up what the outcome holds (a result that is not wanted is released here); the outcome
  // is then neither a result nor a failure.
  void Release() {
    result_.reset();
    exception_ = nullptr;
  }

  // The result, or the failure raised again (the same object).
  T GetResultOrRethrow() && {
    if (exception_) std::rethrow_exception(exception_);
    return std::move(*result_);
  }

 private:
  Outcome(std::optional<T> result, std::exception_ptr failure)
      : result_(std::move(result)), exception_(std::move(failure)) {}

  std::optional<T> result_;
  std::exception_ptr exception_;
};

}  // namespace platform::resilience
