#pragma once

// A cpp-httplib server on 127.0.0.1 and a free port, for the HTTP layer's tests.

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace httptest {

template <class TServer = httplib::Server>
class LocalServer {
 public:
  // Without `keepAlive` the server closes every connection after one exchange, so that stopping
  // it does not wait for idle connections that the client's connection cache keeps open.
  template <class... Args>
  explicit LocalServer(const std::function<void(TServer&)>& routes, bool keepAlive = false, Args&&... args)
      : server_(std::make_unique<TServer>(std::forward<Args>(args)...)) {
    if (keepAlive)
      server_->set_keep_alive_timeout(1).set_keep_alive_max_count(1000);
    else
      server_->set_keep_alive_max_count(1);
    routes(*server_);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server could not bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_->is_running() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~LocalServer() {
    server_->stop();
    thread_.join();
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path = "/", const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  std::unique_ptr<TServer> server_;
  int port_ = -1;
  std::thread thread_;
};

// Sets or clears environment variables for one scope and restores them afterwards.
class ScopedEnv {
 public:
  ScopedEnv& Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
    return *this;
  }
  // Clears every proxy variable, so loopback requests go straight to the test servers.
  ScopedEnv& ClearProxies() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
      Set(name, std::nullopt);
    return *this;
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace httptest
