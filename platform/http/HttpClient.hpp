#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/Uri.hpp"
#include "platform/http/HttpMessageHandler.hpp"

namespace platform::http {

// Sends requests through a handler chain, resolving relative request URIs against the base
// address and filling in the default request headers.
class HttpClient {
 public:
  // Sends through a new CurlHandler.
  HttpClient();
  explicit HttpClient(std::shared_ptr<HttpMessageHandler> handler);

  const std::optional<Uri>& BaseAddress() const { return baseAddress_; }
  void SetBaseAddress(std::optional<Uri> baseAddress) { baseAddress_ = std::move(baseAddress); }

  // Added to each request for every header name the request does not carry itself.
  HttpHeaders& DefaultRequestHeaders() { return defaultRequestHeaders_; }
  const HttpHeaders& DefaultRequestHeaders() const { return defaultRequestHeaders_; }

  // The client's own bound on one Send, tightening the request's deadline; none (infinite)
  // by default, as the resilience pipeline bounds the requests.
  const std::optional<std::chrono::milliseconds>& Timeout() const { return timeout_; }
  void SetTimeout(std::optional<std::chrono::milliseconds> timeout) { timeout_ = timeout; }

  // Resolves the URI (InvalidOperationException when it is relative and there is no base
  // address; UriFormatException when it does not resolve), adds the default headers and runs
  // the handler chain. The request must outlive the response, which points back to it.
  std::unique_ptr<HttpResponseMessage> Send(HttpRequestMessage& request);

  const std::shared_ptr<HttpMessageHandler>& Handler() const { return handler_; }

 private:
  std::shared_ptr<HttpMessageHandler> handler_;
  std::optional<Uri> baseAddress_;
  HttpHeaders defaultRequestHeaders_;
  std::optional<std::chrono::milliseconds> timeout_;
};

// Resolves a reference (absolute or relative, RFC 3986) against an absolute base URI.
// Throws UriFormatException when the result is no absolute URI.
Uri ResolveUri(const Uri& baseAddress, std::string_view reference);

}  // namespace platform::http
