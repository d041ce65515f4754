#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/X509Certificate.hpp"
#include "platform/http/HttpMessageHandler.hpp"

namespace platform::http {

// Content encodings the transport asks for and decodes.
enum class DecompressionMethods : unsigned { None = 0, GZip = 1, Deflate = 2, Brotli = 4, All = 7 };

// The primary handler: sends a request over libcurl (HTTP/1.1) and reads the whole response.
// It speaks http and https only: a request URI or proxy of another scheme fails at once with
// NotSupportedException naming the scheme, as does a header value over kMaxHeaderValueLength
// with the FormatException of InvalidHeaderValueFailure naming the header; neither connects.
//
// Fixed behaviour: TLS peer and host verification always on, against the system's trust store
// (the first CA bundle file and the first certificate directory found where distributions keep
// them) or the file and directory named by SSL_CERT_FILE / SSL_CERT_DIR when those are set, each
// in place of the system's of its kind; with none, every server is refused; no cookies are sent or
// stored; redirects are not followed (a 3xx is returned as the response). All handlers of the
// process share one connection cache (with TLS sessions and DNS), so consecutive requests to a
// host reuse the connection. libcurl is initialised at the first request.
//
// The request's deadlines bound the exchange: until the header block of the answer is complete
// the earlier of Deadline() and ResponseHeadersDeadline(), afterwards Deadline() alone. A
// deadline that has passed, or passes during the exchange, raises DeadlineExceededException
// naming it. The body is kept up to the request's MaxResponseContentBufferSize(), counted after
// content decoding; past it the transfer stops with ResponseBodyTooLargeException. Transport
// failures up to the end of the answer's header block raise HttpRequestException with libcurl's
// description; once the header block is complete, a failure of the transfer (the connection
// closed or reset in the middle of the body, a body cut short, a content encoding that does not
// decode) is one of reading the body and raises HttpIOException. An answer of more than a few
// hundred header lines is refused as it arrives (HttpRequestException). When the request's
// kResponseHeadersCheckKey check gives the answer up at its headers, the transfer and its
// connection end there and the answer is returned with empty content. A name resolution still
// running when the request gives up is left behind, not waited for.
class CurlHandler : public HttpMessageHandler {
 public:
  CurlHandler() = default;

  // An explicit proxy (e.g. "http://127.0.0.1:8888") for every request and every scheme, with
  // no bypass list and no bypass of local addresses. Without one, libcurl's default applies:
  // the proxy of the http_proxy / https_proxy / no_proxy environment.
  const std::optional<std::string>& Proxy() const { return proxy_; }
  void SetProxy(std::optional<std::string> proxy) { proxy_ = std::move(proxy); }
  // False sends every request directly, ignoring an explicit and the environment's proxy.
  bool UseProxy() const { return useProxy_; }
  void SetUseProxy(bool useProxy) { useProxy_ = useProxy; }

  DecompressionMethods AutomaticDecompression() const { return decompression_; }
  void SetAutomaticDecompression(DecompressionMethods methods) { decompression_ = methods; }

  // TLS client certificates. Certificates here carry no private key, so a handler with any
  // certificate refuses to send (NotSupportedException) rather than silently going without.
  std::vector<std::shared_ptr<const crypto::X509Certificate>>& ClientCertificates() { return clientCertificates_; }

  std::unique_ptr<HttpResponseMessage> Send(HttpRequestMessage& request) override;

 private:
  std::optional<std::string> proxy_;
  bool useProxy_ = true;
  DecompressionMethods decompression_ = DecompressionMethods::All;
  std::vector<std::shared_ptr<const crypto::X509Certificate>> clientCertificates_;
};

}  // namespace platform::http
