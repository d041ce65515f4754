/*
 * Checks how message templates are filled with arguments and how single values are rendered. A
 * table pairs templates and arguments with the exact text expected, and a second test covers
 * exceptions as values.
 */
#include <gtest/gtest.h>

#include "platform/json/Json.hpp"
#include "platform/logging/Logger.hpp"

namespace {

using platform::logging::LogValue;
using platform::logging::RenderTemplate;

// Holes take arguments by position, whatever their names: '{B} before {A}' with first and second
// gives 'first before second'. A hole without an argument stays as written, and extra arguments
// are ignored. The format and width in '{Elapsed:0.00}' and '{Pad,10}' do not change the text. In
// 'nested {a{B}' the second brace starts the hole, so the first stays literal.
TEST(RenderTemplateTest, FillsHolesInOrder) {
  platform::json::Value problem = platform::json::Value::Object();
  problem.Add("title", platform::json::Value::String("Forbidden"));
  problem.Add("status", platform::json::Value::Integer(403));
  const platform::HeaderMap headers = {{"Accept", {"a", "b"}}, {"X-Id", {"1"}}};

  struct Case {
    const char* messageTemplate;
    std::vector<LogValue> args;
    const char* expected;
  };
  // The big integer is -(2^53 + 1), which a double cannot hold, so it would come out changed if
  // integers passed through floating point.
  const std::vector<Case> cases = {
      {"Executing command '{CommandType}'", {"DescribeKeyCommand"}, "Executing command 'DescribeKeyCommand'"},
      {"{A} then {B}", {"first", "second"}, "first then second"},
      {"{B} before {A}", {"first", "second"}, "first before second"},
      {"status code: {StatusCode}", {std::optional<int>()}, "status code: null"},
      {"status code: {StatusCode}", {401}, "status code: 401"},
      {"big {N}", {std::int64_t{-9007199254740993}}, "big -9007199254740993"},
      {"ratio {R}", {0.1}, "ratio 0.1"},
      {"timeout {T}", {600.0}, "timeout 600"},
      {"flag {F}", {true}, "flag true"},
      {"ProblemDetails: {ProblemDetails})", {problem}, "ProblemDetails: {\"title\":\"Forbidden\",\"status\":403})"},
      {"headers {H}", {headers}, "headers {\"Accept\":[\"a\",\"b\"],\"X-Id\":[\"1\"]}"},
      {"{{literal}} and {{ {X} }}", {"x"}, "{literal} and { x }"},
      {"{A} {B}", {"only"}, "only {B}"},
      {"{@Obj} {$Str} {Elapsed:0.00} {Pad,10}", {"o", "s", "1.5", "p"}, "o s 1.5 p"},
      {"not a hole: {has space} {} {", {"x"}, "not a hole: {has space} {} {"},
      {"unclosed {A", {"x"}, "unclosed {A"},
      {"nested {a{B}", {"x"}, "nested {ax"},
      {"text with \"quotes\" {Q}", {"has \"quotes\" too"}, "text with \"quotes\" has \"quotes\" too"},
      {"no holes", {"ignored"}, "no holes"},
  };
  for (const auto& c : cases) EXPECT_EQ(RenderTemplate(c.messageTemplate, c.args), c.expected) << c.messageTemplate;
}

TEST(RenderTemplateTest, FailureValueShowsItsMessage) {
  const auto failure = std::make_exception_ptr(platform::InvalidOperationException("went wrong"));
  EXPECT_EQ(RenderTemplate("failed: {Error}", {failure}), "failed: went wrong");
  EXPECT_EQ(platform::logging::RenderValue(LogValue(std::exception_ptr())), "null");
}

}  // namespace
