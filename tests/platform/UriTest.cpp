#include <gtest/gtest.h>

#include "platform/Exception.hpp"
#include "platform/Uri.hpp"

namespace {

TEST(UriTest, ParsesAbsoluteUris) {
  struct Case {
    const char* text;
    const char* canonical;
    const char* scheme;
    const char* host;
    int port;
    const char* pathAndQuery;
  };
  const std::vector<Case> cases = {
      {"https://Host.example/api/", "https://host.example/api/", "https", "host.example", 443, "/api/"},
      {"HTTPS://HOST.EXAMPLE:443/Api/", "https://host.example/Api/", "https", "host.example", 443, "/Api/"},
      {"http://proxy.example:3128", "http://proxy.example:3128/", "http", "proxy.example", 3128, "/"},
      {"http://127.0.0.1:80/a/../b?x=1", "http://127.0.0.1/b?x=1", "http", "127.0.0.1", 80, "/b?x=1"},
      {"http://host.example/p?", "http://host.example/p", "http", "host.example", 80, "/p"},
      {"https://[::1]:8443/", "https://[::1]:8443/", "https", "[::1]", 8443, "/"},
      {"https://user@host.example/", "https://user@host.example/", "https", "host.example", 443, "/"},
      {"custom+scheme://Some.Host/path", "custom+scheme://some.host/path", "custom+scheme", "some.host", -1, "/path"},
      // An escaped host is decoded first and then read as what it spells.
      {"h:/%38", "h://0.0.0.8/", "h", "0.0.0.8", -1, "/"},
      {"https://%61pi.example/", "https://api.example/", "https", "api.example", 443, "/"},
      // Percent escapes in upper case, those added for non-ASCII bytes and those written in lower case.
      {"https://h.example/caf\xC3\xA9/?q=\xC3\xA9", "https://h.example/caf%C3%A9/?q=%C3%A9", "https", "h.example", 443,
       "/caf%C3%A9/?q=%C3%A9"},
      {"https://h.example/a%2fb%c3%a9/?x=%7e%zz", "https://h.example/a%2Fb%C3%A9/?x=%7E%zz", "https", "h.example", 443,
       "/a%2Fb%C3%A9/?x=%7E%zz"},
      {"https://u:p%2f@h.example/%c3%a9", "https://u:p%2f@h.example/%C3%A9", "https", "h.example", 443, "/%C3%A9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    platform::Uri uri = platform::Uri::Parse(c.text);
    EXPECT_EQ(uri.OriginalString(), c.text);
    EXPECT_EQ(uri.ToString(), c.canonical);
    EXPECT_EQ(uri.Scheme(), c.scheme);
    EXPECT_EQ(uri.Host(), c.host);
    EXPECT_EQ(uri.Port(), c.port);
    EXPECT_EQ(uri.PathAndQuery(), c.pathAndQuery);
    EXPECT_EQ(platform::Uri::Parse(uri.ToString()).ToString(), uri.ToString());
  }
}

TEST(UriTest, RefusesTextsThatAreNoAbsoluteUri) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Invalid URI: The URI is empty."},
      {"not a uri", "Invalid URI: The format of the URI could not be determined."},
      {"/relative/path", "Invalid URI: The format of the URI could not be determined."},
      {"host.example/api/", "Invalid URI: The format of the URI could not be determined."},
      {"https://", "Invalid URI: The hostname could not be parsed."},
      {"https://host.example:99999/", "Invalid URI: Invalid port specified."},
      {std::string("https://h\0st/", 12), "Invalid URI: The format of the URI could not be determined."},
      // Escapes that decode to a character no host may hold.
      {"s://h.%7F/", "Invalid URI: The hostname could not be parsed."},
      {"https://api.example%0A/", "Invalid URI: The hostname could not be parsed."},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      platform::Uri::Parse(text);
      ADD_FAILURE() << "parsed";
    } catch (const platform::UriFormatException& e) {
      EXPECT_EQ(e.Message(), message);
    }
    platform::Uri out;
    EXPECT_FALSE(platform::Uri::TryParse(text, out));
  }
}

TEST(UriTest, EqualityUsesTheCanonicalForm) {
  EXPECT_EQ(platform::Uri::Parse("https://HOST.example:443/api/"), platform::Uri::Parse("https://host.example/api/"));
  EXPECT_FALSE(platform::Uri::Parse("https://host.example/api") == platform::Uri::Parse("https://host.example/api/"));
}

TEST(UriTest, EscapeDataStringKeepsOnlyUnreservedCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"my project", "my%20project"},
      {"a/b?c=d&e#f+g%", "a%2Fb%3Fc%3Dd%26e%23f%2Bg%25"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("a\0b", 3), "a%00b"},
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(platform::EscapeDataString(text), escaped) << text;
}

TEST(UriTest, RedactPasswordKeepsEverythingButThePassword) {
  struct Case {
    std::string text, shown;
  };
  const std::vector<Case> cases = {
      {"http://user:pass@127.0.0.1:3128", "http://user:***@127.0.0.1:3128"},
      {"http://user:p%40ss:x@proxy.example/path?q=a@b", "http://user:***@proxy.example/path?q=a@b"},
      {"http://user:@proxy.example", "http://user:***@proxy.example"},
      {"http://user@proxy.example:3128", "http://user@proxy.example:3128"},
      {"http://proxy.example:3128/a:b@c", "http://proxy.example:3128/a:b@c"},
      {"http://proxy.example:3128", "http://proxy.example:3128"},
      {"not a uri: x@y", "not a uri: x@y"},
      // A proxy setting written without a scheme is still read as user information.
      {"user:pass@proxy.example:3128", "user:***@proxy.example:3128"},
      {"user:pass@proxy.example/a:b@c", "user:***@proxy.example/a:b@c"},
      {"user@proxy.example:3128", "user@proxy.example:3128"},
      {"proxy.example:3128", "proxy.example:3128"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::RedactPassword(c.text), c.shown) << c.text;
}

TEST(UriTest, FindCredentialsReadsWhatRedactPasswordHides) {
  struct Case {
    std::string text;
    std::optional<std::pair<std::string, std::string>> credentials;
  };
  const std::vector<Case> cases = {
      {"http://user:p%40ss:x@proxy.example/path?q=a@b", std::pair<std::string, std::string>{"user", "p%40ss:x"}},
      {"user:pass@proxy.example:3128", std::pair<std::string, std::string>{"user", "pass"}},
      {"https://:pass@host.example/", std::pair<std::string, std::string>{"", "pass"}},
      {"http://user:@proxy.example", std::pair<std::string, std::string>{"user", ""}},
      {"http://user@proxy.example:3128", std::nullopt},
      {"http://proxy.example:3128/a:b@c", std::nullopt},
      {"not a uri: x@y", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = platform::FindCredentials(c.text);
    ASSERT_EQ(found.has_value(), c.credentials.has_value()) << c.text;
    if (!found) continue;
    EXPECT_EQ(found->userName, c.credentials->first) << c.text;
    EXPECT_EQ(found->password, c.credentials->second) << c.text;
  }
}

}  // namespace
