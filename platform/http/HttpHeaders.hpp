#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Exception.hpp"

namespace platform::http {

// The method of a request as its wire text ("GET", "POST", ...). Methods compare ordinally and
// case-insensitively, as HTTP defines them.
class HttpMethod {
 public:
  HttpMethod() : method_("GET") {}
  explicit HttpMethod(std::string method);

  static HttpMethod Get() { return HttpMethod("GET"); }
  static HttpMethod Head() { return HttpMethod("HEAD"); }
  static HttpMethod Post() { return HttpMethod("POST"); }
  static HttpMethod Put() { return HttpMethod("PUT"); }
  static HttpMethod Patch() { return HttpMethod("PATCH"); }
  static HttpMethod Delete() { return HttpMethod("DELETE"); }
  static HttpMethod Options() { return HttpMethod("OPTIONS"); }
  static HttpMethod Trace() { return HttpMethod("TRACE"); }
  static HttpMethod Connect() { return HttpMethod("CONNECT"); }

  const std::string& Method() const { return method_; }
  const std::string& ToString() const { return method_; }
  bool operator==(const HttpMethod& other) const;

 private:
  std::string method_;
};

// The longest header value that is sent: far above any real token or credential, and below what
// the transport can write at all.
inline constexpr std::size_t kMaxHeaderValueLength = std::size_t{64} << 10;

// Header fields in the order they were first added. Names compare case-insensitively and keep
// the spelling of their first addition; a name holds one or more values. Finding a name takes
// constant time on average, so collecting n fields takes time in proportion to n.
class HttpHeaders {
 public:
  using Entry = std::pair<std::string, std::vector<std::string>>;

  // Adds a value after checking the name is an HTTP token and the value holds no line break
  // or NUL and is at most kMaxHeaderValueLength long; throws FormatException otherwise (whose
  // message names the header, never the value).
  void Add(std::string_view name, std::string_view value);
  void Add(std::string_view name, const std::vector<std::string>& values);
  // Adds a value as it is; returns false (and adds nothing) when the name is no HTTP token or
  // the value would break the header framing (CR, LF or NUL). A value too long to send is kept,
  // for the transport to refuse by name.
  bool TryAddWithoutValidation(std::string_view name, std::string_view value);
  // Replaces every value of the name by one value (validated as by Add).
  void Set(std::string_view name, std::string_view value);
  // Removes the name with all its values; false when it was not there.
  bool Remove(std::string_view name);

  bool Contains(std::string_view name) const;
  // The values of a name, or null when the name is absent.
  const std::vector<std::string>* TryGetValues(std::string_view name) const;
  // The values of a name joined by ", ", or none when absent.
  std::optional<std::string> GetValue(std::string_view name) const;

  const std::vector<Entry>& Entries() const { return entries_; }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  bool Empty() const { return entries_.empty(); }
  // The number of names.
  std::size_t Count() const { return entries_.size(); }
  void Clear() {
    entries_.clear();
    index_.clear();
  }

  // True when the name is a valid HTTP token (RFC 9110 tchar).
  static bool IsValidName(std::string_view name);

 private:
  Entry* Find(std::string_view name);
  const Entry* Find(std::string_view name) const;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;  // lower-case name to its place in entries_
};

// The refusal of a header value: names the header, never the value, which may be a credential
// (an Authorization header built from a token that ends in a carriage return), and this message
// reaches the error document.
FormatException InvalidHeaderValueFailure(std::string_view name);

}  // namespace platform::http
