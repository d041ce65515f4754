/*
 * Renders message templates by walking the text once from left to right. RenderTemplate copies
 * literal text, reduces doubled braces and asks IsHole whether a brace group is a hole. Holes take
 * arguments by position, not by name, and RenderValue supplies their text.
 */
#include "platform/logging/Logger.hpp"

#include <cctype>

#include "platform/logging/LineFormatter.hpp"

namespace platform::logging {
namespace {

// A hole is "{Name}", optionally "{@Name}" or "{$Name}" and with ",alignment" or ":format" after
// the name; anything else between braces is text.
bool IsHole(std::string_view inner) {
  // Only one leading sign is dropped; "{@}" then has an empty name and stays text.
  if (!inner.empty() && (inner.front() == '@' || inner.front() == '$')) inner.remove_prefix(1);
  const std::size_t end = inner.find_first_of(",:");
  const std::string_view name = inner.substr(0, end);
  if (name.empty()) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

}  // namespace

std::string RenderValue(const LogValue& value) {
  if (const auto* text = value.As<std::string>()) return *text;
  // A failure shows its bare message here, whereas RenderStructuredValue would put it in quotes.
  if (const auto* failure = value.As<std::exception_ptr>()) return *failure ? MessageOf(*failure) : "null";
  return RenderStructuredValue(value);
}

std::string RenderTemplate(std::string_view messageTemplate, const std::vector<LogValue>& args) {
  std::string out;
  out.reserve(messageTemplate.size());
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < messageTemplate.size()) {
    const char c = messageTemplate[i];
    if (c == '{' && i + 1 < messageTemplate.size() && messageTemplate[i + 1] == '{') {
      out.push_back('{');
      i += 2;
    } else if (c == '}' && i + 1 < messageTemplate.size() && messageTemplate[i + 1] == '}') {
      out.push_back('}');
      i += 2;
    } else if (c == '{') {
      const std::size_t close = messageTemplate.find_first_of("{}", i + 1);
      if (close == std::string_view::npos || messageTemplate[close] == '{' ||
          !IsHole(messageTemplate.substr(i + 1, close - i - 1))) {
        const std::size_t textEnd = close == std::string_view::npos ? messageTemplate.size() : close;
        // Copies up to the next brace but not the brace itself, which the loop examines anew. In
        // "{a {Name}" this emits "{a " and the following round still finds the hole.
        out.append(messageTemplate.substr(i, textEnd - i));
        i = textEnd;
        continue;
      }
      if (next < args.size())
        out += RenderValue(args[next++]);
      else
        out.append(messageTemplate.substr(i, close - i + 1));
      i = close + 1;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace platform::logging
