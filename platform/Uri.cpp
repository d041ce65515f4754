#include "platform/Uri.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "platform/Exception.hpp"
#include "platform/text/Ascii.hpp"
#include "platform/text/Hex.hpp"

namespace platform {
namespace {

struct UrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// One part of the parsed URL, or nothing when the URL has no such part.
std::optional<std::string> GetPart(CURLU* h, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(h, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

std::string Describe(CURLUcode rc) {
  switch (rc) {
    case CURLUE_BAD_SCHEME:
    case CURLUE_NO_SCHEME:
    case CURLUE_BAD_SLASHES:
    case CURLUE_MALFORMED_INPUT:
      return "The format of the URI could not be determined.";
    case CURLUE_NO_HOST:
    case CURLUE_BAD_HOSTNAME:
    case CURLUE_BAD_IPV6:
      return "The hostname could not be parsed.";
    case CURLUE_BAD_PORT_NUMBER:
      return "Invalid port specified.";
    default:
      return std::string(curl_url_strerror(rc)) + ".";
  }
}

// "%" and the two upper-case hexadecimal digits of the byte.
void AppendEscape(std::string& out, unsigned char byte) {
  out += '%';
  text::AppendUpperHex(out, byte, 2);
}

// The canonical text with its path, query and fragment escaped as RFC 3986 asks (2.1, 6.2.2.1):
// every byte outside ASCII written as "%" and two upper-case hexadecimal digits, as
// EscapeDataString writes them, and the digits of the escapes it holds in upper case. curl keeps
// such bytes as they are and escapes them in lower case when it sends the request. The
// authority is left as written: its user information may hold a password, whose spelling the
// secret guard knows.
std::string NormaliseEscapes(const std::string& url) {
  const std::size_t authority = url.find("://");
  const std::size_t path = authority == std::string::npos ? 0 : url.find('/', authority + 3);
  if (path == std::string::npos) return url;
  std::string out = url.substr(0, path);
  for (std::size_t i = path; i < url.size(); ++i) {
    const auto byte = static_cast<unsigned char>(url[i]);
    if (byte >= 0x80) {
      AppendEscape(out, byte);
    } else if (byte == '%' && text::HexValue(url, i + 1, 2) >= 0) {
      out += '%';
      out += text::ToUpperAscii(url[++i]);
      out += text::ToUpperAscii(url[++i]);
    } else {
      out += url[i];
    }
  }
  return out;
}

}  // namespace

std::string Uri::ParseInto(std::string_view text, Uri& out) {
  if (text.empty()) return "The URI is empty.";
  if (text.find('\0') != std::string_view::npos) return Describe(CURLUE_MALFORMED_INPUT);
  const std::string input(text);

  // The canonical text is read a second time and the parts are taken from that reading: curl
  // decodes escapes in the host after checking it, so a first reading can yield a host that only
  // a second one checks or normalises ("h.%7F" holds DEL and is refused; "%38" is "8", which a
  // second reading takes for the IPv4 address 0.0.0.8). After the second reading the canonical
  // text reads back to itself.
  UrlHandle h;
  std::string url = input;
  for (int reading = 0; reading < 2; ++reading) {
    h.reset(curl_url());
    if (!h) return Describe(CURLUE_OUT_OF_MEMORY);
    if (CURLUcode rc = curl_url_set(h.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
      return Describe(rc);
    // curl keeps the host's letter case; the canonical form has it in lower case.
    if (auto parsedHost = GetPart(h.get(), CURLUPART_HOST)) {
      out.host_ = text::ToLowerAscii(*parsedHost);
      if (CURLUcode rc = curl_url_set(h.get(), CURLUPART_HOST, out.host_.c_str(), 0); rc != CURLUE_OK) return Describe(rc);
    } else {
      out.host_.clear();
    }
    auto canonical = GetPart(h.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
    if (!canonical) return Describe(CURLUE_MALFORMED_INPUT);
    url = NormaliseEscapes(*canonical);
  }
  out.original_ = input;
  out.canonical_ = std::move(url);
  out.scheme_ = GetPart(h.get(), CURLUPART_SCHEME).value_or("");
  out.port_ = -1;
  if (auto portText = GetPart(h.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT))
    std::from_chars(portText->data(), portText->data() + portText->size(), out.port_);
  out.pathAndQuery_ = GetPart(h.get(), CURLUPART_PATH).value_or("/");
  // An empty query ("/p?") is dropped, as the canonical form drops it.
  if (auto query = GetPart(h.get(), CURLUPART_QUERY); query && !query->empty()) out.pathAndQuery_ += "?" + *query;
  return {};
}

Uri Uri::Parse(std::string_view text) {
  Uri uri;
  std::string failure = ParseInto(text, uri);
  if (!failure.empty()) throw UriFormatException("Invalid URI: " + failure);
  return uri;
}

bool Uri::TryParse(std::string_view text, Uri& out) {
  Uri uri;
  if (!ParseInto(text, uri).empty()) return false;
  out = std::move(uri);
  return true;
}

std::string EscapeDataString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) out += c;
    else AppendEscape(out, byte);
  }
  return out;
}

namespace {

// Where the user information of a URI text lies: it starts at `start`, ends at the '@' and holds
// a password after `colon` (npos when it has none). A text without "://" is read as an authority
// when the part before its first '/', '?' or '#' holds no white space.
struct UserInfoSpan {
  std::size_t start, colon, at;
};

std::optional<UserInfoSpan> FindUserInfo(std::string_view text) {
  std::size_t start = 0;
  if (auto scheme = text.find("://"); scheme != std::string_view::npos) {
    start = scheme + 3;
  } else if (text.substr(0, text.find_first_of("/?#")).find_first_of(" \t\r\n\f\v") != std::string_view::npos) {
    return std::nullopt;
  }
  const auto end = std::min(text.find_first_of("/?#", start), text.size());
  const auto at = text.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::nullopt;
  const auto colon = text.find(':', start);
  return UserInfoSpan{start, colon < at ? colon : std::string_view::npos, at};
}

}  // namespace

std::string RedactPassword(std::string_view uriText) {
  std::string text(uriText);
  const auto span = FindUserInfo(uriText);
  if (!span || span->colon == std::string_view::npos) return text;
  return text.replace(span->colon + 1, span->at - span->colon - 1, "***");
}

std::optional<UriCredentials> FindCredentials(std::string_view uriText) {
  const auto span = FindUserInfo(uriText);
  if (!span || span->colon == std::string_view::npos) return std::nullopt;
  return UriCredentials{std::string(uriText.substr(span->start, span->colon - span->start)),
                        std::string(uriText.substr(span->colon + 1, span->at - span->colon - 1))};
}

}  // namespace platform
