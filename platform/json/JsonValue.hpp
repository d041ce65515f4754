#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::json {

enum class Kind { Null, False, True, Number, String, Array, Object };

// A JSON document tree. Numbers keep their text exactly as written (or as produced by the
// writer), objects keep every member in order, duplicates included; lookups take the last one.
class Value {
 public:
  Value() = default;  // null
  static Value Null() { return Value(); }
  static Value Bool(bool b);
  static Value String(std::string text);
  static Value NumberText(std::string rawText);  // must be valid JSON number text
  // A string that the reader could not decode (a lone surrogate escape): it fails with a
  // JsonException carrying `failure` when its text is asked for, so only a reader that looks at it fails.
  static Value UnreadableString(std::string failure);
  static Value Integer(std::int64_t v);
  static Value Unsigned(std::uint64_t v);
  static Value Double(double v);  // shortest text that reads back to the same value
  static Value Array();
  static Value Object();

  Kind GetKind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsBool() const { return kind_ == Kind::True || kind_ == Kind::False; }
  bool IsString() const { return kind_ == Kind::String; }
  bool IsNumber() const { return kind_ == Kind::Number; }
  bool IsArray() const { return kind_ == Kind::Array; }
  bool IsObject() const { return kind_ == Kind::Object; }

  // String contents (UTF-8) or the raw number text.
  const std::string& Text() const {
    if (unreadable_) ThrowUnreadable();
    return text_;
  }
  bool BoolValue() const { return kind_ == Kind::True; }

  const std::vector<Value>& Items() const { return items_; }
  std::vector<Value>& Items() { return items_; }
  const std::vector<std::pair<std::string, Value>>& Members() const { return members_; }
  std::vector<std::pair<std::string, Value>>& Members() { return members_; }

  // Last member with exactly this name, or null when there is none.
  const Value* Find(std::string_view name) const;

  Value& Add(Value item);                       // arrays
  Value& Add(std::string name, Value member);   // objects

  bool operator==(const Value& other) const;

  // Name of the kind as the configuration reader reports it: "Object", "Array", "String", ...
  static const char* KindName(Kind kind);

 private:
  [[noreturn]] void ThrowUnreadable() const;

  Kind kind_ = Kind::Null;
  bool unreadable_ = false;  // a String whose text_ holds the failure message
  std::string text_;
  std::vector<Value> items_;
  std::vector<std::pair<std::string, Value>> members_;
};

}  // namespace platform::json
