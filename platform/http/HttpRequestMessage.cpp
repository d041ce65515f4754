/*
 * Keeps request options in a flat vector searched by key, and stores the request URI as text plus
 * parsed form, which both SetRequestUri overloads update together.
 */
#include "platform/http/HttpRequestMessage.hpp"

#include <algorithm>

namespace platform::http {

void HttpRequestOptions::SetAny(const std::string& key, std::any value) {
  for (auto& entry : entries_)
    if (entry.first == key) {
      // Overwriting in place keeps the entry's position and one entry per key, so Find may stop at
      // the first match.
      entry.second = std::move(value);
      return;
    }
  entries_.emplace_back(key, std::move(value));
}

const std::any* HttpRequestOptions::Find(std::string_view key) const {
  // The result points into the vector, so a later SetAny or Remove can invalidate it.
  for (const auto& entry : entries_)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

bool HttpRequestOptions::Remove(std::string_view key) {
  return std::erase_if(entries_, [&](const auto& entry) { return entry.first == key; }) > 0;
}

HttpRequestMessage::HttpRequestMessage(HttpMethod method, const Uri& requestUri) : method_(std::move(method)) {
  SetRequestUri(requestUri);
}

HttpRequestMessage::HttpRequestMessage(HttpMethod method, std::string_view requestUri) : method_(std::move(method)) {
  SetRequestUri(requestUri);
}

void HttpRequestMessage::SetRequestUri(const Uri& uri) {
  requestUri_ = uri;
  requestUriText_ = uri.ToString();
}

void HttpRequestMessage::SetRequestUri(std::string_view uriText) {
  requestUriText_ = std::string(uriText);
  Uri parsed;
  // A failed parse clears the previous URI, which would otherwise contradict the new text.
  if (Uri::TryParse(uriText, parsed))
    requestUri_ = std::move(parsed);
  else
    requestUri_.reset();
}

}  // namespace platform::http
