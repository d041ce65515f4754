#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/http/HttpMessageHandler.hpp"

namespace fuzz {

// The primary handler of a client under test: answers every request with the given status and
// body, as a server would, without any network.
class CannedResponseHandler final : public platform::http::HttpMessageHandler {
 public:
  void SetResponse(int statusCode, std::string body, std::string contentType) {
    statusCode_ = statusCode;
    body_ = std::move(body);
    contentType_ = std::move(contentType);
  }

  std::unique_ptr<platform::http::HttpResponseMessage> Send(platform::http::HttpRequestMessage& request) override {
    auto response = std::make_unique<platform::http::HttpResponseMessage>(statusCode_);
    auto content = std::make_unique<platform::http::ByteArrayContent>(body_);
    content->Headers().Add("Content-Type", contentType_);
    response->SetContent(std::move(content));
    response->SetRequestMessage(&request);
    return response;
  }

 private:
  int statusCode_ = 200;
  std::string body_;
  std::string contentType_;
};

// The first input byte picks the status from `statuses`; the rest is the body.
template <std::size_t N>
int TakeStatus(const int (&statuses)[N], const std::uint8_t*& data, std::size_t& size) {
  if (size == 0) return statuses[0];
  const int status = statuses[data[0] % N];
  ++data;
  --size;
  return status;
}

}  // namespace fuzz
