/*
 * Turns a LogEvent into the finished text that the sinks write. FormatLine drives the work: it
 * splits the timestamp into local calendar fields, looks up the properties that the layout names,
 * appends the failure and its data, and masks the whole string as its last step. Property values
 * go through RenderPropertyValue, which hands dictionary entries and scalars other than text on to
 * RenderStructuredValue.
 */
#include "platform/logging/LineFormatter.hpp"

#include <cxxabi.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <typeinfo>

#include "platform/SecretRegistry.hpp"
#include "platform/json/Json.hpp"

namespace platform::logging {
namespace {

std::string RenderDouble(double v) {
  // NaN and the infinities are spelled out here so that the text does not depend on fmt, which
  // would write "nan" and "inf".
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return fmt::format("{}", v);
}

// Builds compact JSON in which a name maps to an array even when it has one value, for example
// {"Accept":["a","b"]}. A name without values gives an empty array, and an empty map gives {}.
std::string RenderHeaders(const HeaderMap& headers) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, values] : headers) {
    if (!first) out.push_back(',');
    first = false;
    json::AppendQuoted(out, name);
    out += ":[";
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out.push_back(',');
      json::AppendQuoted(out, values[i]);
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

std::string Demangle(const char* name) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  // A name that cannot be demangled is used in its raw form, so the failure still has a type in
  // the log.
  std::string result = status == 0 && demangled ? demangled : name;
  // __cxa_demangle allocates its result with malloc and leaves it to the caller; freeing null
  // after a failure does nothing.
  std::free(demangled);
  return result;
}

}  // namespace

std::string RenderStructuredValue(const DataValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int64_t n) const { return std::to_string(n); }
    std::string operator()(double d) const { return RenderDouble(d); }
    std::string operator()(const std::string& s) const {
      std::string out;
      json::AppendQuoted(out, s);
      return out;
    }
    std::string operator()(const HeaderMap& h) const { return RenderHeaders(h); }
    std::string operator()(const json::Value& j) const { return json::Serialize(j, json::Layout::Compact); }
    std::string operator()(const std::exception_ptr& e) const {
      if (!e) return "null";
      // Goes through the string overload, so the message gets the same quoting and escaping as
      // other text.
      return (*this)(MessageOf(e));
    }
  };
  return std::visit(Visitor{}, value.Get());
}

std::string RenderPropertyValue(const LogEventPropertyValue& value) {
  if (const auto* dictionary = std::get_if<LogEventDictionary>(&value)) {
    std::string out = "[";
    bool first = true;
    for (const auto& [key, entry] : *dictionary) {
      if (!first) out += ", ";
      first = false;
      out.push_back('(');
      json::AppendQuoted(out, key);
      out += ": ";
      out += RenderStructuredValue(entry);
      out.push_back(')');
    }
    out.push_back(']');
    return out;
  }
  const auto& scalar = std::get<DataValue>(value);
  // Text leaves here without quotes or escapes, so a line feed inside a property reaches the line
  // as it is. Inside a dictionary the same text would be quoted, because entries skip this branch.
  if (const auto* text = scalar.As<std::string>()) return *text;
  return RenderStructuredValue(scalar);
}

const char* LevelLetters(LogEventLevel level) {
  switch (level) {
    case LogEventLevel::Verbose: return "VRB";
    case LogEventLevel::Debug: return "DBG";
    case LogEventLevel::Information: return "INF";
    case LogEventLevel::Warning: return "WRN";
    case LogEventLevel::Error: return "ERR";
    case LogEventLevel::Fatal: return "FTL";
    case LogEventLevel::Off: break;
  }
  // Reached for Off and for numbers outside the enum, which a cast can produce; the result is
  // never null.
  return "";
}

std::string DescribeFailure(const std::exception_ptr& failure) {
  if (!failure) return {};
  // The platform's own exceptions describe themselves; others have to be rethrown below to learn
  // their type.
  if (const Exception* e = PeekException(failure)) return e->ToString();
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    // The reference is polymorphic, so typeid yields the type that was really thrown and not
    // std::exception.
    return Demangle(typeid(e).name()) + ": " + e.what();
  } catch (...) {
    return "Unknown failure.";
  }
}

std::string FormatLine(const LogEvent& logEvent) {
  using namespace std::chrono;
  const auto since = logEvent.Timestamp().time_since_epoch();
  const std::time_t seconds = static_cast<std::time_t>(duration_cast<std::chrono::seconds>(since).count());
  auto millis = duration_cast<milliseconds>(since).count() % 1000;
  if (millis < 0) millis += 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);

  auto property = [&](std::string_view name) {
    const LogEventPropertyValue* value = logEvent.FindProperty(name);
    return value ? RenderPropertyValue(*value) : std::string();
  };

  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024-03.
  std::string line = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02},{:03} [{}:{}] {} <{}> {} - {}\n",
                                 local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                 local.tm_sec, millis, property("ProcessId"), property("ThreadId"),
                                 LevelLetters(logEvent.Level()), logEvent.TraceId(), property("SourceContext"),
                                 logEvent.RenderedMessage());
  if (logEvent.Exception()) {
    line += DescribeFailure(logEvent.Exception());
    line.push_back('\n');
  }
  line += property("ExceptionData");
  line += property("NewLineAfterExceptionData");
  // Every sink writes this text: the last place where a secret can still be kept out of it.
  return SecretRegistry::Mask(std::move(line));
}

}  // namespace platform::logging
