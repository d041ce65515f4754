#include "platform/json/Json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "platform/Exception.hpp"
#include "platform/text/Hex.hpp"
#include "platform/text/Invariant.hpp"
#include "platform/text/Utf8.hpp"

namespace platform::json {
namespace {

// A number of the document that lies beyond the range of a double: the parser refuses those
// (and quotes them in its message) before the tree sees them, although such a number may stand
// in a member that no reader looks at, and a member that is read refuses it in its own codec.
// The parser therefore gets a copy with a zero of the same length in its place ("0e000", so
// every position in a message stays right), and the tree builder puts the original text back.
struct OutOfRangeNumber {
  std::size_t index;   // among all numbers of the document, in document order
  std::size_t offset;  // in the text
  std::size_t length;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the JSON number at the start of `s`, taken as greedily as the parser's lexer takes
// it; 0 when no number starts there (the lexer then fails).
std::size_t NumberLength(std::string_view s) {
  auto digit = [&](std::size_t k) { return k < s.size() && IsDigit(s[k]); };
  std::size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  if (!digit(i)) return 0;
  if (s[i] == '0') ++i;
  else while (digit(i)) ++i;
  if (i < s.size() && s[i] == '.') {
    if (!digit(++i)) return 0;
    while (digit(i)) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    if (++i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit(i)) return 0;
    while (digit(i)) ++i;
  }
  return i;
}

// The numbers outside strings and comments whose value no double holds. Only a well-formed
// document needs to be read right (the parser refuses any other), and in one every digit or
// minus sign outside strings and comments starts a number.
std::vector<OutOfRangeNumber> FindOutOfRangeNumbers(std::string_view text, bool comments) {
  std::vector<OutOfRangeNumber> found;
  std::size_t numbers = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
    } else if (comments && c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
      i = text[i + 1] == '/' ? text.find_first_of("\n\r", i + 2) : text.find("*/", i + 2);
      if (i == std::string_view::npos) break;
    } else if (c == '-' || IsDigit(c)) {
      const std::size_t length = NumberLength(text.substr(i));
      if (length == 0) {
        ++i;
        continue;
      }
      // Five characters at least ("1e309"): the quick test keeps ordinary numbers cheap.
      if (length >= 5 && !text::TryParseDouble(text.substr(i, length))) found.push_back({numbers, i, length});
      ++numbers;
      i += length;
    } else {
      ++i;
    }
  }
  return found;
}

// A NUL byte is never part of JSON text, but the parser takes it for the end of the input and
// would accept a document followed by a NUL and anything at all.
void RefuseNulBytes(std::string_view text) {
  const std::size_t at = text.find('\0');
  if (at == std::string_view::npos) return;
  // Lines and columns count as the parser's own messages count them: bytes, lines ended by LF.
  const std::string_view before = text.substr(0, at);
  const auto line = std::count(before.begin(), before.end(), '\n') + 1;
  const std::size_t lineStart = before.rfind('\n');
  const std::size_t column = at - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
  throw JsonException("parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
                      ": syntax error - a NUL byte is not allowed in JSON text");
}

// Builds the document tree from the parser's events; keeps duplicates and number text.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  TreeBuilder(int maxDepth, std::string_view text, const std::vector<OutOfRangeNumber>& outOfRange)
      : maxDepth_(maxDepth), text_(text), outOfRange_(outOfRange) {}

  bool null() override { return Put(Value::Null()); }
  bool boolean(bool val) override { return Put(Value::Bool(val)); }
  bool number_integer(number_integer_t val) override {
    ++numbers_;
    return Put(Value::Integer(val));
  }
  bool number_unsigned(number_unsigned_t val) override {
    ++numbers_;
    return Put(Value::Unsigned(val));
  }
  bool number_float(number_float_t, const string_t& s) override {
    if (restored_ < outOfRange_.size() && outOfRange_[restored_].index == numbers_++) {
      const OutOfRangeNumber& number = outOfRange_[restored_++];
      return Put(Value::NumberText(std::string(text_.substr(number.offset, number.length))));
    }
    return Put(Value::NumberText(s));
  }
  bool string(string_t& val) override { return Put(Value::String(std::move(val))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(Value::Object()); }
  bool key(string_t& val) override {
    pendingKeys_.push_back(std::move(val));
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Value::Array()); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  const std::string& Error() const { return error_; }
  bool DepthExceeded() const { return depthExceeded_; }
  Value TakeRoot() { return std::move(root_); }

 private:
  bool Put(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Value& parent = stack_.back();
    if (parent.IsObject()) {
      parent.Add(std::move(pendingKeys_.back()), std::move(v));
      pendingKeys_.pop_back();
    } else {
      parent.Add(std::move(v));
    }
    return true;
  }
  bool Open(Value v) {
    if (static_cast<int>(stack_.size()) >= maxDepth_) {
      depthExceeded_ = true;
      return false;
    }
    stack_.push_back(std::move(v));
    return true;
  }
  bool Close() {
    Value done = std::move(stack_.back());
    stack_.pop_back();
    return Put(std::move(done));
  }

  int maxDepth_;
  std::string_view text_;  // as written, before the out-of-range numbers were replaced
  const std::vector<OutOfRangeNumber>& outOfRange_;
  std::size_t numbers_ = 0;
  std::size_t restored_ = 0;
  bool depthExceeded_ = false;
  std::string error_;
  std::vector<Value> stack_;
  std::vector<std::string> pendingKeys_;
  Value root_;
};

std::string CleanMessage(std::string message) {
  // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
  if (!message.empty() && message.front() == '[') {
    auto close = message.find("] ");
    if (close != std::string::npos) message.erase(0, close + 2);
  }
  // The parser quotes the text of the token it failed in ("; last read: '...'"): a piece of the
  // document, which may be a token or a password. Keep the position, drop the text.
  constexpr std::string_view kLastRead = "; last read: '";
  if (auto at = message.find(kLastRead); at != std::string::npos) {
    auto expected = message.rfind("'; expected ");
    std::string tail = expected != std::string::npos && expected >= at + kLastRead.size() ? message.substr(expected + 1) : "";
    message = message.substr(0, at) + tail;
  }
  return message;
}

void AppendHex4(std::string& out, unsigned unit) {
  out += "\\u";
  text::AppendUpperHex(out, unit, 4);
}

void Write(std::string& out, const Value& v, Layout layout, int depth) {
  auto newline = [&](int level) {
    if (layout == Layout::Indented) {
      out.push_back('\n');
      out.append(static_cast<std::size_t>(level) * 2, ' ');
    }
  };
  switch (v.GetKind()) {
    case Kind::Null: out += "null"; break;
    case Kind::True: out += "true"; break;
    case Kind::False: out += "false"; break;
    case Kind::Number: out += v.Text(); break;
    case Kind::String: AppendQuoted(out, v.Text()); break;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v.Items()) {
        if (!first) out.push_back(',');
        first = false;
        newline(depth + 1);
        Write(out, item, layout, depth + 1);
      }
      if (!v.Items().empty()) newline(depth);
      out.push_back(']');
      break;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [name, member] : v.Members()) {
        if (!first) out.push_back(',');
        first = false;
        newline(depth + 1);
        AppendQuoted(out, name);
        out += layout == Layout::Indented ? ": " : ":";
        Write(out, member, layout, depth + 1);
      }
      if (!v.Members().empty()) newline(depth);
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

Value Parse(std::string_view text, const ReadOptions& options) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    if (!options.skipByteOrderMark) throw JsonException("'0xEF' is an invalid start of a value.");
    text.remove_prefix(3);
  }
  RefuseNulBytes(text);
  const std::vector<OutOfRangeNumber> outOfRange = FindOutOfRangeNumbers(text, options.allowComments);
  std::string parsed;
  if (!outOfRange.empty()) {
    parsed.assign(text);
    for (const auto& number : outOfRange) {
      std::fill_n(parsed.begin() + static_cast<std::ptrdiff_t>(number.offset), number.length, '0');
      parsed[number.offset + 1] = 'e';
    }
  }
  TreeBuilder builder(options.maxDepth, text, outOfRange);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(outOfRange.empty() ? text : std::string_view(parsed), &builder,
                                   nlohmann::json::input_format_t::json, true, options.allowComments);
  } catch (const nlohmann::json::exception& e) {
    throw JsonException(CleanMessage(e.what()));
  }
  if (!ok) {
    if (builder.DepthExceeded())
      throw JsonException("The maximum configured depth of " + std::to_string(options.maxDepth) +
                          " has been exceeded.");
    throw JsonException(builder.Error().empty() ? "The input is not valid JSON." : CleanMessage(builder.Error()));
  }
  return builder.TakeRoot();
}

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const text::Utf8Sequence sequence = text::DecodeUtf8(text, i);
    i += sequence.length;
    const auto cp = static_cast<unsigned>(sequence.codePoint);
    switch (cp) {
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '"': case '&': case '\'': case '+': case '<': case '>': case '`':
        AppendHex4(out, cp);
        continue;
      default: break;
    }
    if (cp < 0x20 || cp >= 0x7F) {
      if (cp > 0xFFFF) {
        unsigned v = cp - 0x10000;
        AppendHex4(out, 0xD800 + (v >> 10));
        AppendHex4(out, 0xDC00 + (v & 0x3FF));
      } else {
        AppendHex4(out, cp);
      }
    } else {
      out.push_back(static_cast<char>(cp));
    }
  }
  out.push_back('"');
}

std::string Serialize(const Value& value, Layout layout) {
  std::string out;
  Write(out, value, layout, 0);
  return out;
}

}  // namespace platform::json
