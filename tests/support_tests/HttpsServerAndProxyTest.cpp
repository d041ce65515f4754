#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/HttpsServer.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestCa.hpp"
#include "tests/support/TinyProxy.hpp"

namespace {

struct Response {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

std::size_t Append(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// One libcurl handle: consecutive Get calls reuse its connection.
class Client {
 public:
  Client(const std::filesystem::path& caFile, const std::string& proxy = {}) : curl_(curl_easy_init()) {
    curl_easy_setopt(curl_, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROXY, proxy.c_str());  // "" means no proxy, whatever the environment says
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, Append);
  }
  ~Client() { curl_easy_cleanup(curl_); }

  Response Get(const std::string& url) {
    Response r;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &r.body);
    r.code = curl_easy_perform(curl_);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &r.status);
    return r;
  }

 private:
  CURL* curl_;
};

class HttpsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Raw().Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
    server_.Start();
    ca_.WriteCaBundle(caFile_);
  }

  testsupport::TestCa ca_;
  testsupport::TempDir dir_;
  std::filesystem::path caFile_ = dir_ / "ca.pem";
  testsupport::HttpsServer server_{ca_.Server()};
};

TEST_F(HttpsServerTest, ServesOverVerifiedTlsAndCountsConnections) {
  EXPECT_EQ(server_.Url(), "https://127.0.0.1:" + std::to_string(server_.Port()) + "/");
  {
    Client client(caFile_);
    for (int i = 0; i < 3; ++i) {
      Response r = client.Get(server_.Url() + "ping");
      ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body, "pong");
    }
    EXPECT_EQ(server_.TlsConnectionCount(), 1);  // one connection, kept alive
  }
  Client another(caFile_);
  EXPECT_EQ(another.Get("https://localhost:" + std::to_string(server_.Port()) + "/ping").body, "pong");
  EXPECT_EQ(server_.TlsConnectionCount(), 2);
}

TEST_F(HttpsServerTest, StopsPromptlyOnceClientsHaveGone) {
  {
    Client client(caFile_);
    ASSERT_EQ(client.Get(server_.Url() + "ping").body, "pong");
  }
  auto start = std::chrono::steady_clock::now();
  server_.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(HttpsServerTest, ClientsThatDoNotTrustTheCaAreRefused) {
  testsupport::TestCa other("Unrelated Test CA");
  other.WriteCaBundle(dir_ / "other.pem");
  Client client(dir_ / "other.pem");
  EXPECT_EQ(client.Get(server_.Url() + "ping").code, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(server_.TlsConnectionCount(), 0);
}

TEST_F(HttpsServerTest, TinyproxyCarriesTheRequest) {
  testsupport::TinyProxy proxy;
  EXPECT_EQ(proxy.Url(), "http://127.0.0.1:" + std::to_string(proxy.Port()));
  Client client(caFile_, proxy.Url());
  Response r = client.Get(server_.Url() + "ping");
  ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code) << "\n" << proxy.Log();
  EXPECT_EQ(r.body, "pong");
  EXPECT_EQ(proxy.Requests(), std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(server_.Port()) + " HTTP/1.1"})
      << proxy.Log();

  // Without the proxy the count stays.
  Client direct(caFile_);
  EXPECT_EQ(direct.Get(server_.Url() + "ping").body, "pong");
  EXPECT_EQ(proxy.RequestCount(), 1u);
  EXPECT_EQ(server_.TlsConnectionCount(), 2);
}

TEST(TinyProxyTest, StopsOnDestruction) {
  int port = 0;
  {
    testsupport::TinyProxy proxy;
    port = proxy.Port();
  }
  testsupport::TempDir dir;
  testsupport::TestCa ca;
  ca.WriteCaBundle(dir / "ca.pem");
  Client client(dir / "ca.pem", "http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(client.Get("https://127.0.0.1:1/").code, CURLE_COULDNT_CONNECT);
}

}  // namespace
