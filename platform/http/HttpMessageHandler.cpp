/*
 * Forwards each request to the inner handler and returns its response unchanged, throwing when
 * none is set.
 */
#include "platform/http/HttpMessageHandler.hpp"

namespace platform::http {

std::unique_ptr<HttpResponseMessage> DelegatingHandler::Send(HttpRequestMessage& request) {
  if (!inner_) throw InvalidOperationException("The inner handler has not been assigned.");
  return inner_->Send(request);
}

}  // namespace platform::http
