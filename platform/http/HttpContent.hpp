#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/HttpHeaders.hpp"

namespace platform::http {

using Bytes = std::vector<std::uint8_t>;

// The body of a request or response with its own headers (Content-Type, Content-Disposition,
// Content-Length of a response, ...). Content can be read any number of times, so a request
// can be sent again by a retry.
class HttpContent {
 public:
  virtual ~HttpContent() = default;

  HttpHeaders& Headers() { return headers_; }
  const HttpHeaders& Headers() const { return headers_; }

  // The body bytes.
  virtual Bytes ReadAsBytes() const = 0;
  // The body as UTF-8 text, decoded with the charset of the Content-Type (see DecodeText).
  // Throws InvalidOperationException for a charset it cannot decode.
  std::string ReadAsString() const;

  // The media type of the Content-Type header without parameters, and its charset parameter.
  std::optional<std::string> MediaType() const;
  std::optional<std::string> CharSet() const;

 private:
  HttpHeaders headers_;
};

// A response body was larger than the request accepts (HttpRequestMessage::
// MaxResponseContentBufferSize, counted after content decoding). Not a transport failure: the
// answer arrived, and the server would send it again, so it is not retried.
class ResponseBodyTooLargeException : public Exception {
 public:
  explicit ResponseBodyTooLargeException(std::size_t limit);
  const char* TypeName() const override { return "platform::http::ResponseBodyTooLargeException"; }
  std::size_t Limit() const { return limit_; }

 private:
  std::size_t limit_;
};

// Collects a response body as it arrives, up to a limit, so that an endless body or one that
// expands when decoded stops at the limit instead of taking all the memory there is.
class BoundedBodyBuffer {
 public:
  explicit BoundedBodyBuffer(std::size_t limit) : limit_(limit) {}
  // Appends the bytes; false, keeping nothing of them, once the body would pass the limit.
  bool Append(const void* data, std::size_t size);
  bool Exceeded() const { return exceeded_; }
  // ResponseBodyTooLargeException when the body passed the limit.
  void ThrowIfExceeded() const;
  // The body; ResponseBodyTooLargeException when it passed the limit.
  Bytes Take();

 private:
  std::size_t limit_;
  bool exceeded_ = false;
  Bytes bytes_;
};

// Content over a byte array. No Content-Type unless the caller adds one.
class ByteArrayContent : public HttpContent {
 public:
  explicit ByteArrayContent(Bytes bytes) : bytes_(std::move(bytes)) {}
  explicit ByteArrayContent(std::string_view bytes) : bytes_(bytes.begin(), bytes.end()) {}
  Bytes ReadAsBytes() const override { return bytes_; }
  const Bytes& Data() const { return bytes_; }

 private:
  Bytes bytes_;
};

// UTF-8 text content; Content-Type "<mediaType>; charset=utf-8" (text/plain by default).
class StringContent : public ByteArrayContent {
 public:
  explicit StringContent(std::string_view text, std::string_view mediaType = "text/plain");
};

// A multipart/form-data body (RFC 7578). Each part is a content with its headers plus a
// Content-Disposition "form-data; name=...; filename=..."; the serialised form frames the parts
// with "--boundary" lines and CRLF line ends. Content-Type "multipart/form-data; boundary=...".
class MultipartFormDataContent : public HttpContent {
 public:
  // A boundary of random characters.
  MultipartFormDataContent();
  // The boundary must be 1 to 70 characters of the RFC 2046 set, not ending in a blank;
  // throws ArgumentException otherwise.
  explicit MultipartFormDataContent(std::string boundary);

  void Add(std::unique_ptr<HttpContent> content, std::string_view name,
           std::optional<std::string_view> fileName = std::nullopt);

  const std::string& Boundary() const { return boundary_; }
  const std::vector<std::unique_ptr<HttpContent>>& Parts() const { return parts_; }
  Bytes ReadAsBytes() const override;

 private:
  std::string boundary_;
  std::vector<std::unique_ptr<HttpContent>> parts_;
};

}  // namespace platform::http
