#include "platform/json/Json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/Exception.hpp"
#include "platform/text/Hex.hpp"
#include "platform/text/Invariant.hpp"
#include "platform/text/Utf8.hpp"

namespace platform::json {

// With the reader, whose failures it repeats: the value itself knows no failure kinds.
void Value::ThrowUnreadable() const { throw JsonException(text_); }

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

// A surrogate escape of a string that no escape of the other half completes: the parser refuses
// it ("\ud800" alone, or "\udc00" without a high half before it).
struct LoneSurrogate {
  std::size_t string;   // among all strings of the document (member names included), in document order
  std::size_t escape;   // offset of the escape's backslash
  std::size_t failure;  // offset of the character at which the parser gives up
  bool high;            // a high half without its low half (else a low half alone)
  std::size_t line = 0, column = 0;  // of `failure`, counted as the parser counts them
};

struct DocumentScan {
  std::vector<OutOfRangeNumber> numbers;
  std::vector<LoneSurrogate> surrogates;  // only when asked for
};

// The value of the escape "\uXXXX" at `i`, or none when there is no such escape.
std::optional<unsigned> UnicodeEscapeAt(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return std::nullopt;
  const long value = text::HexValue(s, i + 2, 4);
  if (value < 0) return std::nullopt;
  return static_cast<unsigned>(value);
}

// Skips the string whose opening quotation mark is at `i` and returns the offset after it;
// collects its lone surrogate escapes into `found` when given.
std::size_t ScanString(std::string_view text, std::size_t i, std::size_t index, std::vector<LoneSurrogate>* found) {
  for (++i; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] != '\\') continue;
    const std::optional<unsigned> unit = found ? UnicodeEscapeAt(text, i) : std::nullopt;
    if (!unit) {
      ++i;  // the escaped character
      continue;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const std::size_t next = i + 6;
      const std::optional<unsigned> low = UnicodeEscapeAt(text, next);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        i = next + 5;  // the pair
        continue;
      }
      // The parser reads on: the next character must be a backslash, then "u" and four digits.
      if (next >= text.size() || text[next] != '\\') found->push_back({index, i, next, true});
      else if (next + 1 >= text.size() || text[next + 1] != 'u') found->push_back({index, i, next + 1, true});
      else if (low) found->push_back({index, i, next + 5, true});
      // else: "\u" without four digits, which the parser refuses for what it is
    } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
      found->push_back({index, i, i + 5, false});
    }
    i += 5;
  }
  return i + 1;
}

// The numbers outside strings and comments whose value no double holds, and the strings that
// hold lone surrogate escapes. Only a well-formed document needs to be read right (the parser
// refuses any other), and in one every digit or minus sign outside strings and comments starts
// a number.
DocumentScan ScanDocument(std::string_view text, bool comments, bool surrogates) {
  DocumentScan found;
  std::size_t numbers = 0, strings = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      i = ScanString(text, i, strings++, surrogates ? &found.surrogates : nullptr);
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
      if (length >= 5 && !text::TryParseDouble(text.substr(i, length))) found.numbers.push_back({numbers, i, length});
      ++numbers;
      i += length;
    } else {
      ++i;
    }
  }
  // Lines and columns as the parser's own messages count them: bytes, lines ended by LF.
  std::size_t line = 1, lineStart = 0, at = 0;
  for (LoneSurrogate& lone : found.surrogates) {
    for (; at < lone.failure && at < text.size(); ++at) {
      if (text[at] == '\n') {
        ++line;
        lineStart = at + 1;
      }
    }
    lone.line = line;
    lone.column = lone.failure - lineStart + 1;
  }
  return found;
}

std::string LoneSurrogateMessage(const LoneSurrogate& lone, bool memberName) {
  return "parse error at line " + std::to_string(lone.line) + ", column " + std::to_string(lone.column) +
         ": syntax error while parsing " + (memberName ? "object key" : "value") + " - invalid string: " +
         (lone.high ? "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"
                    : "surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF") +
         (memberName ? "; expected string literal" : "");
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
  TreeBuilder(int maxDepth, std::string_view text, const DocumentScan& scan)
      : maxDepth_(maxDepth), text_(text), outOfRange_(scan.numbers), surrogates_(scan.surrogates) {}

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
  bool string(string_t& val) override {
    if (const LoneSurrogate* lone = TakeLoneSurrogate()) return Put(Value::UnreadableString(LoneSurrogateMessage(*lone, false)));
    return Put(Value::String(std::move(val)));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(Value::Object()); }
  bool key(string_t& val) override {
    if (const LoneSurrogate* lone = TakeLoneSurrogate()) {
      error_ = LoneSurrogateMessage(*lone, true);
      return false;
    }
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
  // The first lone surrogate of the string that the parser reports now, if it holds any.
  const LoneSurrogate* TakeLoneSurrogate() {
    const std::size_t index = strings_++;
    if (surrogate_ == surrogates_.size() || surrogates_[surrogate_].string != index) return nullptr;
    const LoneSurrogate* first = &surrogates_[surrogate_];
    while (surrogate_ < surrogates_.size() && surrogates_[surrogate_].string == index) ++surrogate_;
    return first;
  }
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
  const std::vector<LoneSurrogate>& surrogates_;
  std::size_t numbers_ = 0;
  std::size_t restored_ = 0;
  std::size_t strings_ = 0;
  std::size_t surrogate_ = 0;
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
    // The parser skips a mark of its own: a second one is refused here, as it is no JSON.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") throw JsonException("'0xEF' is an invalid start of a value.");
  }
  RefuseNulBytes(text);
  const DocumentScan scan = ScanDocument(text, options.allowComments, options.deferLoneSurrogates);
  const bool copied = !scan.numbers.empty() || !scan.surrogates.empty();
  std::string parsed;
  if (copied) {
    parsed.assign(text);
    for (const auto& number : scan.numbers) {
      std::fill_n(parsed.begin() + static_cast<std::ptrdiff_t>(number.offset), number.length, '0');
      parsed[number.offset + 1] = 'e';
    }
    for (const auto& lone : scan.surrogates) parsed.replace(lone.escape + 2, 4, "FFFD");
  }
  TreeBuilder builder(options.maxDepth, text, scan);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(copied ? std::string_view(parsed) : text, &builder,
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
