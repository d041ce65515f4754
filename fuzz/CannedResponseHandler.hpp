#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/http/HttpContent.hpp"
#include "platform/http/HttpMessageHandler.hpp"

namespace fuzz {

// How a canned answer looks besides its status and body: its Content-Type (charsets that the
// body readers decode, and one they do not know) and how many times the body repeats, so that
// an input can make a body that passes the request's size limit.
struct CannedShape {
  std::string contentType;
  std::uint64_t repeat = 1;
};

// The primary handler of a client under test: answers every request with the given status and
// body, as a server would, without any network. The body is collected under the request's
// size limit as the transport collects it.
class CannedResponseHandler final : public platform::http::HttpMessageHandler {
 public:
  void SetResponse(int statusCode, std::string body, CannedShape shape) {
    statusCode_ = statusCode;
    body_ = std::move(body);
    shape_ = std::move(shape);
  }

  std::unique_ptr<platform::http::HttpResponseMessage> Send(platform::http::HttpRequestMessage& request) override {
    platform::http::BoundedBodyBuffer body(request.MaxResponseContentBufferSize());
    if (!body_.empty()) {
      // The body repeated into blocks of about 64 KiB, appended until the count or the limit is reached.
      const std::uint64_t perBlock = std::max<std::uint64_t>(1, (std::uint64_t{1} << 16) / body_.size());
      std::string block;
      for (std::uint64_t i = 0; i < std::min(perBlock, shape_.repeat); ++i) block += body_;
      for (std::uint64_t left = shape_.repeat; left > 0;) {
        const std::uint64_t take = std::min(left, perBlock);
        if (!body.Append(block.data(), static_cast<std::size_t>(take) * body_.size())) break;
        left -= take;
      }
    }
    auto response = std::make_unique<platform::http::HttpResponseMessage>(statusCode_);
    auto content = std::make_unique<platform::http::ByteArrayContent>(body.Take());
    content->Headers().Add("Content-Type", shape_.contentType);
    response->SetContent(std::move(content));
    response->SetRequestMessage(&request);
    return response;
  }

 private:
  int statusCode_ = 200;
  std::string body_;
  CannedShape shape_;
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

// The next input byte picks the shape: its low three bits the Content-Type, the next three how
// many times the body repeats. A blank (0x20) is a UTF-8 JSON body sent once. Only the bytes
// from 0xF8 up repeat the body past any size limit: such answers are slow to build, so they
// stay rare among the mutations.
inline CannedShape TakeShape(const std::uint8_t*& data, std::size_t& size) {
  static const char* const kContentTypes[] = {
      "application/json; charset=utf-8",         "application/json",
      "application/json; charset=utf-16",        "application/json; charset=\"UTF-16BE\"",
      "application/json; charset=utf-32",        "application/problem+json; charset=iso-8859-1",
      "application/json; charset=windows-1252",  "application/json; charset=x-no-such-charset",
  };
  static const std::uint64_t kRepeats[] = {1, 1, 1, 1, 1, 1, 2, 64};
  if (size == 0) return {kContentTypes[0], 1};
  const std::uint8_t byte = data[0];
  ++data;
  --size;
  return {kContentTypes[byte % 8], byte >= 0xF8 ? std::uint64_t{1} << 25 : kRepeats[(byte / 8) % 8]};
}

}  // namespace fuzz
