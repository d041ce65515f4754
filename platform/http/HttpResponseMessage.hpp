#pragma once

#include <memory>
#include <string>

#include "platform/http/HttpContent.hpp"
#include "platform/http/HttpHeaders.hpp"
#include "platform/http/HttpRequestMessage.hpp"

namespace platform::http {

// The response to one request: status, reason phrase, response headers and the content (body
// bytes with the content headers: Content-Type, Content-Length, ...). The content is never
// null; a response without body has empty content.
class HttpResponseMessage {
 public:
  HttpResponseMessage() : content_(std::make_unique<ByteArrayContent>(Bytes{})) {}
  explicit HttpResponseMessage(int statusCode) : HttpResponseMessage() { statusCode_ = statusCode; }

  int StatusCode() const { return statusCode_; }
  void SetStatusCode(int statusCode) { statusCode_ = statusCode; }
  const std::string& ReasonPhrase() const { return reasonPhrase_; }
  void SetReasonPhrase(std::string reasonPhrase) { reasonPhrase_ = std::move(reasonPhrase); }

  HttpHeaders& Headers() { return headers_; }
  const HttpHeaders& Headers() const { return headers_; }

  HttpContent& Content() const { return *content_; }
  // A null content is replaced by empty content.
  void SetContent(std::unique_ptr<HttpContent> content);

  // The request that produced this response, or null. The caller of Send owns the request and
  // the response may outlive it: the link does not own the request and reads null once it is gone.
  HttpRequestMessage* RequestMessage() const { return request_.Get(); }
  void SetRequestMessage(HttpRequestMessage* request) {
    request_ = request ? request->Link() : WeakLink<HttpRequestMessage>();
  }

 private:
  int statusCode_ = 200;
  std::string reasonPhrase_;
  HttpHeaders headers_;
  std::unique_ptr<HttpContent> content_;
  WeakLink<HttpRequestMessage> request_;
};

}  // namespace platform::http
