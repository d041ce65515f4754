#include "platform/json/JsonValue.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace platform::json {

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = b ? Kind::True : Kind::False;
  return v;
}

Value Value::String(std::string text) {
  Value v;
  v.kind_ = Kind::String;
  v.text_ = std::move(text);
  return v;
}

Value Value::UnreadableString(std::string failure) {
  Value v = String(std::move(failure));
  v.unreadable_ = true;
  return v;
}

Value Value::NumberText(std::string rawText) {
  Value v;
  v.kind_ = Kind::Number;
  v.text_ = std::move(rawText);
  return v;
}

Value Value::Integer(std::int64_t i) { return NumberText(std::to_string(i)); }
Value Value::Unsigned(std::uint64_t i) { return NumberText(std::to_string(i)); }

Value Value::Double(double d) {
  // Checked before formatting because to_chars would write inf or nan, which JSON does not allow.
  if (!std::isfinite(d)) throw std::invalid_argument("JSON cannot hold a non-finite number");
  char buffer[64];
  // The shortest form takes at most 24 characters, so the buffer suffices; 1.0 becomes "1".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  (void)ec;
  return NumberText(std::string(buffer, end));
}

Value Value::Array() {
  Value v;
  v.kind_ = Kind::Array;
  return v;
}

Value Value::Object() {
  Value v;
  v.kind_ = Kind::Object;
  return v;
}

const Value* Value::Find(std::string_view name) const {
  const Value* found = nullptr;
  // No early exit: for a=1, a=2 the pointer ends on 2. A later Add may invalidate it.
  for (const auto& [key, value] : members_)
    if (key == name) found = &value;
  return found;
}

Value& Value::Add(Value item) {
  items_.push_back(std::move(item));
  // Valid only until the next Add, which may reallocate.
  return items_.back();
}

Value& Value::Add(std::string name, Value member) {
  members_.emplace_back(std::move(name), std::move(member));
  return members_.back().second;
}

bool Value::operator==(const Value& other) const {
  return kind_ == other.kind_ && unreadable_ == other.unreadable_ && text_ == other.text_ && items_ == other.items_ && members_ == other.members_;
}

const char* Value::KindName(Kind kind) {
  switch (kind) {
    case Kind::Null: return "Null";
    case Kind::False: return "False";
    case Kind::True: return "True";
    case Kind::Number: return "Number";
    case Kind::String: return "String";
    case Kind::Array: return "Array";
    case Kind::Object: return "Object";
  }
  return "Undefined";
}

}  // namespace platform::json
