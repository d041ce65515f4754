/*
 * Prepares a request and passes it to the handler chain: a relative URI is made absolute through
 * libcurl's URL parser, default headers are filled in, and the client's timeout is applied. These
 * changes are made on the caller's request object, so they remain there after the call.
 */
#include "platform/http/HttpClient.hpp"

#include <curl/curl.h>

#include "platform/http/CurlHandler.hpp"

namespace platform::http {

Uri ResolveUri(const Uri& baseAddress, std::string_view reference) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) throw std::bad_alloc();
  const std::string& base = baseAddress.ToString();
  std::string ref(reference);
  // Setting a URL on a handle that already holds one resolves it as a reference, so the base must
  // go in first: base path /a/b, then reference c, gives /a/c.
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, ref.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    throw UriFormatException("Invalid URI: The URI '" + ref + "' cannot be resolved against the base address.");
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK)
    throw UriFormatException("Invalid URI: The URI '" + ref + "' cannot be resolved against the base address.");
  std::string resolved(text);
  curl_free(text);
  return Uri::Parse(resolved);
}

HttpClient::HttpClient() : HttpClient(std::make_shared<CurlHandler>()) {}

HttpClient::HttpClient(std::shared_ptr<HttpMessageHandler> handler) : handler_(std::move(handler)) {
  if (!handler_) throw ArgumentNullException("handler");
}

std::unique_ptr<HttpResponseMessage> HttpClient::Send(HttpRequestMessage& request) {
  if (!request.RequestUri()) {
    if (!baseAddress_)
      throw InvalidOperationException(
          "An invalid request URI was provided. Either the request URI must be an absolute URI or BaseAddress must be set.");
    std::string reference = request.RequestUriText();
    request.SetRequestUri(reference.empty() ? *baseAddress_ : ResolveUri(*baseAddress_, reference));
  }
  // Contains is asked once per name, before its values are added, so a default with two values
  // arrives whole.
  for (const auto& [name, values] : defaultRequestHeaders_)
    if (!request.Headers().Contains(name))
      for (const auto& value : values) request.Headers().TryAddWithoutValidation(name, value);
  // The time starts here, so it covers the whole chain and not just the network exchange.
  if (timeout_) request.TightenDeadline(Clock::now() + *timeout_);
  auto response = handler_->Send(request);
  if (response && !response->RequestMessage()) response->SetRequestMessage(&request);
  return response;
}

}  // namespace platform::http
