#pragma once

// One member table per record drives both its reader and its writer:
//
//   inline const auto kErrorDtoMapping = json::Record<ErrorDto>(
//       json::Field("errorCode", json::Enum<ErrorCodes>(kErrorCodeTexts, json::EnumText::WrittenForm),
//                   &ErrorDto::ErrorCode),
//       json::Field("errorMessage", json::String(), &ErrorDto::ErrorMessage));
//
// Reading looks each name up (the last duplicate wins, unknown members are skipped), converts
// the value with the field's codec and hands all values, in field order, to the record's
// constructor, so the record's own checks apply. A codec's Read gets null for a missing member.

#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Base64.hpp"
#include "platform/Exception.hpp"
#include "platform/Guid.hpp"
#include "platform/json/Json.hpp"
#include "platform/json/JsonValue.hpp"
#include "platform/text/Invariant.hpp"

namespace platform::json {

[[noreturn]] inline void ThrowConversion(std::string_view typeName, const std::string& path) {
  throw JsonException("The JSON value could not be converted to " + std::string(typeName) + ". Path: " + path + ".");
}

inline std::string MemberPath(const std::string& parent, std::string_view name) {
  return parent + "." + std::string(name);
}

// Adds a member to `out` (pairs of name and value, in document order), or replaces the value of
// the one of that name: a name given twice keeps its first place and its last value. `at` maps
// the names to their places (the names must outlive it).
template <class V>
void PutLast(std::vector<std::pair<std::string, V>>& out, std::unordered_map<std::string_view, std::size_t>& at,
             const std::string& name, V value) {
  const auto [it, added] = at.emplace(name, out.size());
  if (added) out.emplace_back(name, std::move(value));
  else out[it->second].second = std::move(value);
}

// Text: missing or null give an absent value; anything but a string is refused.
struct String {
  using Type = std::optional<std::string>;
  Type Read(const Value* v, const std::string& path) const {
    if (!v || v->IsNull()) return std::nullopt;
    if (!v->IsString()) ThrowConversion("String", path);
    return v->Text();
  }
  Value Write(const Type& s) const { return s ? Value::String(*s) : Value::Null(); }
};

// Integers from JSON numbers without fraction or exponent, within the range of T.
// A missing member gives 0; null is refused (use Optional<Integer<T>> for optional members).
template <class T>
struct Integer {
  using Type = T;
  T Read(const Value* v, const std::string& path) const {
    if (!v) return T{};
    if (!v->IsNumber()) ThrowConversion(TypeName(), path);
    const std::string& t = v->Text();
    T out{};
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (ec != std::errc() || end != t.data() + t.size()) ThrowConversion(TypeName(), path);
    return out;
  }
  Value Write(T value) const {
    if constexpr (std::is_signed_v<T>) return Value::Integer(static_cast<std::int64_t>(value));
    else return Value::Unsigned(static_cast<std::uint64_t>(value));
  }
  static const char* TypeName() {
    if constexpr (std::is_same_v<T, std::int32_t>) return "Int32";
    else if constexpr (std::is_same_v<T, std::int64_t>) return "Int64";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "UInt64";
    else return "Integer";
  }
};

struct Double {
  using Type = double;
  double Read(const Value* v, const std::string& path) const {
    if (!v) return 0;
    if (!v->IsNumber()) ThrowConversion("Double", path);
    double out = 0;
    const std::string& t = v->Text();
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (ec != std::errc() || end != t.data() + t.size()) ThrowConversion("Double", path);
    return out;
  }
  Value Write(double d) const { return Value::Double(d); }
};

struct Boolean {
  using Type = bool;
  bool Read(const Value* v, const std::string& path) const {
    if (!v) return false;
    if (!v->IsBool()) ThrowConversion("Boolean", path);
    return v->BoolValue();
  }
  Value Write(bool b) const { return Value::Bool(b); }
};

// Absent for a missing member or null; otherwise the inner codec's value.
template <class C>
struct Optional {
  using Type = std::optional<typename C::Type>;
  C inner{};
  Type Read(const Value* v, const std::string& path) const {
    if (!v || v->IsNull()) return std::nullopt;
    return inner.Read(v, path);
  }
  Value Write(const Type& value) const { return value ? inner.Write(*value) : Value::Null(); }
};

// GUIDs as 36-character hyphenated text (either letter case on reading, lower case written).
// A missing member gives the all-zero GUID; null is refused.
struct GuidText {
  using Type = platform::Guid;
  platform::Guid Read(const Value* v, const std::string& path) const {
    if (!v) return {};
    if (!v->IsString()) ThrowConversion("Guid", path);
    try {
      return platform::Guid::ParseExact(v->Text());
    } catch (const FormatException&) {
      ThrowConversion("Guid", path);
    }
  }
  Value Write(const platform::Guid& g) const { return Value::String(g.ToString()); }
};

// Byte sequences as standard Base64 text; missing or null give an absent value.
struct Bytes {
  using Type = std::optional<std::vector<std::uint8_t>>;
  Type Read(const Value* v, const std::string& path) const {
    if (!v || v->IsNull()) return std::nullopt;
    if (!v->IsString()) ThrowConversion("Byte[]", path);
    try {
      return Base64Decode(v->Text());
    } catch (const FormatException&) {
      ThrowConversion("Byte[]", path);
    }
  }
  Value Write(const Type& b) const { return b ? Value::String(Base64Encode(*b)) : Value::Null(); }
};

// Arrays; missing or null give an absent list. Elements are read with the element codec and
// must be present (an element codec that yields std::optional is unwrapped; null elements are refused).
template <class C>
struct List {
  using Element = typename C::Type;
  static constexpr bool kUnwrap = requires(Element e) { e.has_value(); *e; };
  using Item = std::conditional_t<kUnwrap, std::remove_cvref_t<decltype(*std::declval<Element>())>, Element>;
  using Type = std::optional<std::vector<Item>>;
  C element{};
  Type Read(const Value* v, const std::string& path) const {
    if (!v || v->IsNull()) return std::nullopt;
    if (!v->IsArray()) ThrowConversion("List", path);
    std::vector<Item> out;
    std::size_t index = 0;
    for (const auto& item : v->Items()) {
      std::string itemPath = path + "[" + std::to_string(index++) + "]";
      if (item.IsNull()) ThrowConversion("List element", itemPath);
      if constexpr (kUnwrap) out.push_back(*element.Read(&item, itemPath));
      else out.push_back(element.Read(&item, itemPath));
    }
    return out;
  }
  Value Write(const Type& list) const {
    if (!list) return Value::Null();
    Value array = Value::Array();
    for (const auto& item : *list) {
      if constexpr (kUnwrap) array.Add(element.Write(Element(item)));
      else array.Add(element.Write(item));
    }
    return array;
  }
};

// An object of text values, in document order; a name given twice keeps its first place and
// its last value. Missing or null give an absent map; values may be null.
struct StringMap {
  using Entries = std::vector<std::pair<std::string, std::optional<std::string>>>;
  using Type = std::optional<Entries>;
  Type Read(const Value* v, const std::string& path) const {
    if (!v || v->IsNull()) return std::nullopt;
    if (!v->IsObject()) ThrowConversion("Dictionary", path);
    Entries out;
    std::unordered_map<std::string_view, std::size_t> at;
    for (const auto& [name, value] : v->Members()) {
      std::optional<std::string> text;
      if (!value.IsNull()) {
        if (!value.IsString()) ThrowConversion("String", MemberPath(path, name));
        text = value.Text();
      }
      PutLast(out, at, name, std::move(text));
    }
    return out;
  }
  Value Write(const Type& map) const {
    if (!map) return Value::Null();
    Value object = Value::Object();
    for (const auto& [name, value] : *map) object.Add(name, value ? Value::String(*value) : Value::Null());
    return object;
  }
};

// How an enumeration's text is matched on reading. Every form accepts a JSON integer, taken as
// the numeric value unchanged; all but NameAnyCase also accept a string of decimal digits with an
// optional sign.
enum class EnumText {
  WrittenForm,            // trimmed of white space (text::TrimWhiteSpace), then exactly a written text
  NameIgnoreCase,         // trimmed of white space, then a member name in any letter case
  Name,                   // exactly a member name
  NameAnyCase,            // a member name in any letter case (an exact match wins), untrimmed;
                          // numbers only as JSON numbers, never as digits in a string
};

template <class E>
struct EnumMember {
  E value;
  std::string_view text;
};

template <class E>
struct Enum {
  using Type = E;
  std::vector<EnumMember<E>> members;
  EnumText match = EnumText::WrittenForm;
  std::string_view typeName = "Enum";

  E Read(const Value* v, const std::string& path) const {
    if (!v) return static_cast<E>(0);
    if (v->IsNumber()) {
      std::int32_t n = 0;
      const std::string& t = v->Text();
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
      if (ec != std::errc() || end != t.data() + t.size()) ThrowConversion(typeName, path);
      return static_cast<E>(n);
    }
    if (!v->IsString()) ThrowConversion(typeName, path);
    std::string_view text = v->Text();
    if (match == EnumText::WrittenForm || match == EnumText::NameIgnoreCase)
      text = platform::text::TrimWhiteSpace(text);
    for (const auto& m : members)
      if (m.text == text) return m.value;
    if (match == EnumText::NameIgnoreCase || match == EnumText::NameAnyCase) {
      for (const auto& m : members)
        if (platform::text::EqualsOrdinalIgnoreCase(m.text, text)) return m.value;
    }
    if (match == EnumText::NameAnyCase) ThrowConversion(typeName, path);
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
      std::int32_t n = 0;
      std::string_view signedText = text.front() == '+' ? text.substr(1) : text;
      auto [end, ec] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), n);
      if (ec == std::errc() && end == signedText.data() + signedText.size()) return static_cast<E>(n);
    }
    ThrowConversion(typeName, path);
  }

  Value Write(E value) const {
    for (const auto& m : members)
      if (m.value == value) return Value::String(std::string(m.text));
    return Value::Integer(static_cast<std::int64_t>(value));
  }

  // The text of a member, or its number when the value is no member.
  std::string Text(E value) const {
    for (const auto& m : members)
      if (m.value == value) return std::string(m.text);
    return std::to_string(static_cast<std::int64_t>(value));
  }
};

// The inner codec, except that a missing member gives `whenMissing` (null is still read by the
// inner codec): for members whose constructor default is not what the codec gives for "missing".
template <class C>
struct DefaultWhenMissingCodec {
  using Type = typename C::Type;
  C inner;
  Type whenMissing;
  Type Read(const Value* v, const std::string& path) const { return v ? inner.Read(v, path) : whenMissing; }
  Value Write(const Type& value) const { return inner.Write(value); }
};

template <class C>
DefaultWhenMissingCodec<C> DefaultWhenMissing(C codec, typename C::Type whenMissing) {
  return DefaultWhenMissingCodec<C>{std::move(codec), std::move(whenMissing)};
}

// Any JSON value, kept as read; a missing member gives null.
struct AnyValue {
  using Type = Value;
  Value Read(const Value* v, const std::string&) const { return v ? *v : Value::Null(); }
  Value Write(const Value& v) const { return v; }
};

// Members of an object that a record does not declare, with their values as read, in document
// order (a name given twice keeps its first place and its last value).
using ExtensionMemberList = std::vector<std::pair<std::string, Value>>;

template <class C, class Getter>
struct FieldDef {
  std::string_view name;
  C codec;
  Getter get;
};

// A member of a record: its JSON name, its codec and how to read it from the record.
template <class C, class Getter>
auto Field(std::string_view name, C codec, Getter get) {
  return FieldDef<C, Getter>{name, std::move(codec), std::move(get)};
}

template <class Getter>
struct ExtensionDef {
  Getter get;
};

// Collects every member that no field of the record names (read), and writes them after the
// named members (write). At most one per record; the getter yields an ExtensionMemberList.
template <class Getter>
auto ExtensionMembers(Getter get) {
  return ExtensionDef<Getter>{std::move(get)};
}

template <class R, class... Fields>
class RecordMapping {
 public:
  explicit RecordMapping(Fields... fields) : fields_(std::move(fields)...) {}

  // Reads the record; throws JsonException for a value that is no object.
  R FromValue(const Value& v, const std::string& path = "$") const {
    if (!v.IsObject()) ThrowConversion("object", path);
    return std::apply(
        // Braces: the members are read in field order.
        [&](const auto&... f) { return R{ReadField(f, v, path)...}; }, fields_);
  }

  // Reads a whole document: null gives no record.
  std::optional<R> Deserialize(std::string_view text, const ReadOptions& options = {}) const {
    Value v = Parse(text, options);
    if (v.IsNull()) return std::nullopt;
    return FromValue(v);
  }

  Value ToValue(const R& record) const {
    Value object = Value::Object();
    std::apply([&](const auto&... f) { (WriteField(f, record, object), ...); }, fields_);
    return object;
  }

  std::string Serialize(const R& record, Layout layout) const { return json::Serialize(ToValue(record), layout); }

 private:
  template <class C, class G>
  static auto ReadField(const FieldDef<C, G>& f, const Value& object, const std::string& path) {
    return f.codec.Read(object.Find(f.name), MemberPath(path, f.name));
  }
  template <class G>
  ExtensionMemberList ReadField(const ExtensionDef<G>&, const Value& object, const std::string&) const {
    ExtensionMemberList out;
    std::unordered_map<std::string_view, std::size_t> at;
    for (const auto& [name, value] : object.Members()) {
      if (IsDeclared(name)) continue;
      PutLast(out, at, name, value);
    }
    return out;
  }
  template <class C, class G>
  static void WriteField(const FieldDef<C, G>& f, const R& record, Value& object) {
    object.Add(std::string(f.name), f.codec.Write(std::invoke(f.get, record)));
  }
  template <class G>
  static void WriteField(const ExtensionDef<G>& f, const R& record, Value& object) {
    for (const auto& [name, value] : std::invoke(f.get, record)) object.Add(name, value);
  }
  template <class C, class G>
  static bool Names(const FieldDef<C, G>& f, std::string_view name) { return f.name == name; }
  template <class G>
  static bool Names(const ExtensionDef<G>&, std::string_view) { return false; }
  bool IsDeclared(std::string_view name) const {
    return std::apply([&](const auto&... f) { return (Names(f, name) || ...); }, fields_);
  }

  std::tuple<Fields...> fields_;
};

template <class R, class... Fields>
auto Record(Fields... fields) {
  return RecordMapping<R, Fields...>(std::move(fields)...);
}

// A nested record; missing or null give an absent value.
template <class M>
struct Nested {
  const M* mapping;
  using R = std::remove_cvref_t<decltype(std::declval<const M&>().FromValue(std::declval<const Value&>()))>;
  using Type = std::optional<R>;
  Type Read(const Value* v, const std::string& path) const {
    if (!v || v->IsNull()) return std::nullopt;
    return mapping->FromValue(*v, path);
  }
  Value Write(const Type& r) const { return r ? mapping->ToValue(*r) : Value::Null(); }
};

template <class M>
Nested<M> NestedRecord(const M& mapping) {
  return Nested<M>{&mapping};
}

}  // namespace platform::json
