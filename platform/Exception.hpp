#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json/JsonValue.hpp"

namespace platform {

class Exception;

// The value of one named data entry of a failure. Entries are rendered in the log lines in
// structured form, so the kinds that the program stores keep their shape: an absent value,
// numbers, text, a header map, a structured JSON value (records such as problem documents),
// or another failure.
using HeaderMap = std::vector<std::pair<std::string, std::vector<std::string>>>;

class DataValue {
 public:
  using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, HeaderMap,
                               json::Value, std::exception_ptr>;

  DataValue() = default;
  DataValue(std::nullopt_t) {}
  DataValue(bool v) : value_(v) {}
  DataValue(int v) : value_(static_cast<std::int64_t>(v)) {}
  DataValue(std::int64_t v) : value_(v) {}
  DataValue(double v) : value_(v) {}
  DataValue(std::string v) : value_(std::move(v)) {}
  DataValue(const char* v) : value_(std::string(v)) {}
  DataValue(HeaderMap v) : value_(std::move(v)) {}
  DataValue(json::Value v) : value_(std::move(v)) {}
  DataValue(std::exception_ptr v) : value_(std::move(v)) {}
  template <class T>
  DataValue(const std::optional<T>& v) {
    if (v) *this = DataValue(*v);
  }

  bool IsEmpty() const { return std::holds_alternative<std::monostate>(value_); }
  const Storage& Get() const { return value_; }
  template <class T>
  const T* As() const { return std::get_if<T>(&value_); }

 private:
  Storage value_;
};

// Named data entries in insertion order; setting an existing key replaces its value in place.
class ExceptionData {
 public:
  void Set(const std::string& key, DataValue value);
  const DataValue* Find(std::string_view key) const;
  bool Empty() const { return entries_.empty(); }
  const std::vector<std::pair<std::string, DataValue>>& Entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, DataValue>> entries_;
};

// Root of every failure the program raises: a message, an optional inner failure and the data
// entries. Subclasses name themselves through TypeName() for the log's failure description.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message, std::exception_ptr inner = nullptr);

  const char* what() const noexcept override { return Message().c_str(); }
  virtual const std::string& Message() const { return message_; }
  virtual const char* TypeName() const { return "platform::Exception"; }

  const std::exception_ptr& InnerException() const { return inner_; }
  ExceptionData& Data() { return data_; }
  const ExceptionData& Data() const { return data_; }

  // The full description used in log lines: type and message, then the inner failures.
  std::string ToString() const;

 protected:
  std::string message_;

 private:
  std::exception_ptr inner_;
  ExceptionData data_;
};

// Returns the platform failure held by the pointer, or null for foreign or empty pointers.
// The returned object lives as long as the pointer does.
const Exception* PeekException(const std::exception_ptr& ptr);
// Message of any failure held by the pointer ("" for an empty one).
std::string MessageOf(const std::exception_ptr& ptr);

#define PLATFORM_DECLARE_EXCEPTION(Name, Base, FullName)         \
  class Name : public Base {                                     \
   public:                                                       \
    using Base::Base;                                            \
    const char* TypeName() const override { return FullName; }   \
  }

// An argument failure; when a parameter name is given the message ends in " (Parameter 'name')".
class ArgumentException : public Exception {
 public:
  ArgumentException(std::string message, std::string paramName = {}, std::exception_ptr inner = nullptr);
  const char* TypeName() const override { return "platform::ArgumentException"; }
  const std::string& ParamName() const { return paramName_; }
  const std::string& Message() const override { return fullMessage_; }

 private:
  std::string paramName_;
  std::string fullMessage_;
};

// "[NullGuard] name is null." for the argument or record member `name`.
class ArgumentNullException : public ArgumentException {
 public:
  explicit ArgumentNullException(const std::string& paramName);
  const char* TypeName() const override { return "platform::ArgumentNullException"; }
};

class ArgumentOutOfRangeException : public ArgumentException {
 public:
  using ArgumentException::ArgumentException;
  const char* TypeName() const override { return "platform::ArgumentOutOfRangeException"; }
};

PLATFORM_DECLARE_EXCEPTION(FormatException, Exception, "platform::FormatException");
PLATFORM_DECLARE_EXCEPTION(UriFormatException, FormatException, "platform::UriFormatException");
PLATFORM_DECLARE_EXCEPTION(JsonException, Exception, "platform::JsonException");
PLATFORM_DECLARE_EXCEPTION(InvalidOperationException, Exception, "platform::InvalidOperationException");
PLATFORM_DECLARE_EXCEPTION(ObjectDisposedException, InvalidOperationException, "platform::ObjectDisposedException");
PLATFORM_DECLARE_EXCEPTION(CryptographicException, Exception, "platform::CryptographicException");
PLATFORM_DECLARE_EXCEPTION(IOException, Exception, "platform::IOException");
PLATFORM_DECLARE_EXCEPTION(FileNotFoundException, IOException, "platform::FileNotFoundException");
PLATFORM_DECLARE_EXCEPTION(DirectoryNotFoundException, IOException, "platform::DirectoryNotFoundException");
PLATFORM_DECLARE_EXCEPTION(UnauthorizedAccessException, Exception, "platform::UnauthorizedAccessException");
PLATFORM_DECLARE_EXCEPTION(OverflowException, Exception, "platform::OverflowException");
PLATFORM_DECLARE_EXCEPTION(OperationCanceledException, Exception, "platform::OperationCanceledException");
PLATFORM_DECLARE_EXCEPTION(NotSupportedException, Exception, "platform::NotSupportedException");

// A transport failure of the HTTP client: connection, name resolution, TLS or protocol errors.
class HttpRequestException : public Exception {
 public:
  explicit HttpRequestException(std::string message, std::optional<int> statusCode = std::nullopt,
                                std::exception_ptr inner = nullptr)
      : Exception(std::move(message), std::move(inner)), statusCode_(statusCode) {}
  const char* TypeName() const override { return "platform::HttpRequestException"; }
  std::optional<int> StatusCode() const { return statusCode_; }

 private:
  std::optional<int> statusCode_;
};

// A failure of reading a response body whose headers had arrived: the connection closed or was
// reset in the middle of the body, the body was cut short or does not decode. Not a transport
// failure: the request reached the server and was answered, so it is not sent again.
PLATFORM_DECLARE_EXCEPTION(HttpIOException, IOException, "platform::HttpIOException");

// Raised by a time-out strategy of the resilience pipeline whose deadline fired.
class TimeoutRejectedException : public Exception {
 public:
  TimeoutRejectedException(std::string message, double timeoutSeconds)
      : Exception(std::move(message)), timeoutSeconds_(timeoutSeconds) {}
  const char* TypeName() const override { return "platform::TimeoutRejectedException"; }
  double TimeoutSeconds() const { return timeoutSeconds_; }

 private:
  double timeoutSeconds_;
};

// Checks a required argument or record member that can arrive absent.
template <class T>
const T& ThrowIfNull(const std::optional<T>& value, const char* name) {
  if (!value) throw ArgumentNullException(name);
  return *value;
}
template <class T>
const std::shared_ptr<T>& ThrowIfNull(const std::shared_ptr<T>& value, const char* name) {
  if (!value) throw ArgumentNullException(name);
  return value;
}
// The same for an argument the caller gives up: the checked value is moved out, not copied.
template <class T>
T ThrowIfNull(std::optional<T>&& value, const char* name) {
  if (!value) throw ArgumentNullException(name);
  return std::move(*value);
}
template <class T>
std::shared_ptr<T> ThrowIfNull(std::shared_ptr<T>&& value, const char* name) {
  if (!value) throw ArgumentNullException(name);
  return std::move(value);
}

}  // namespace platform
