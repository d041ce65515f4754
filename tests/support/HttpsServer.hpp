#pragma once

// A cpp-httplib HTTPS server on 127.0.0.1 and a port the kernel picks, with a certificate of
// the test CA, served from a background thread.
//
//   testsupport::TestCa ca;
//   testsupport::HttpsServer server(ca.Server());
//   server->Get("/ping", [](const httplib::Request&, httplib::Response& res) {
//     res.set_content("pong", "text/plain");
//   });
//   server.Start();
//   ... request server.Url() + "ping" with SSL_CERT_FILE = the CA bundle ...
//   EXPECT_EQ(server.TlsConnectionCount(), 1);
//
// Register the handlers before Start(). The destructor stops the server and joins the thread.
// Stop() ends the connections that clients keep open for another request (an in-process
// client's connection cache), so it does not wait out the keep-alive time-out; an answer that a
// handler is still producing is awaited.

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "tests/support/TestCa.hpp"

namespace testsupport {

class HttpsServer {
 public:
  // Binds at once (so Port() is known before Start()); throws std::runtime_error on failure.
  explicit HttpsServer(const Certificate& serverCertificate);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  httplib::SSLServer& Raw() { return *server_; }
  httplib::SSLServer* operator->() { return server_.get(); }

  // Serves on a background thread; returns once the server is running.
  void Start();
  // Stops serving and joins the thread; called by the destructor.
  void Stop();

  int Port() const { return port_; }
  // "https://127.0.0.1:PORT/"
  std::string Url() const;
  // TLS handshakes completed so far: one per accepted connection (a reused keep-alive
  // connection does not count again).
  int TlsConnectionCount() const;

  struct Connections;

 private:
  std::shared_ptr<Connections> connections_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace testsupport
