#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.hpp"

namespace platform::logging {

// The levels of the logging abstraction; the numbers matter (the smaller of two levels wins).
enum class LogLevel : int { Trace = 0, Debug = 1, Information = 2, Warning = 3, Error = 4, Critical = 5, None = 6 };

// One argument of a message template. Text is inserted without quotes, an absent value as
// "null", structured values (json::Value, header maps) in their JSON form.
using LogValue = DataValue;

// Fills the named holes of a message template ("{Name}") with the arguments in order.
// "{{" and "}}" stand for literal braces; a hole without an argument stays as written.
std::string RenderTemplate(std::string_view messageTemplate, const std::vector<LogValue>& args);
// The text of one value as a template hole shows it.
std::string RenderValue(const LogValue& value);

class ILogger {
 public:
  virtual ~ILogger() = default;
  virtual bool IsEnabled(LogLevel level) const = 0;
  // `failure` may be empty. Implementations never let a failure of a sink escape.
  virtual void Log(LogLevel level, const std::exception_ptr& failure, std::string_view messageTemplate,
                   const std::vector<LogValue>& args) = 0;

  template <class... A>
  void LogTrace(std::string_view t, A&&... a) { Write(LogLevel::Trace, nullptr, t, std::forward<A>(a)...); }
  template <class... A>
  void LogDebug(std::string_view t, A&&... a) { Write(LogLevel::Debug, nullptr, t, std::forward<A>(a)...); }
  template <class... A>
  void LogInformation(std::string_view t, A&&... a) { Write(LogLevel::Information, nullptr, t, std::forward<A>(a)...); }
  template <class... A>
  void LogWarning(std::string_view t, A&&... a) { Write(LogLevel::Warning, nullptr, t, std::forward<A>(a)...); }
  template <class... A>
  void LogError(const std::exception_ptr& f, std::string_view t, A&&... a) { Write(LogLevel::Error, f, t, std::forward<A>(a)...); }
  template <class... A>
  void LogCritical(const std::exception_ptr& f, std::string_view t, A&&... a) { Write(LogLevel::Critical, f, t, std::forward<A>(a)...); }

 private:
  template <class... A>
  void Write(LogLevel level, const std::exception_ptr& f, std::string_view t, A&&... a) {
    if (!IsEnabled(level)) return;
    Log(level, f, t, std::vector<LogValue>{LogValue(std::forward<A>(a))...});
  }
};

class ILoggerFactory {
 public:
  virtual ~ILoggerFactory() = default;
  // `category` is the full name of the class that logs, namespace included.
  virtual std::shared_ptr<ILogger> CreateLogger(const std::string& category) = 0;
};

// A logger that drops everything; for tests and for parts that need no output.
class NullLogger final : public ILogger {
 public:
  bool IsEnabled(LogLevel) const override { return false; }
  void Log(LogLevel, const std::exception_ptr&, std::string_view, const std::vector<LogValue>&) override {}
};

class NullLoggerFactory final : public ILoggerFactory {
 public:
  std::shared_ptr<ILogger> CreateLogger(const std::string&) override { return std::make_shared<NullLogger>(); }
};

}  // namespace platform::logging
