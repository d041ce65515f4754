#pragma once

#include <any>
#include <chrono>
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

// One HTTP request. The URI may be relative until the client resolves it against its base
// address. The deadline bounds the whole exchange: delegating handlers may tighten it (the
// earliest deadline wins) and the transport fails the request once it has passed.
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
  void TightenDeadline(Clock::time_point deadline) {
    if (!deadline_ || deadline < *deadline_) deadline_ = deadline;
  }

  // A link that reads empty once this request is destroyed: what its responses keep of it.
  std::weak_ptr<HttpRequestMessage> WeakPtr() const { return self_.Get(); }

 private:
  HttpMethod method_;
  std::optional<Uri> requestUri_;
  std::string requestUriText_;
  HttpHeaders headers_;
  std::unique_ptr<HttpContent> content_;
  HttpRequestOptions options_;
  std::optional<Clock::time_point> deadline_;
  WeakSelf<HttpRequestMessage> self_{this};  // neither copyable nor movable, and so is the request
};

// Tightens the deadline of a request for the lifetime of the scope and restores the previous
// one afterwards; a time-out strategy wraps one attempt in it.
class ScopedDeadline {
 public:
  ScopedDeadline(HttpRequestMessage& request, Clock::time_point deadline)
      : request_(request), previous_(request.Deadline()) {
    request.TightenDeadline(deadline);
  }
  ~ScopedDeadline() { request_.SetDeadline(previous_); }
  ScopedDeadline(const ScopedDeadline&) = delete;
  ScopedDeadline& operator=(const ScopedDeadline&) = delete;

 private:
  HttpRequestMessage& request_;
  std::optional<Clock::time_point> previous_;
};

}  // namespace platform::http
