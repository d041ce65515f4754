/*
 * Tests the path of a log event from logger to sink: level filters, enrichers that add properties,
 * and the formatting of the finished line. Small sinks and enrichers defined here record what
 * reaches them or throw, so that the tests can see what a failure costs the rest of the chain. The
 * formatter tests build events by hand and change the process's time zone while they run. The last
 * test follows ambient properties through nested scopes and checks that the sinks close with the
 * factory.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <stdexcept>
#include <thread>

#include "platform/logging/LineFormatter.hpp"
#include "platform/logging/StructuredLogger.hpp"

namespace {

using namespace platform::logging;
using platform::DataValue;

class CapturingSink final : public ILogEventSink {
 public:
  void Emit(const LogEvent& logEvent) override { lines.push_back(FormatLine(logEvent)); }
  void Close() override { closed = true; }
  std::vector<std::string> lines;
  bool closed = false;
};

class ThrowingSink final : public ILogEventSink {
 public:
  void Emit(const LogEvent&) override { throw std::runtime_error("disk full"); }
};

// Throws after it has already changed the event, so the chain has to go on with an event that is
// partly enriched.
class ThrowingEnricher final : public ILogEventEnricher {
 public:
  void Enrich(LogEvent& logEvent, ILogEventPropertyFactory& factory) override {
    logEvent.AddPropertyIfAbsent(factory.CreateProperty("Half", DataValue("done")));
    throw std::runtime_error("enricher broke");
  }
};

// Sets TZ for the life of the object.
class TimeZone {
 public:
  // The pointer from getenv may become stale once setenv runs, so the old value is copied first.
  // tzset makes the C library take up the new zone, which then holds for the whole process.
  explicit TimeZone(const char* tz) {
    if (const char* old = ::getenv("TZ")) saved_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (saved_.empty())
      ::unsetenv("TZ");
    else
      ::setenv("TZ", saved_.c_str(), 1);
    ::tzset();
  }

 private:
  // Empty stands for a TZ that was not set, which the destructor restores with unsetenv.
  std::string saved_;
};

// In POSIX TZ strings the sign counts westwards: XYZ-2 is two hours ahead of UTC, and XYZ+8 is
// eight behind, which takes 07:08 back to 23:08 of the day before.
TEST(LineFormatterTest, WritesLocalTimeWithMilliseconds) {
  // 2024-03-05 07:08:09.045 UTC
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1709622489045));
  struct Case {
    const char* tz;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"UTC0", "2024-03-05 07:08:09,045 [42:7] DBG <> Cat - text\n"},
      {"XYZ-2", "2024-03-05 09:08:09,045 [42:7] DBG <> Cat - text\n"},
      {"XYZ+8", "2024-03-04 23:08:09,045 [42:7] DBG <> Cat - text\n"},
  };
  for (const auto& c : cases) {
    TimeZone tz(c.tz);
    LogEvent logEvent(at, LogEventLevel::Debug, nullptr, "text", "text", "");
    logEvent.AddPropertyIfAbsent({"SourceContext", DataValue("Cat")});
    logEvent.AddPropertyIfAbsent({"ProcessId", DataValue(42)});
    logEvent.AddPropertyIfAbsent({"ThreadId", DataValue(7)});
    EXPECT_EQ(FormatLine(logEvent), c.expected) << c.tz;
  }
}

// Absent process and thread ids leave the bare colon in [:], and an absent source leaves two
// spaces before the dash. The exception goes on a line of its own as type and message.
TEST(LineFormatterTest, MissingPropertiesWriteNothingAndForeignFailuresAreDescribed) {
  TimeZone tz("UTC0");
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(5));
  LogEvent logEvent(at, LogEventLevel::Error, std::make_exception_ptr(std::runtime_error("boom")), "m", "m",
                    "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(FormatLine(logEvent), "1970-01-01 00:00:00,005 [:] ERR <0123456789abcdef0123456789abcdef>  - m\n"
                                  "std::runtime_error: boom\n");
}

TEST(StructuredLoggerTest, FailingSinksAndEnrichersCostOnlyTheirOwnPart) {
  auto captured = std::make_shared<CapturingSink>();
  LoggerConfiguration configuration;
  configuration.Enrich(std::make_shared<ThrowingEnricher>())
      .Enrich(std::make_shared<ThreadIdEnricher>())
      .WriteToSink(std::make_shared<ThrowingSink>())
      .WriteToLogger([&](LoggerConfiguration& sub) { sub.WriteToSink(captured, LogEventLevel::Information); });
  StructuredLoggerFactory factory(configuration.CreateLogger(), LogLevel::Trace);
  auto log = factory.CreateLogger("Cat");

  // The factory lets Debug through, but the inner sink starts at Information, so this event
  // reaches the throwing sink and not the capturing one.
  EXPECT_NO_THROW(log->LogDebug("below the sink's level"));
  EXPECT_NO_THROW(log->LogInformation("kept {N}", 1));
  ASSERT_EQ(captured->lines.size(), 1u);
  EXPECT_NE(captured->lines[0].find(":1] INF <> Cat - kept 1\n"), std::string::npos) << captured->lines[0];

  std::thread([&] { log->LogWarning("from another thread"); }).join();
  ASSERT_EQ(captured->lines.size(), 2u);
  EXPECT_EQ(captured->lines[1].find(":1] "), std::string::npos) << "a second thread has its own number";
}

TEST(StructuredLoggerTest, AmbientPropertiesAndDisposal) {
  class Recorder final : public ILogEventSink {
   public:
    void Emit(const LogEvent& logEvent) override {
      const auto* value = logEvent.FindProperty("RequestId");
      seen.push_back(value ? RenderPropertyValue(*value) : "-");
    }
    void Close() override { closed = true; }
    std::vector<std::string> seen;
    bool closed = false;
  };
  auto recorder = std::make_shared<Recorder>();
  auto logger = LoggerConfiguration().Enrich(std::make_shared<LogContextEnricher>()).WriteToSink(recorder).CreateLogger();
  std::shared_ptr<ILogger> log;
  {
    StructuredLoggerFactory factory(logger, LogLevel::Information);
    log = factory.CreateLogger("Cat");
    {
      // The returned guard holds the property until its scope ends, so the end of inner brings
      // outer back for the third line.
      auto outer = LogContext::PushProperty("RequestId", "outer");
      log->LogInformation("a");
      {
        auto inner = LogContext::PushProperty("RequestId", "inner");
        log->LogInformation("b");
      }
      log->LogInformation("c");
    }
    log->LogInformation("d");
    EXPECT_FALSE(recorder->closed);
  }
  EXPECT_TRUE(recorder->closed) << "the factory's end closes the sinks";
  // Logging through a handle that outlived the factory must not throw or reach the sink: seen
  // stays at four entries.
  log->LogInformation("after");
  EXPECT_EQ(recorder->seen, (std::vector<std::string>{"outer", "inner", "outer", "-"}));
}

}  // namespace
