#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Exception.hpp"
#include "platform/http/HttpRequestMessage.hpp"
#include "platform/http/HttpResponseMessage.hpp"

namespace platform::http {

// A deadline of the request passed before the exchange completed. The strategy that set the
// deadline turns it into its own failure; otherwise it travels on as a cancellation.
class DeadlineExceededException : public OperationCanceledException {
 public:
  // `reached`: the deadline that passed (Deadline() or ResponseHeadersDeadline() of the
  // request); absent for a handler that does not tell, which then means the request's earliest.
  explicit DeadlineExceededException(std::optional<Clock::time_point> reached = std::nullopt,
                                     std::string message = "The request was canceled because its deadline passed.")
      : OperationCanceledException(std::move(message)), reached_(reached) {}
  const char* TypeName() const override { return "platform::http::DeadlineExceededException"; }
  const std::optional<Clock::time_point>& Reached() const { return reached_; }

 private:
  std::optional<Clock::time_point> reached_;
};

// Asked by the transport as soon as the final header block of an answer is complete, with the
// answer as far as it has come: status, reason phrase and headers, empty content. True means the
// answer is wanted no further (it will be sent for again): the transport closes its connection
// without awaiting the body and returns the answer as it is, with empty content. A failure of
// the check fails the request with that failure. Set in the request's options under
// kResponseHeadersCheckKey by a delegating handler that decides on answers by their status.
using ResponseHeadersCheck = std::function<bool(const HttpResponseMessage&)>;
inline const HttpRequestOptionKey<ResponseHeadersCheck> kResponseHeadersCheckKey{"Http.ResponseHeadersCheck"};

// Sends a request and returns its response. Transport failures raise HttpRequestException, a
// failure of reading the body after the response headers had arrived HttpIOException, a passed
// deadline DeadlineExceededException; an error status is a response, not a failure.
class HttpMessageHandler {
 public:
  virtual ~HttpMessageHandler() = default;
  virtual std::unique_ptr<HttpResponseMessage> Send(HttpRequestMessage& request) = 0;
};

// A handler that passes the request on to an inner handler; subclasses act around that call.
class DelegatingHandler : public HttpMessageHandler {
 public:
  DelegatingHandler() = default;
  explicit DelegatingHandler(std::shared_ptr<HttpMessageHandler> inner) : inner_(std::move(inner)) {}

  const std::shared_ptr<HttpMessageHandler>& InnerHandler() const { return inner_; }
  void SetInnerHandler(std::shared_ptr<HttpMessageHandler> inner) { inner_ = std::move(inner); }

  // Sends through the inner handler; InvalidOperationException when there is none.
  std::unique_ptr<HttpResponseMessage> Send(HttpRequestMessage& request) override;

 private:
  std::shared_ptr<HttpMessageHandler> inner_;
};

}  // namespace platform::http
