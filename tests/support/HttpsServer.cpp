#include "tests/support/HttpsServer.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>

namespace testsupport {

// The server's TLS connections from their handshake until their SSL object is freed, which the
// server does before it closes the socket: while a connection is listed, its descriptor is its own.
struct HttpsServer::Connections {
  std::atomic<int> handshakes{0};
  std::mutex mutex;
  std::map<const SSL*, int> open;

  void Add(const SSL* ssl) {
    ++handshakes;
    std::lock_guard lock(mutex);
    open[ssl] = SSL_get_fd(ssl);
  }
  void Remove(const SSL* ssl) {
    std::lock_guard lock(mutex);
    open.erase(ssl);
  }
  // Ends reading on every open connection: a worker that waits for the next request of a kept
  // connection reads end of file at once and closes it.
  void EndReading() {
    std::lock_guard lock(mutex);
    for (const auto& [ssl, fd] : open)
      if (fd >= 0) ::shutdown(fd, SHUT_RD);
  }
};

namespace {

// The SSL_CTX carries the server's connections as ex data, so that the info callback finds them;
// each SSL of a completed handshake carries them too, so that its free callback finds them.
int ContextIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

void ForgetConnection(void* ssl, void* connections, CRYPTO_EX_DATA*, int, long, void*) {
  if (connections) static_cast<HttpsServer::Connections*>(connections)->Remove(static_cast<const SSL*>(ssl));
}

int ConnectionIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, ForgetConnection);
  return index;
}

void TrackHandshakes(const SSL* ssl, int where, int /*ret*/) {
  if (!(where & SSL_CB_HANDSHAKE_DONE) || !SSL_is_server(const_cast<SSL*>(ssl))) return;
  auto* connections = static_cast<HttpsServer::Connections*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex()));
  if (!connections || SSL_get_ex_data(ssl, ConnectionIndex())) return;  // a renegotiation counts once
  SSL_set_ex_data(const_cast<SSL*>(ssl), ConnectionIndex(), connections);
  connections->Add(ssl);
}

}  // namespace

HttpsServer::HttpsServer(const Certificate& serverCertificate) : connections_(std::make_shared<Connections>()) {
  const Bytes& der = serverCertificate.der;
  EVP_PKEY* key = serverCertificate.key.Get();
  Connections* connections = connections_.get();
  ConnectionIndex();  // registered before the first connection
  server_ = std::make_unique<httplib::SSLServer>([&der, key, connections](SSL_CTX& ctx) {
    const unsigned char* p = der.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    bool ok = cert && SSL_CTX_use_certificate(&ctx, cert) == 1 && SSL_CTX_use_PrivateKey(&ctx, key) == 1 &&
              SSL_CTX_check_private_key(&ctx) == 1;
    X509_free(cert);
    SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
    SSL_CTX_set_ex_data(&ctx, ContextIndex(), connections);
    SSL_CTX_set_info_callback(&ctx, TrackHandshakes);
    return ok;
  });
  if (!server_->is_valid()) throw std::runtime_error("testsupport: cannot set up the TLS server");
  // Without it, the second write of an answer (headers, then body) waits for the client's
  // delayed acknowledgement: some 40 ms per request that no real service would add.
  server_->set_tcp_nodelay(true);
  // How long a kept connection waits for its next request; the plugin makes its two requests of
  // one run well within this. Stop() does not wait it out.
  server_->set_keep_alive_timeout(2);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("testsupport: cannot bind the TLS server to 127.0.0.1");
}

HttpsServer::~HttpsServer() { Stop(); }

void HttpsServer::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() >= deadline) throw std::runtime_error("testsupport: TLS server did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void HttpsServer::Stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  connections_->EndReading();
  thread_.join();
}

int HttpsServer::TlsConnectionCount() const { return connections_->handshakes.load(); }

std::string HttpsServer::Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

}  // namespace testsupport

