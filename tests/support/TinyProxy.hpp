#pragma once

// Debian's tinyproxy as a real forward proxy on 127.0.0.1, for tests that prove a request went
// through the configured proxy.
//
//   testsupport::TinyProxy proxy;                  // started and accepting when this returns
//   options.environment->emplace("TREVASKO_HTTP_PROXY", proxy.Url());
//   ... run the request ...
//   EXPECT_EQ(proxy.RequestCount(), 1u);
//   EXPECT_EQ(proxy.Requests()[0], "CONNECT 127.0.0.1:" + std::to_string(server.Port()) + " HTTP/1.1");
//
// It runs in the foreground (-d) with a generated configuration in its own temporary
// directory: listens on 127.0.0.1 only, allows only 127.0.0.1 as client, allows CONNECT to any
// port, and logs at level Info to a file there. With credentials it admits only clients that
// send them in Proxy-Authorization (Basic); tinyproxy takes user names and passwords of
// letters, digits, '-', '.' and '_' only. It runs as the current user and group (also
// when that is root). The destructor stops it (SIGTERM, then SIGKILL) and removes the files.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.hpp"

namespace testsupport {

struct ProxyCredentials {
  std::string username, password;
};

class TinyProxy {
 public:
  // Starts /usr/bin/tinyproxy; throws std::runtime_error when it does not come up.
  explicit TinyProxy(std::optional<ProxyCredentials> credentials = std::nullopt);
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string Url() const;

  // The request lines the proxy received, in order: "CONNECT host:port HTTP/1.1" for tunnels,
  // "GET http://... HTTP/1.1" for plain requests. Read from its log.
  std::vector<std::string> Requests() const;
  std::size_t RequestCount() const { return Requests().size(); }
  // The whole log, for failure messages.
  std::string Log() const;

 private:
  bool TryStart();
  void Stop();

  std::optional<ProxyCredentials> credentials_;
  TempDir dir_{"trevasko-tinyproxy"};
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testsupport
