#include "tests/support/HttpsServer.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <stdexcept>

namespace testsupport {
namespace {

// The SSL_CTX carries the counter as ex data so that the info callback can find it.
int CounterIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

void CountHandshakes(const SSL* ssl, int where, int /*ret*/) {
  if (!(where & SSL_CB_HANDSHAKE_DONE) || !SSL_is_server(const_cast<SSL*>(ssl))) return;
  auto* counter = static_cast<std::atomic<int>*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), CounterIndex()));
  if (counter) ++*counter;
}

}  // namespace

HttpsServer::HttpsServer(const Certificate& serverCertificate) {
  const Bytes& der = serverCertificate.der;
  EVP_PKEY* key = serverCertificate.key.Get();
  std::atomic<int>* counter = handshakes_.get();
  server_ = std::make_unique<httplib::SSLServer>([&der, key, counter](SSL_CTX& ctx) {
    const unsigned char* p = der.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    bool ok = cert && SSL_CTX_use_certificate(&ctx, cert) == 1 && SSL_CTX_use_PrivateKey(&ctx, key) == 1 &&
              SSL_CTX_check_private_key(&ctx) == 1;
    X509_free(cert);
    SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
    SSL_CTX_set_ex_data(&ctx, CounterIndex(), counter);
    SSL_CTX_set_info_callback(&ctx, CountHandshakes);
    return ok;
  });
  if (!server_->is_valid()) throw std::runtime_error("testsupport: cannot set up the TLS server");
  // Without it, the second write of an answer (headers, then body) waits for the client's
  // delayed acknowledgement: some 40 ms per request that no real service would add.
  server_->set_tcp_nodelay(true);
  // An in-process client that keeps its connection open would otherwise hold up Stop() for the
  // library default of 5 s; the plugin makes its two requests of one run well within this.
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
  thread_.join();
}

std::string HttpsServer::Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

}  // namespace testsupport

