#pragma once

#include <string>

#include "platform/logging/LogEvent.hpp"

namespace platform::logging {

// The one line layout of every sink:
// "{Timestamp:yyyy-MM-dd HH:mm:ss,fff} [{ProcessId}:{ThreadId}] {Level:u3} <{TraceId}> {SourceContext} - "
// "{Message:lj}{NewLine}{Exception}{ExceptionData}{NewLineAfterExceptionData}"
// Timestamps are local time; a placeholder whose property is missing writes nothing. Every
// secret the process knows is masked in the line (SecretRegistry).
std::string FormatLine(const LogEvent& logEvent);

// "VRB", "DBG", "INF", "WRN", "ERR", "FTL".
const char* LevelLetters(LogEventLevel level);

// The full description of a failure as the line shows it (without the final line feed).
std::string DescribeFailure(const std::exception_ptr& failure);

// A value in its structured form: text in double quotes, numbers plain, absent as null,
// header maps and JSON values as compact JSON, a failure as its quoted message.
std::string RenderStructuredValue(const DataValue& value);

// A property as the line shows it: text as it is, dictionaries as [("Key": value), ...],
// everything else in structured form.
std::string RenderPropertyValue(const LogEventPropertyValue& value);

}  // namespace platform::logging
