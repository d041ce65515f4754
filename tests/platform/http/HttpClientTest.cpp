#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/http/CurlHandler.hpp"
#include "platform/http/HttpClient.hpp"
#include "platform/http/HttpClientFactory.hpp"
#include "tests/platform/http/HttpTestServer.hpp"
#include "tests/support/FakeServerScript.hpp"

namespace platform::http {
namespace {

using httptest::LocalServer;
using namespace std::chrono_literals;

// Echoes the request: method, path with query, and every header as "Name: value" lines.
void EchoRoutes(httplib::Server& server) {
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    std::string text = req.method + " " + req.path;
    if (!req.params.empty()) {
      text += "?";
      for (const auto& [k, v] : req.params) text += k + "=" + v + "&";
      text.pop_back();
    }
    text += "\n";
    for (const auto& [name, value] : req.headers) text += name + ": " + value + "\n";
    res.set_header("X-Echo", "yes");
    res.set_content(text, "application/octet-stream");
  };
  server.Get(".*", echo);
  server.Post(".*", echo);
  server.Put(".*", echo);
  server.Delete(".*", echo);
}

std::string Body(const HttpResponseMessage& response) {
  auto bytes = response.Content().ReadAsBytes();
  return std::string(bytes.begin(), bytes.end());
}

class HttpClientTest : public ::testing::Test {
 protected:
  httptest::ScopedEnv env_;
  void SetUp() override { env_.ClearProxies(); }
};

TEST_F(HttpClientTest, DefaultHeadersFillOnlyNamesTheRequestDoesNotCarry) {
  LocalServer<> server(EchoRoutes);
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> defaults, request;
    std::vector<std::string> expectedLines, absentNames;
  };
  const std::vector<Case> cases = {
      {"default only", {{"User-Agent", "agent/1.0 (Test OS)"}}, {}, {"User-Agent: agent/1.0 (Test OS)"}, {}},
      {"request wins over default",
       {{"Authorization", "Bearer default"}, {"Accept", "text/plain"}},
       {{"authorization", "Basic cmVx"}},
       {"authorization: Basic cmVx", "Accept: text/plain"},
       {}},
      {"no transport defaults", {}, {}, {}, {"Accept", "Expect", "Content-Type", "Cookie"}},
      {"several values of one name", {}, {{"X-Multi", "a"}, {"X-Multi", "b"}}, {"X-Multi: a, b"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient client;
    for (const auto& [n, v] : c.defaults) client.DefaultRequestHeaders().Add(n, v);
    HttpRequestMessage request(HttpMethod::Get(), server.Url("/headers"));
    for (const auto& [n, v] : c.request) request.Headers().Add(n, v);
    auto response = client.Send(request);
    ASSERT_EQ(response->StatusCode(), 200);
    std::string body = Body(*response);
    for (const auto& line : c.expectedLines) EXPECT_NE(body.find("\n" + line + "\n"), std::string::npos) << body;
    for (const auto& name : c.absentNames) EXPECT_EQ(body.find("\n" + name + ":"), std::string::npos) << body;
    EXPECT_EQ(body.find("Bearer default"), std::string::npos);
  }
}

TEST_F(HttpClientTest, RelativeRequestUrisResolveAgainstTheBaseAddress) {
  LocalServer<> server(EchoRoutes);
  struct Case {
    std::string base, reference, expectedRequestLine;
  };
  const std::vector<Case> cases = {
      {"/api/", "v1/org/Cryptoki", "GET /api/v1/org/Cryptoki"},
      {"/api/", "v1/x?projectSlug=a%20b&includeGpgKeys=No", "GET /api/v1/x?includeGpgKeys=No&projectSlug=a b"},
      {"/api", "v1/x", "GET /v1/x"},
      {"/api/", "/root", "GET /root"},
      {"/api/", "", "GET /api/"},
      {"/api/", server.Url("/absolute"), "GET /absolute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " + " + c.reference);
    HttpClient client;
    client.SetBaseAddress(Uri::Parse(server.Url(c.base)));
    HttpRequestMessage request(HttpMethod::Get(), c.reference);
    auto response = client.Send(request);
    EXPECT_EQ(Body(*response).substr(0, Body(*response).find('\n')), c.expectedRequestLine);
    ASSERT_TRUE(request.RequestUri());
    EXPECT_EQ(response->RequestMessage(), &request);
  }

  HttpClient withoutBase;
  HttpRequestMessage relative(HttpMethod::Get(), "v1/x");
  EXPECT_THROW(withoutBase.Send(relative), InvalidOperationException);
}

TEST_F(HttpClientTest, MethodsAndBodiesReachTheServer) {
  LocalServer<> server([](httplib::Server& s) {
    auto handler = [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_content(req.method + ":" + req.get_header_value("Content-Type") + ":" +
                          req.get_header_value("Content-Length") + ":" + req.body,
                      "text/plain");
    };
    s.Post("/m", handler);
    s.Put("/m", handler);
    s.Delete("/m", handler);
    s.Get("/m", handler);
  });
  struct Case {
    HttpMethod method;
    std::function<std::unique_ptr<HttpContent>()> content;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {HttpMethod::Post(), [] { return std::make_unique<StringContent>(R"({"a":1})", "application/json"); },
       "POST:application/json; charset=utf-8:7:{\"a\":1}"},
      {HttpMethod::Post(), [] { return nullptr; }, "POST::0:"},
      {HttpMethod::Put(), [] { return std::make_unique<ByteArrayContent>(std::string_view("xyz")); }, "PUT::3:xyz"},
      {HttpMethod::Delete(), [] { return nullptr; }, "DELETE:::"},
      {HttpMethod::Get(), [] { return nullptr; }, "GET:::"},
  };
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method.Method());
    HttpRequestMessage request(c.method, server.Url("/m"));
    request.SetContent(c.content());
    auto response = client.Send(request);
    EXPECT_EQ(response->StatusCode(), 201);
    EXPECT_EQ(response->ReasonPhrase(), "Created");
    EXPECT_EQ(Body(*response), c.expected);
    EXPECT_EQ(response->Content().MediaType(), "text/plain");
  }
}

TEST_F(HttpClientTest, MultipartFormIsFramedSoTheServerReadsEveryPart) {
  std::mutex mutex;
  std::vector<httplib::MultipartFormData> parts;
  std::string contentType;
  LocalServer<> server([&](httplib::Server& s) {
    s.Post("/sign/hash", [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      contentType = req.get_header_value("Content-Type");
      for (const char* name : {"UserId", "Payload", "Blob", "Empty"})
        if (req.has_file(name)) parts.push_back(req.get_file_value(name));
      res.status = 200;
    });
  });
  MultipartFormDataContent form;
  form.Add(std::make_unique<StringContent>("00000000-0000-0000-0000-000000000000"), "UserId");
  form.Add(std::make_unique<StringContent>("q83v\r\n--not-a-boundary\r\n"), "Payload");
  auto blob = std::make_unique<ByteArrayContent>(std::string_view("\x00\x01\xff", 3));
  blob->Headers().Add("Content-Type", "application/octet-stream");
  form.Add(std::move(blob), "Blob", "blob.bin");
  form.Add(std::make_unique<StringContent>(""), "Empty");
  const std::string boundary = form.Boundary();

  HttpRequestMessage request(HttpMethod::Post(), server.Url("/sign/hash"));
  request.SetContent(std::make_unique<MultipartFormDataContent>(std::move(form)));
  HttpClient client;
  ASSERT_EQ(client.Send(request)->StatusCode(), 200);

  std::lock_guard lock(mutex);
  EXPECT_EQ(contentType, "multipart/form-data; boundary=" + boundary);
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].content, "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(parts[0].content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(parts[1].content, "q83v\r\n--not-a-boundary\r\n");
  EXPECT_EQ(parts[2].content, std::string("\x00\x01\xff", 3));
  EXPECT_EQ(parts[2].filename, "blob.bin");
  EXPECT_EQ(parts[2].content_type, "application/octet-stream");
  EXPECT_EQ(parts[3].content, "");
}

TEST(MultipartFormDataContentTest, SerialisesWithCrlfFraming) {
  MultipartFormDataContent form("b0undary");
  form.Add(std::make_unique<StringContent>("v1"), "A");
  form.Add(std::make_unique<ByteArrayContent>(std::string_view("v2")), "B", "f.txt");
  auto bytes = form.ReadAsBytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "--b0undary\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Disposition: form-data; name=\"A\"\r\n\r\nv1\r\n"
            "--b0undary\r\nContent-Disposition: form-data; name=\"B\"; filename=\"f.txt\"\r\n\r\nv2\r\n"
            "--b0undary--\r\n");
  EXPECT_EQ(form.Headers().GetValue("content-type"), "multipart/form-data; boundary=b0undary");
  EXPECT_THROW(MultipartFormDataContent("bad\"boundary"), ArgumentException);
}

TEST_F(HttpClientTest, CompressedBodiesAreDecoded) {
  const std::string text(20000, 'z');
  std::mutex mutex;
  std::string acceptEncoding;
  LocalServer<> server([&](httplib::Server& s) {
    s.Get("/(gzip|br)", [&](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        acceptEncoding = req.get_header_value("Accept-Encoding");
      }
      std::unique_ptr<httplib::detail::compressor> compressor;
      if (req.matches[1] == "gzip")
        compressor = std::make_unique<httplib::detail::gzip_compressor>();
      else
        compressor = std::make_unique<httplib::detail::brotli_compressor>();
      std::string compressed;
      compressor->compress(text.data(), text.size(), true, [&](const char* d, size_t n) {
        compressed.append(d, n);
        return true;
      });
      res.set_header("Content-Encoding", req.matches[1]);
      // A media type the server does not compress again on its own.
      res.set_content(compressed, "application/octet-stream");
    });
  });
  HttpClient client;
  for (const char* encoding : {"gzip", "br"}) {
    SCOPED_TRACE(encoding);
    HttpRequestMessage request(HttpMethod::Get(), server.Url(std::string("/") + encoding));
    auto response = client.Send(request);
    EXPECT_EQ(Body(*response), text);
    EXPECT_FALSE(response->Content().Headers().Contains("Content-Encoding"));
    EXPECT_FALSE(response->Content().Headers().Contains("Content-Length"));
    std::lock_guard lock(mutex);
    EXPECT_EQ(acceptEncoding, "gzip, deflate, br");
  }
}

TEST_F(HttpClientTest, ServerCompressedTextIsDecoded) {
  const std::string text(5000, 'q');
  LocalServer<> server([&](httplib::Server& s) {
    s.Get("/text", [&](const httplib::Request&, httplib::Response& res) { res.set_content(text, "text/plain"); });
  });
  HttpClient client;
  HttpRequestMessage request(HttpMethod::Get(), server.Url("/text"));
  auto response = client.Send(request);
  EXPECT_EQ(response->Content().ReadAsString(), text);
}

// A server whose handler waits until the test lets it go (bounded), to outlast deadlines.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void Wait() {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, 10s, [&] { return open; });
  }
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

TEST_F(HttpClientTest, DeadlineEndsTheExchange) {
  Gate gate;
  std::atomic<int> requests{0};
  auto server = std::make_unique<LocalServer<>>([&](httplib::Server& s) {
    s.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
      ++requests;
      gate.Wait();
      res.set_content("late", "text/plain");
    });
  });
  HttpClient client;

  HttpRequestMessage slow(HttpMethod::Get(), server->Url("/slow"));
  slow.SetDeadline(Clock::now() + 300ms);
  auto started = Clock::now();
  EXPECT_THROW(client.Send(slow), DeadlineExceededException);
  auto elapsed = Clock::now() - started;
  EXPECT_GE(elapsed, 250ms);
  EXPECT_LT(elapsed, 2s);

  HttpRequestMessage passed(HttpMethod::Get(), server->Url("/slow"));
  passed.SetDeadline(Clock::now() - 1ms);
  EXPECT_THROW(client.Send(passed), DeadlineExceededException);
  EXPECT_EQ(requests.load(), 1);  // the passed deadline sent nothing

  {
    HttpRequestMessage scoped(HttpMethod::Get(), server->Url("/slow"));
    scoped.SetDeadline(Clock::now() + 1h);
    {
      ScopedDeadline attempt(scoped, Clock::now() + 100ms);
      EXPECT_THROW(client.Send(scoped), DeadlineExceededException);
    }
    EXPECT_GT(*scoped.Deadline(), Clock::now() + 50min);
  }
  gate.Open();
  server.reset();
}

// A send completes when the response headers have arrived: the headers deadline bounds the
// exchange only up to there, the exchange deadline all of it. The failure names the one that passed.
TEST_F(HttpClientTest, TheHeadersDeadlineEndsWithTheResponseHeaders) {
  Gate gate;
  auto server = std::make_unique<LocalServer<>>([&](httplib::Server& s) {
    s.Get("/late-headers", [&](const httplib::Request&, httplib::Response& res) {
      gate.Wait();
      res.set_content("late", "text/plain");
    });
    s.Get("/late-body", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(4, "text/plain", [&](std::size_t, std::size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(1500ms);
        return sink.write("body", 4);
      });
    });
  });
  HttpClient client;
  struct Case {
    std::string name;
    std::string path;
    std::chrono::milliseconds headers, exchange;
    const char* reached;  // "headers", "exchange", or null for a response
  };
  const std::vector<Case> cases = {
      {"headers later than the headers deadline", "/late-headers", 300ms, 20s, "headers"},
      {"headers later than the exchange deadline", "/late-headers", 20s, 300ms, "exchange"},
      {"body later than the headers deadline", "/late-body", 700ms, 20s, nullptr},
      {"body later than the exchange deadline", "/late-body", 20s, 1000ms, "exchange"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequestMessage request(HttpMethod::Get(), server->Url(c.path));
    const auto headersDeadline = Clock::now() + c.headers, exchangeDeadline = Clock::now() + c.exchange;
    request.SetResponseHeadersDeadline(headersDeadline);
    request.SetDeadline(exchangeDeadline);
    try {
      const auto response = client.Send(request);
      EXPECT_EQ(c.reached, nullptr) << "no failure";
      EXPECT_EQ(Body(*response), "body");
    } catch (const DeadlineExceededException& e) {
      ASSERT_NE(c.reached, nullptr) << e.Message();
      EXPECT_EQ(e.Reached(), std::string(c.reached) == "headers" ? headersDeadline : exchangeDeadline);
    }
  }
  gate.Open();
  server.reset();
}

// The body is kept up to the request's limit, counted after content decoding; past it the
// exchange fails, whether the body is large on the wire or only once decoded.
TEST_F(HttpClientTest, TheResponseBodyIsBoundedAfterDecoding) {
  LocalServer<> server([](httplib::Server& s) {
    s.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
      const auto size = static_cast<std::uint64_t>(std::stoull(req.get_param_value("size")));
      if (req.get_param_value("encoding") == "gzip") {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(testsupport::GzipRepeated("z", size), "application/octet-stream");
      } else if (req.get_param_value("encoding") == "chunked") {
        res.set_chunked_content_provider("application/octet-stream", [size](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= size) {
            sink.done();
            return true;
          }
          const std::string chunk(static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, 4096)), 'z');
          return sink.write(chunk.data(), chunk.size());
        });
      } else {
        res.set_content(std::string(static_cast<std::size_t>(size), 'z'), "application/octet-stream");
      }
    });
  });
  HttpClient client;
  struct Case {
    std::string encoding;
    std::uint64_t size;
    std::optional<std::size_t> limit;  // none: the default
    bool fits;
  };
  const std::size_t defaultLimit = kDefaultMaxResponseContentBufferSize;
  const std::vector<Case> cases = {
      {"identity", 999, 1000, true},         {"identity", 1000, 1000, true},     {"identity", 1001, 1000, false},
      {"gzip", 1000, 1000, true},            {"gzip", 1001, 1000, false},        {"gzip", 64u << 20, 1000, false},
      {"chunked", 1000, 1000, true},         {"chunked", 1u << 20, 1000, false}, {"identity", 0, 0, true},
      {"identity", defaultLimit, std::nullopt, true}, {"gzip", defaultLimit + 1, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding + " " + std::to_string(c.size) + " limit " + (c.limit ? std::to_string(*c.limit) : "default"));
    HttpRequestMessage request(HttpMethod::Get(),
                               server.Url("/bytes?size=" + std::to_string(c.size) + "&encoding=" + c.encoding));
    if (c.limit) request.SetMaxResponseContentBufferSize(*c.limit);
    try {
      const auto response = client.Send(request);
      EXPECT_TRUE(c.fits);
      EXPECT_EQ(response->Content().ReadAsBytes().size(), c.size);
      EXPECT_FALSE(response->Content().Headers().Contains("Content-Encoding"));
    } catch (const ResponseBodyTooLargeException& e) {
      EXPECT_FALSE(c.fits);
      const std::size_t limit = c.limit.value_or(defaultLimit);
      EXPECT_EQ(e.Limit(), limit);
      EXPECT_EQ(e.Message(), "The HTTP response body is larger than the limit of " + std::to_string(limit) + " bytes.");
    }
  }
}

TEST_F(HttpClientTest, TransportFailuresRaiseHttpRequestException) {
  // A bound socket that does not listen: connecting to it is refused.
  int refused = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(refused, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(refused, reinterpret_cast<sockaddr*>(&address), &length);
  const int refusedPort = ntohs(address.sin_port);

  // A server that accepts one connection, reads the request and hangs up without answering.
  int dropping = socket(AF_INET, SOCK_STREAM, 0);
  address.sin_port = 0;
  ASSERT_EQ(bind(dropping, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(dropping, 4), 0);
  length = sizeof address;
  getsockname(dropping, reinterpret_cast<sockaddr*>(&address), &length);
  const int droppingPort = ntohs(address.sin_port);
  std::thread dropper([dropping] {
    int connection = accept(dropping, nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    timeval timeout{2, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    (void)recv(connection, buffer, sizeof buffer, 0);
    close(connection);
  });

  struct Case {
    std::string name, url, messagePart;
  };
  const std::vector<Case> cases = {
      {"connection refused", "http://127.0.0.1:" + std::to_string(refusedPort) + "/", "127.0.0.1"},
      {"connection dropped", "http://127.0.0.1:" + std::to_string(droppingPort) + "/", ""},
      {"unknown host", "http://no-such-host.invalid/", "no-such-host.invalid"},
  };
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequestMessage request(HttpMethod::Get(), c.url);
    request.SetDeadline(Clock::now() + 20s);
    try {
      client.Send(request);
      ADD_FAILURE() << "no failure";
    } catch (const HttpRequestException& e) {
      EXPECT_FALSE(e.Message().empty());
      EXPECT_NE(e.Message().find(c.messagePart), std::string::npos) << e.Message();
    }
  }
  dropper.join();
  close(dropping);
  close(refused);
}

// Accepts one connection, reads the request head, writes `answer` as it stands and then ends
// the connection: closed, or reset. The wire a transport must cope with, byte for byte.
class OneAnswer {
 public:
  OneAnswer(std::string answer, testsupport::CutEnd end) {
    listening_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listening_, 1) != 0 ||
        getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("OneAnswer: cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, answer = std::move(answer), end] {
      const int connection = accept(listening_, nullptr, nullptr);
      if (connection < 0) return;
      timeval timeout{5, 0};
      setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
      }
      (void)send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
      if (end == testsupport::CutEnd::Reset) testsupport::ResetSocket(connection);
      close(connection);
    });
  }
  ~OneAnswer() {
    shutdown(listening_, SHUT_RDWR);  // ends an accept that no client came to
    thread_.join();
    close(listening_);
  }
  OneAnswer(const OneAnswer&) = delete;
  OneAnswer& operator=(const OneAnswer&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int listening_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A send completes when the header block of the final answer is complete. A transfer that fails
// before then is a transport failure (which a retry may send again); one that fails after it
// failed while the body was read: the server has the request and answered it.
TEST_F(HttpClientTest, AFailureAfterTheResponseHeadersIsOneOfReadingTheBody) {
  using testsupport::CutEnd;
  enum class Outcome { Response, TransportFailure, BodyFailure };
  struct Case {
    std::string name;
    std::string answer;
    CutEnd end;
    Outcome outcome;
    std::string text;  // the failure's message, or the status and body of the response
  };
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string bodyFailure = "The response body could not be read: ";
  const std::string reset = "Recv failure: Connection reset by peer";
  const auto trailers = [](int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "X-Trailer-" + std::to_string(i) + ": v\r\n";
    return lines;
  };
  const std::vector<Case> cases = {
      {"Content-Length larger than the body, closed", ok + "Content-Length: 100\r\n\r\n{\"Signature\":", CutEnd::Close,
       Outcome::BodyFailure, bodyFailure + "transfer closed with 87 bytes remaining to read"},
      {"Content-Length larger than the body, reset", ok + "Content-Length: 100\r\n\r\n{\"Signature\":", CutEnd::Reset,
       Outcome::BodyFailure, bodyFailure + reset},
      {"headers complete, reset before any body byte", "HTTP/1.1 201 Created\r\nContent-Length: 10\r\n\r\n", CutEnd::Reset,
       Outcome::BodyFailure, bodyFailure + reset},
      {"chunked body without its last chunk, closed", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", CutEnd::Close,
       Outcome::BodyFailure, bodyFailure + "transfer closed with outstanding read data remaining"},
      {"chunked body without its last chunk, reset", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", CutEnd::Reset,
       Outcome::BodyFailure, bodyFailure + reset},
      {"malformed chunk size", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n", CutEnd::Close,
       Outcome::BodyFailure, bodyFailure + "Illegal or missing hexadecimal sequence in chunked-encoding"},
      {"gzip body that does not decode", ok + "Content-Encoding: gzip\r\nContent-Length: 8\r\n\r\nnot gzip", CutEnd::Close,
       Outcome::BodyFailure, bodyFailure + "Error while processing content unencoding: incorrect header check"},
      {"error status, body cut", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 50\r\n\r\n<html>", CutEnd::Close,
       Outcome::BodyFailure, bodyFailure + "transfer closed with 44 bytes remaining to read"},
      // Up to the end of the final header block it is the transport's failure.
      {"header block cut, closed", ok + "Content-Len", CutEnd::Close, Outcome::TransportFailure,
       "The connection closed before the response headers were complete."},
      {"header block cut, reset", ok + "Content-Length: 5\r\n", CutEnd::Reset, Outcome::TransportFailure, reset},
      {"interim answer only, reset", "HTTP/1.1 100 Continue\r\n\r\n", CutEnd::Reset, Outcome::TransportFailure, reset},
      {"nothing at all, closed", "", CutEnd::Close, Outcome::TransportFailure, "Empty reply from server"},
      // Trailer fields follow the body: whatever they hold, the answer's status and headers stand,
      // and too many of them are a failure of reading the body, not of the transport.
      {"chunked body with too many trailer fields", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n" + trailers(400) + "\r\n",
       CutEnd::Close, Outcome::BodyFailure, bodyFailure + "The response carries more than 300 header lines."},
      {"chunked body with a trailer that reads as a status line",
       ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nHTTP/1.1 503 Service Unavailable\r\n\r\n", CutEnd::Close,
       Outcome::Response, "200 hello"},
      // A body without a length ends where the connection closes: that is the whole body.
      {"body up to the close", ok + "Connection: close\r\n\r\nall of it", CutEnd::Close, Outcome::Response, "200 all of it"},
  };
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneAnswer server(c.answer, c.end);
    HttpRequestMessage request(HttpMethod::Get(), server.Url());
    request.SetDeadline(Clock::now() + 20s);
    try {
      const auto response = client.Send(request);
      ASSERT_EQ(c.outcome, Outcome::Response) << "no failure";
      EXPECT_EQ(std::to_string(response->StatusCode()) + " " + Body(*response), c.text);
    } catch (const HttpIOException& e) {
      EXPECT_EQ(c.outcome, Outcome::BodyFailure);
      EXPECT_EQ(e.Message(), c.text);
    } catch (const HttpRequestException& e) {
      EXPECT_EQ(c.outcome, Outcome::TransportFailure);
      EXPECT_EQ(e.Message(), c.text);
    }
  }
}

// The request's headers check sees the answer as soon as its final header block is complete. An
// answer it gives up ends there: returned with its status and headers and empty content, its
// broken or endless body never read. A failure of the check fails the request.
TEST_F(HttpClientTest, TheHeadersCheckReleasesAnAnswerAtItsHeaders) {
  using testsupport::CutEnd;
  const std::string brokenBody = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\n"
                                 "Content-Length: 50\r\n\r\n<html>";
  HttpClient client;
  {
    SCOPED_TRACE("given up");
    OneAnswer server(brokenBody, CutEnd::Reset);
    HttpRequestMessage request(HttpMethod::Get(), server.Url());
    std::vector<std::string> seen;
    request.Options().Set(kResponseHeadersCheckKey, ResponseHeadersCheck([&](const HttpResponseMessage& answer) {
                            seen.push_back(std::to_string(answer.StatusCode()) + " " + answer.ReasonPhrase() + " " +
                                           answer.Headers().GetValue("Retry-After").value_or("-") + " " + Body(answer));
                            return answer.StatusCode() == 503;
                          }));
    const auto response = client.Send(request);
    EXPECT_EQ(response->StatusCode(), 503);
    EXPECT_EQ(response->Headers().GetValue("Retry-After"), "1");
    EXPECT_EQ(Body(*response), "");
    EXPECT_EQ(seen, (std::vector<std::string>{"503 Service Unavailable 1 "}));
  }
  {
    SCOPED_TRACE("wanted");
    OneAnswer server(brokenBody, CutEnd::Reset);
    HttpRequestMessage request(HttpMethod::Get(), server.Url());
    request.Options().Set(kResponseHeadersCheckKey, ResponseHeadersCheck([](const HttpResponseMessage&) { return false; }));
    EXPECT_THROW(client.Send(request), HttpIOException);
  }
  {
    SCOPED_TRACE("check fails");
    OneAnswer server(brokenBody, CutEnd::Reset);
    HttpRequestMessage request(HttpMethod::Get(), server.Url());
    request.Options().Set(kResponseHeadersCheckKey, ResponseHeadersCheck([](const HttpResponseMessage&) -> bool {
                            throw InvalidOperationException("check failed");
                          }));
    try {
      client.Send(request);
      ADD_FAILURE() << "no failure";
    } catch (const InvalidOperationException& e) {
      EXPECT_EQ(e.Message(), "check failed");
    }
  }
}

// What the transport cannot send is refused before any connection: another scheme than http and
// https (of the request or the proxy), a header value over 64 KiB (named, never quoted), and an
// answer of more than 300 header lines is refused as it arrives.
TEST_F(HttpClientTest, WhatCannotBeSentFailsBeforeAnyConnection) {
  std::atomic<int> requests = 0;
  LocalServer<> server([&](httplib::Server& s) {
    s.Get("/many", [&](const httplib::Request&, httplib::Response& res) {
      ++requests;
      for (int i = 0; i < 400; ++i) res.set_header("X-" + std::to_string(i), "v");
      res.set_content("ok", "text/plain");
    });
    s.Get("/few", [&](const httplib::Request&, httplib::Response& res) {
      ++requests;
      for (int i = 0; i < 250; ++i) res.set_header("X-" + std::to_string(i), "v");
      res.set_content("ok", "text/plain");
    });
  });
  const auto failure = [](const std::function<void()>& send) -> std::string {
    try {
      send();
    } catch (const NotSupportedException& e) {
      return "NotSupported: " + e.Message();
    } catch (const FormatException& e) {
      return "Format: " + e.Message();
    } catch (const HttpRequestException& e) {
      return "Transport: " + e.Message();
    }
    return "sent";
  };
  HttpClient client;
  const auto get = [&](const std::string& url, const std::function<void(HttpRequestMessage&)>& adjust = {}) {
    return failure([&] {
      HttpRequestMessage request(HttpMethod::Get(), url);
      if (adjust) adjust(request);
      client.Send(request);
    });
  };
  const std::string path = server.Url("/few").substr(std::string("http").size());  // "://127.0.0.1:<port>/few"
  EXPECT_EQ(get("htps" + path), "NotSupported: The URI scheme 'htps' is not supported; only 'http' and 'https' are.");
  EXPECT_EQ(get("ftp" + path), "NotSupported: The URI scheme 'ftp' is not supported; only 'http' and 'https' are.");
  EXPECT_EQ(get("file:///etc/hostname"), "NotSupported: The URI scheme 'file' is not supported; only 'http' and 'https' are.");
  const std::string longValue((64u << 10) + 1, 'k');
  EXPECT_EQ(get(server.Url("/few"), [&](HttpRequestMessage& r) { r.Headers().TryAddWithoutValidation("X-Token", longValue); }),
            "Format: The format of the value of header 'X-Token' is invalid.");
  // Values of one name are sent joined: the joined line counts.
  EXPECT_EQ(get(server.Url("/few"),
                [&](HttpRequestMessage& r) {
                  r.Headers().Add("X-Parts", std::string(40u << 10, 'a'));
                  r.Headers().Add("X-Parts", std::string(40u << 10, 'b'));
                }),
            "Format: The format of the value of header 'X-Parts' is invalid.");
  for (const std::string scheme : {"socks5", "ftp", "htps"}) {
    auto handler = std::make_shared<CurlHandler>();
    handler->SetProxy(scheme + "://127.0.0.1:9");
    HttpClient proxied(handler);
    EXPECT_EQ(failure([&] {
                HttpRequestMessage request(HttpMethod::Get(), server.Url("/few"));
                proxied.Send(request);
              }),
              "NotSupported: The proxy scheme '" + scheme + "' is not supported; only 'http' and 'https' are.");
  }
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(get(server.Url("/few")), "sent");
  EXPECT_EQ(get(server.Url("/many")), "Transport: The response carries more than 300 header lines.");
  EXPECT_EQ(requests, 2);
}

TEST_F(HttpClientTest, ConsecutiveRequestsReuseOneConnection) {
  std::mutex mutex;
  std::set<int> clientPorts;
  LocalServer<> server([&](httplib::Server& s) {
    s.Get("/r", [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      clientPorts.insert(req.remote_port);
      res.set_content("ok", "text/plain");
    });
  }, true);
  // Separate clients over separate handlers still share the process's connection cache.
  HttpClientFactory factory;
  for (int i = 0; i < 3; ++i) {
    HttpClient client;
    HttpRequestMessage request(HttpMethod::Get(), server.Url("/r"));
    EXPECT_EQ(client.Send(request)->StatusCode(), 200);
    HttpRequestMessage viaFactory(HttpMethod::Get(), server.Url("/r"));
    EXPECT_EQ(factory.CreateClient("reuse")->Send(viaFactory)->StatusCode(), 200);
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(clientPorts.size(), 1u);
}

TEST_F(HttpClientTest, ClientCertificatesAreRefused) {
  CurlHandler handler;
  handler.ClientCertificates().push_back(nullptr);
  HttpRequestMessage request(HttpMethod::Get(), "http://127.0.0.1:9/");
  EXPECT_THROW(handler.Send(request), NotSupportedException);
}

// Records every log line with its category.
class RecordingLoggerFactory : public logging::ILoggerFactory {
 public:
  struct Line {
    std::string category;
    logging::LogLevel level;
    std::string text;
  };
  std::vector<Line> lines;

  std::shared_ptr<logging::ILogger> CreateLogger(const std::string& category) override {
    return std::make_shared<Logger>(*this, category);
  }

 private:
  class Logger : public logging::ILogger {
   public:
    Logger(RecordingLoggerFactory& owner, std::string category) : owner_(owner), category_(std::move(category)) {}
    bool IsEnabled(logging::LogLevel) const override { return true; }
    void Log(logging::LogLevel level, const std::exception_ptr&, std::string_view t,
             const std::vector<logging::LogValue>& args) override {
      owner_.lines.push_back({category_, level, logging::RenderTemplate(t, args)});
    }

   private:
    RecordingLoggerFactory& owner_;
    std::string category_;
  };
};

// Appends its name to the request header "X-Chain" on the way in.
class TaggingHandler : public DelegatingHandler {
 public:
  explicit TaggingHandler(std::string tag) : tag_(std::move(tag)) {}
  std::unique_ptr<HttpResponseMessage> Send(HttpRequestMessage& request) override {
    request.Headers().TryAddWithoutValidation("X-Chain", tag_);
    return DelegatingHandler::Send(request);
  }

 private:
  std::string tag_;
};

TEST_F(HttpClientTest, NamedClientsBuildTheirChainOnceAndLogEachRequest) {
  LocalServer<> server(EchoRoutes);
  auto loggers = std::make_shared<RecordingLoggerFactory>();
  ServiceCollection services;
  services.AddSingleton<logging::ILoggerFactory>([loggers](ServiceProvider&) { return loggers; });
  int primaryCreated = 0, configured = 0;
  ServiceProvider* seenProvider = nullptr;
  AddHttpClient(services, "Api")
      .ConfigureHttpClient([&](HttpClient& c) {
        ++configured;
        c.SetBaseAddress(Uri::Parse(server.Url("/base/")));
        c.DefaultRequestHeaders().Add("Authorization", "Bearer secret-token");
      })
      .ConfigurePrimaryHttpMessageHandler([&](CurlHandler& h) {
        ++primaryCreated;
        h.SetUseProxy(false);
      })
      .AddHttpMessageHandler([&](const HttpMessageHandlerContext& context) {
        seenProvider = context.Services.Get();
        EXPECT_EQ(context.Name, "Api");
        return std::make_shared<TaggingHandler>("outer");
      });
  // A second registration of the same name extends the first.
  AddHttpClient(services, "Api").AddHttpMessageHandler([](const HttpMessageHandlerContext&) {
    return std::make_shared<TaggingHandler>("inner");
  });
  struct Typed {
    std::shared_ptr<HttpClient> client;
  };
  auto builder = AddHttpClient(services, "Api");
  AddTypedClient<Typed>(builder, [](std::shared_ptr<HttpClient> c, ServiceProvider&) {
    return std::make_shared<Typed>(Typed{std::move(c)});
  });

  auto provider = services.BuildServiceProvider();
  auto factory = provider->GetRequiredService<HttpClientFactory>();
  EXPECT_EQ(factory, provider->GetRequiredService<HttpClientFactory>());
  auto typed = provider->GetRequiredService<Typed>();
  auto second = factory->CreateClient("Api");
  EXPECT_NE(typed->client, second);
  EXPECT_EQ(typed->client->Handler(), second->Handler());
  EXPECT_EQ(primaryCreated, 1);
  EXPECT_EQ(configured, 2);
  EXPECT_EQ(seenProvider, provider.get());

  HttpRequestMessage request(HttpMethod::Get(), "v1/op?x=1");
  auto response = second->Send(request);
  std::string body = Body(*response);
  EXPECT_EQ(body.substr(0, body.find('\n')), "GET /base/v1/op?x=1");
  EXPECT_NE(body.find("\nX-Chain: outer, inner\n"), std::string::npos) << body;

  const std::string prefix = "platform.extensions.Http.HttpClient.Api.";
  ASSERT_EQ(loggers->lines.size(), 4u);
  const std::string uri = server.Url("/base/v1/op?x=1");
  EXPECT_EQ(loggers->lines[0].category, prefix + "LogicalHandler");
  EXPECT_EQ(loggers->lines[0].text, "Start processing HTTP request GET " + uri);
  EXPECT_EQ(loggers->lines[1].category, prefix + "ClientHandler");
  EXPECT_EQ(loggers->lines[1].text, "Sending HTTP request GET " + uri);
  EXPECT_EQ(loggers->lines[2].category, prefix + "ClientHandler");
  EXPECT_TRUE(loggers->lines[2].text.starts_with("Received HTTP response headers after ")) << loggers->lines[2].text;
  EXPECT_TRUE(loggers->lines[2].text.ends_with("ms - 200")) << loggers->lines[2].text;
  EXPECT_TRUE(loggers->lines[3].text.starts_with("End processing HTTP request after "));
  for (const auto& line : loggers->lines) {
    EXPECT_EQ(line.level, logging::LogLevel::Information);
    EXPECT_EQ(line.text.find("secret"), std::string::npos);
  }
}

TEST_F(HttpClientTest, LoggedUrisCarryNoUserInformation) {
  LocalServer<> server(EchoRoutes);
  auto loggers = std::make_shared<RecordingLoggerFactory>();
  HttpClientFactory factory(loggers);
  auto client = factory.CreateClient("Plain");
  HttpRequestMessage request(HttpMethod::Get(),
                             "http://user:p4ssw0rd@127.0.0.1:" + std::to_string(server.Port()) + "/u");
  client->Send(request);
  ASSERT_FALSE(loggers->lines.empty());
  for (const auto& line : loggers->lines) {
    EXPECT_EQ(line.text.find("p4ssw0rd"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("user"), std::string::npos) << line.text;
  }
  EXPECT_EQ(loggers->lines[0].text, "Start processing HTTP request GET " + server.Url("/u"));
}

}  // namespace
}  // namespace platform::http
