#pragma once

#include <any>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Uri.hpp"
#include "platform/WeakSelf.hpp"
#include "platform/http/HttpContent.hpp"
#include "platform/http/HttpHeaders.hpp"

namespace platform::http {

using Clock = std::chrono::steady_clock;

// A typed key of the request options, such as HttpRequestOptionKey<std::vector<std::string>>
// {"SwaggerOperationTags"}.
template <class T>
struct HttpRequestOptionKey {
  std::string Key;
};

// The property bag of a request: values of any type under text keys, in insertion order.
class HttpRequestOptions {
 public:
  template <class T>
  void Set(const HttpRequestOptionKey<T>& key, T value) {
    SetAny(key.Key, std::any(std::move(value)));
  }
  // The value under the key when it is there and of type T, else null.
  template <class T>
  const T* TryGetValue(const HttpRequestOptionKey<T>& key) const {
    const std::any* value = Find(key.Key);
    return value ? std::any_cast<T>(value) : nullptr;
  }

  void SetAny(const std::string& key, std::any value);
  const std::any* Find(std::string_view key) const;
  bool Remove(std::string_view key);
  const std::vector<std::pair<std::string, std::any>>& Entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::any>> entries_;
};

// The largest response body that a request accepts unless its sender sets another limit: far
// above any JSON answer, small enough that a hostile body cannot exhaust the memory.
inline constexpr std::size_t kDefaultMaxResponseContentBufferSize = std::size_t{16} << 20;

// One HTTP request. The URI may be relative until the client resolves it against its base
// address. Two deadlines bound the exchange: Deadline() all of it, body included, and
// ResponseHeadersDeadline() only the part up to the arrival of the response headers (a send
// completes there; the body is read after it). Delegating handlers may tighten either (the
// earliest deadline wins) and the transport fails the request once one that applies has passed.
class HttpRequestMessage {
 public:
  HttpRequestMessage() = default;
  HttpRequestMessage(HttpMethod method, const Uri& requestUri);
  // `requestUri` is an absolute URI or a relative reference; see SetRequestUri.
  HttpRequestMessage(HttpMethod method, std::string_view requestUri);

  const HttpMethod& Method() const { return method_; }
  void SetMethod(HttpMethod method) { method_ = std::move(method); }

  // The absolute request URI; empty while the URI is relative or unset.
  const std::optional<Uri>& RequestUri() const { return requestUri_; }
  // The URI text as it was set (the canonical text for an absolute Uri).
  const std::string& RequestUriText() const { return requestUriText_; }
  void SetRequestUri(const Uri& uri);
  // Text that parses as an absolute URI becomes RequestUri(); other text is kept as a relative
  // reference for the client to resolve (UriFormatException then, if it cannot be resolved).
  void SetRequestUri(std::string_view uriText);

  HttpHeaders& Headers() { return headers_; }
  const HttpHeaders& Headers() const { return headers_; }

  HttpContent* Content() const { return content_.get(); }
  void SetContent(std::unique_ptr<HttpContent> content) { content_ = std::move(content); }

  HttpRequestOptions& Options() { return options_; }
  const HttpRequestOptions& Options() const { return options_; }

  const std::optional<Clock::time_point>& Deadline() const { return deadline_; }
  void SetDeadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }
  // Sets the deadline unless an earlier one is already set.
  void TightenDeadline(Clock::time_point deadline) { Tighten(deadline_, deadline); }

  const std::optional<Clock::time_point>& ResponseHeadersDeadline() const { return headersDeadline_; }
  void SetResponseHeadersDeadline(std::optional<Clock::time_point> deadline) { headersDeadline_ = deadline; }
  void TightenResponseHeadersDeadline(Clock::time_point deadline) { Tighten(headersDeadline_, deadline); }

  // The earlier of the two deadlines: the one that holds until the response headers arrived.
  std::optional<Clock::time_point> EarliestDeadline() const {
    std::optional<Clock::time_point> earliest = deadline_;
    if (headersDeadline_) Tighten(earliest, *headersDeadline_);
    return earliest;
  }

  // The largest response body, counted after content decoding, that the transport keeps; a
  // larger one fails the request with ResponseBodyTooLargeException.
  std::size_t MaxResponseContentBufferSize() const { return maxResponseContentBufferSize_; }
  void SetMaxResponseContentBufferSize(std::size_t size) { maxResponseContentBufferSize_ = size; }
  // A link that reads empty once this request is destroyed: what its responses keep of it.
  WeakLink<HttpRequestMessage> Link() const { return self_.Link(); }

 private:
  HttpMethod method_;
  std::optional<Uri> requestUri_;
  std::string requestUriText_;
  HttpHeaders headers_;
  std::unique_ptr<HttpContent> content_;
  HttpRequestOptions options_;
  std::optional<Clock::time_point> deadline_;
  std::optional<Clock::time_point> headersDeadline_;
  std::size_t maxResponseContentBufferSize_ = kDefaultMaxResponseContentBufferSize;

  static void Tighten(std::optional<Clock::time_point>& current, Clock::time_point deadline) {
    if (!current || deadline < *current) current = deadline;
  }
  WeakSelf<HttpRequestMessage> self_{this};  // neither copyable nor movable, and so is the request
};

// Tightens the deadlines of a request for the lifetime of the scope and restores the previous
// ones afterwards; the resilience handler wraps one attempt in it.
class ScopedDeadline {
 public:
  ScopedDeadline(HttpRequestMessage& request, std::optional<Clock::time_point> deadline,
                 std::optional<Clock::time_point> responseHeadersDeadline = std::nullopt)
      : request_(request), previous_(request.Deadline()), previousHeaders_(request.ResponseHeadersDeadline()) {
    if (deadline) request.TightenDeadline(*deadline);
    if (responseHeadersDeadline) request.TightenResponseHeadersDeadline(*responseHeadersDeadline);
  }
  ~ScopedDeadline() {
    request_.SetDeadline(previous_);
    request_.SetResponseHeadersDeadline(previousHeaders_);
  }
  ScopedDeadline(const ScopedDeadline&) = delete;
  ScopedDeadline& operator=(const ScopedDeadline&) = delete;

 private:
  HttpRequestMessage& request_;
  std::optional<Clock::time_point> previous_;
  std::optional<Clock::time_point> previousHeaders_;
};

}  // namespace platform::http
