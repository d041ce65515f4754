/*
 * Runs HTTPS requests through HttpClient against servers on the loopback address and checks which
 * certificates are accepted, when a TLS connection is reused and whether a proxy is used. The
 * fixture clears the proxy and trust variables and starts a server whose certificate comes from
 * ca_. Each test then sets the variables it needs and sends its requests. Environment variables
 * belong to the whole process, so every change goes through a ScopedEnv, which puts the old values
 * back at the end of its scope.
 */
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <cstdio>
#include <optional>

#include "platform/http/CurlHandler.hpp"
#include "platform/http/HttpClient.hpp"
#include "tests/platform/http/HttpTestServer.hpp"
#include "tests/support/HttpsServer.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestCa.hpp"
#include "tests/support/TinyProxy.hpp"

namespace platform::http {
namespace {

// A directory in OpenSSL's hashed layout ("<subject hash>.0") holding the certificate.
std::filesystem::path WriteHashedCaDir(const testsupport::TempDir& dir, const testsupport::Certificate& ca) {
  // d2i_X509 moves the pointer it is given past the bytes it has read, so it gets this local copy.
  const unsigned char* der = ca.der.data();
  X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(ca.der.size()));
  char name[32];
  // OpenSSL looks a CA up by the hash of its subject name, written as eight lower-case hex digits.
  // The suffix .0 marks the first certificate with that hash. The name takes 10 characters plus
  // the terminator.
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(x509));
  X509_free(x509);
  auto path = dir.MakeDir("hashed");
  dir.Write(path / name, ca.Pem());
  return path;
}

class HttpsTransportTest : public ::testing::Test {
 protected:
  // Routes are registered before Start, so the server never runs without /ping. The one-second
  // keep-alive timeout limits how long an idle client connection can hold up the server when it
  // stops.
  void SetUp() override {
    env_.ClearProxies().Set("SSL_CERT_FILE", std::nullopt).Set("SSL_CERT_DIR", std::nullopt);
    server_.Raw().set_keep_alive_timeout(1);
    server_->Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
    server_.Start();
  }

  // Members are destroyed in reverse order, so the environment is restored last, after the server
  // and the temporary directory are gone.
  httptest::ScopedEnv env_;
  testsupport::TempDir dir_;
  testsupport::TestCa ca_;
  testsupport::TestCa otherCa_{"Unrelated Test Root CA"};
  // Built from ca_, which therefore has to be declared above it.
  testsupport::HttpsServer server_{ca_.Server()};
};

TEST_F(HttpsTransportTest, ServerIsTrustedOnlyThroughTheConfiguredTrustStore) {
  const auto trusted = ca_.WriteCaBundle(dir_ / "ca.pem").string();
  const auto untrusted = otherCa_.WriteCaBundle(dir_ / "other.pem").string();
  const auto hashedDir = WriteHashedCaDir(dir_, ca_.Root()).string();
  struct Case {
    std::string name;
    std::optional<std::string> certFile, certDir;
    bool succeeds;
  };
  const std::vector<Case> cases = {
      {"system store only", std::nullopt, std::nullopt, false},
      {"another CA's bundle", untrusted, std::nullopt, false},
      {"the server's CA as SSL_CERT_FILE", trusted, std::nullopt, true},
      {"the server's CA in SSL_CERT_DIR", std::nullopt, hashedDir, true},
  };
  // The client exists before any case sets its variables, so the trust settings have to take
  // effect on a later Send.
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httptest::ScopedEnv scope;
    scope.Set("SSL_CERT_FILE", c.certFile).Set("SSL_CERT_DIR", c.certDir);
    HttpRequestMessage request(HttpMethod::Get(), server_.Url() + "ping");
    if (c.succeeds) {
      EXPECT_EQ(client.Send(request)->Content().ReadAsString(), "pong");
    } else {
      // Only HttpRequestException counts as the expected refusal, and its message must mention the
      // certificate. An exception of another type leaves the test body and fails the test.
      try {
        client.Send(request);
        ADD_FAILURE() << "an untrusted server was accepted";
      } catch (const HttpRequestException& e) {
        EXPECT_NE(e.Message().find("certificate"), std::string::npos) << e.Message();
      }
    }
  }
}

TEST_F(HttpsTransportTest, ConsecutiveRequestsReuseTheTlsConnection) {
  env_.Set("SSL_CERT_FILE", ca_.WriteCaBundle(dir_ / "ca.pem").string());
  // Each round makes and destroys its own client, so a count of one TLS connection shows that the
  // connection outlives the client that opened it.
  for (int i = 0; i < 3; ++i) {
    HttpClient client;
    HttpRequestMessage request(HttpMethod::Get(), server_.Url() + "ping");
    EXPECT_EQ(client.Send(request)->StatusCode(), 200);
  }
  EXPECT_EQ(server_.TlsConnectionCount(), 1);
}

TEST_F(HttpsTransportTest, ProxySettingsDecideTheRoute) {
  testsupport::TinyProxy proxy;
  env_.Set("SSL_CERT_FILE", ca_.WriteCaBundle(dir_ / "ca.pem").string());
  httptest::LocalServer<> plain([](httplib::Server& s) {
    s.Get("/plain", [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
  });
  // The TLS server answers once per connection, so that no case reuses a tunnel of another.
  testsupport::HttpsServer tls(ca_.Server());
  tls.Raw().set_keep_alive_max_count(1);
  tls->Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
  tls.Start();
  const std::string httpsUrl = tls.Url() + "ping";
  // For https the proxy sees just a CONNECT with host and port, never the path. For plain http it
  // gets the full URL in the request line, as in getLine.
  const std::string connectLine = "CONNECT 127.0.0.1:" + std::to_string(tls.Port()) + " HTTP/1.1";
  const std::string getLine = "GET " + plain.Url("/plain") + " HTTP/1.1";

  struct Case {
    std::string name;
    std::function<void(CurlHandler&, httptest::ScopedEnv&)> configure;
    std::vector<std::string> expectedProxyLines;
  };
  const std::vector<Case> cases = {
      {"explicit proxy carries every scheme, local addresses included",
       [&](CurlHandler& h, httptest::ScopedEnv& e) {
         // no_proxy names the loopback address, yet both requests are expected at the proxy: an
         // explicitly set proxy overrides that list.
         e.Set("no_proxy", "127.0.0.1,localhost");
         h.SetProxy(proxy.Url());
       },
       {getLine, connectLine}},
      {"environment proxy when none is configured",
       [&](CurlHandler&, httptest::ScopedEnv& e) {
         e.Set("http_proxy", proxy.Url()).Set("https_proxy", proxy.Url());
       },
       {getLine, connectLine}},
      {"no proxy configured or in the environment", [](CurlHandler&, httptest::ScopedEnv&) {}, {}},
      {"proxy switched off",
       [&](CurlHandler& h, httptest::ScopedEnv& e) {
         // Both the environment and the handler name a proxy here, so the empty expectation shows
         // that SetUseProxy(false) overrules both.
         e.Set("http_proxy", proxy.Url()).Set("https_proxy", proxy.Url());
         h.SetProxy(proxy.Url());
         h.SetUseProxy(false);
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The proxy's list grows over all cases, so only the lines after this mark belong to the
    // current one. Once the first case has added its two lines, the second starts at index 2.
    const auto before = proxy.Requests().size();
    httptest::ScopedEnv scope;
    // A new handler for each case keeps the proxy settings of one case out of the next.
    auto handler = std::make_shared<CurlHandler>();
    c.configure(*handler, scope);
    HttpClient client(handler);
    HttpRequestMessage first(HttpMethod::Get(), plain.Url("/plain"));
    EXPECT_EQ(client.Send(first)->Content().ReadAsString(), "plain");
    HttpRequestMessage second(HttpMethod::Get(), httpsUrl);
    EXPECT_EQ(client.Send(second)->Content().ReadAsString(), "pong");

    auto lines = proxy.Requests();
    std::vector<std::string> seen(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    EXPECT_EQ(seen, c.expectedProxyLines) << proxy.Log();
  }
}

}  // namespace
}  // namespace platform::http
