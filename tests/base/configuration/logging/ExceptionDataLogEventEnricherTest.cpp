/*
 * Checks how the data entries of an exception become properties of a log event. Each test builds
 * an event around an exception pointer, runs the enricher over it with a property factory and
 * compares the rendered text of the result. Two helpers do the building and the rendering. The
 * expected text shows the entries as one sequence, in the order they were set, followed by a
 * separate property that holds only a line break.
 */
#include "base/configuration/Logging/ExceptionDataLogEventEnricher.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/logging/LineFormatter.hpp"

namespace {

using namespace platform::logging;
using platform::DataValue;
using Trevasko::CryptoProviders::BaseLibrary::Logging::ExceptionDataLogEventEnricher;

// A null pointer is allowed and gives an event without an exception.
LogEvent EventWith(std::exception_ptr failure) {
  return LogEvent(std::chrono::system_clock::now(), LogEventLevel::Error, std::move(failure), "t", "t", "");
}

// An absent property gives a marker text, so a failed comparison shows it instead of dereferencing
// null.
std::string Property(const LogEvent& logEvent, const char* name) {
  const auto* value = logEvent.FindProperty(name);
  return value ? RenderPropertyValue(*value) : "<absent>";
}

TEST(ExceptionDataLogEventEnricherTest, AddsTheEntriesStructured) {
  platform::Exception failure("x");
  platform::json::Value problem = platform::json::Value::Object();
  problem.Add("status", platform::json::Value::Integer(403));
  failure.Data().Set("HttpStatusCode", 401);
  failure.Data().Set("HttpResponse", "body");
  failure.Data().Set("HttpHeaders", platform::HeaderMap{{"Retry-After", {"5"}}});
  failure.Data().Set("Problem", problem);
  failure.Data().Set("Ratio", 0.5);
  failure.Data().Set("Missing", std::nullopt);
  failure.Data().Set("LastHttpRequestException",
                     std::make_exception_ptr(platform::HttpRequestException("Connection refused")));

  LogEvent logEvent = EventWith(std::make_exception_ptr(failure));
  LogEventPropertyFactory factory;
  ExceptionDataLogEventEnricher().Enrich(logEvent, factory);
  EXPECT_EQ(Property(logEvent, "ExceptionData"),
            R"([("HttpStatusCode": 401), ("HttpResponse": "body"), ("HttpHeaders": {"Retry-After":["5"]}), )"
            R"(("Problem": {"status":403}), ("Ratio": 0.5), ("Missing": null), )"
            R"(("LastHttpRequestException": "Connection refused")])");
  EXPECT_EQ(Property(logEvent, "NewLineAfterExceptionData"), "\n");
}

TEST(ExceptionDataLogEventEnricherTest, LeavesOtherEventsAndPresentPropertiesAlone) {
  LogEventPropertyFactory factory;
  ExceptionDataLogEventEnricher enricher;
  // No exception, an exception with empty data and an exception type without a data collection:
  // none may gain a property, not even the line break.
  for (auto failure : {std::exception_ptr(), std::make_exception_ptr(platform::Exception("no data")),
                       std::make_exception_ptr(std::runtime_error("foreign"))}) {
    LogEvent logEvent = EventWith(failure);
    enricher.Enrich(logEvent, factory);
    EXPECT_TRUE(logEvent.Properties().empty());
  }
  platform::Exception failure("x");
  failure.Data().Set("Key", 1);
  LogEvent logEvent = EventWith(std::make_exception_ptr(failure));
  // The two properties are added independently: the value already present stays, and the line
  // break still joins it.
  logEvent.AddPropertyIfAbsent({"ExceptionData", DataValue("already")});
  enricher.Enrich(logEvent, factory);
  EXPECT_EQ(Property(logEvent, "ExceptionData"), "already");
  EXPECT_EQ(Property(logEvent, "NewLineAfterExceptionData"), "\n");
}

}  // namespace
