#include "platform/json/Json.hpp"

#include <nlohmann/json.hpp>

#include <vector>

#include "platform/Exception.hpp"

namespace platform::json {
namespace {

// Builds the document tree from the parser's events; keeps duplicates and number text.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TreeBuilder(int maxDepth) : maxDepth_(maxDepth) {}

  bool null() override { return Put(Value::Null()); }
  bool boolean(bool val) override { return Put(Value::Bool(val)); }
  bool number_integer(number_integer_t val) override { return Put(Value::Integer(val)); }
  bool number_unsigned(number_unsigned_t val) override { return Put(Value::Unsigned(val)); }
  bool number_float(number_float_t, const string_t& s) override { return Put(Value::NumberText(s)); }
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
  static const char* hex = "0123456789ABCDEF";
  out += "\\u";
  out.push_back(hex[(unit >> 12) & 15]);
  out.push_back(hex[(unit >> 8) & 15]);
  out.push_back(hex[(unit >> 4) & 15]);
  out.push_back(hex[unit & 15]);
}

// Decodes one UTF-8 sequence at `i`; returns U+FFFD for malformed input and advances `i`.
unsigned DecodeUtf8(std::string_view s, std::size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  unsigned cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b >> 6) != 2) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  static const unsigned minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  i += len;
  if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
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
  TreeBuilder builder(options.maxDepth);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true,
                                   options.allowComments);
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
    unsigned cp = DecodeUtf8(text, i);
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
