#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// An absolute URI, parsed and normalised with libcurl's URL API.
class Uri {
 public:
  Uri() = default;
  // Throws UriFormatException when the text is no absolute URI.
  static Uri Parse(std::string_view text);
  static bool TryParse(std::string_view text, Uri& out);

  // The text exactly as it was given.
  const std::string& OriginalString() const { return original_; }
  // The canonical form: scheme and host in lower case, default port dropped.
  const std::string& ToString() const { return canonical_; }
  const std::string& Scheme() const { return scheme_; }
  const std::string& Host() const { return host_; }
  int Port() const { return port_; }  // explicit or default port
  const std::string& PathAndQuery() const { return pathAndQuery_; }

  bool operator==(const Uri& other) const { return canonical_ == other.canonical_; }

 private:
  // Fills `out`; returns the failure text, empty on success.
  static std::string ParseInto(std::string_view text, Uri& out);

  std::string original_, canonical_, scheme_, host_, pathAndQuery_;
  int port_ = -1;
};

// RFC 3986 data-string escaping, for a path piece, a query name or a query value: letters,
// digits and "-._~" stay, every other byte (of the UTF-8 text) is written as "%" and two
// upper-case hexadecimal digits.
std::string EscapeDataString(std::string_view text);

// The URI text with the password of its user information ("scheme://user:password@host...", or
// "user:password@host..." without a scheme, as a proxy setting may be written) replaced by "***",
// for logs; any other text unchanged.
std::string RedactPassword(std::string_view uriText);

// The user name and the password of a URI text's user information, as written (still
// percent-encoded), read as RedactPassword reads it; none when the text carries no password.
struct UriCredentials {
  std::string userName, password;
};
std::optional<UriCredentials> FindCredentials(std::string_view uriText);

}  // namespace platform
