#pragma once

#include <string>

namespace Trevasko::Application::Clients::ApiClient {

// Scopes that send the API calls of the current flow to another base URL or with another
// bearer token. One scope of each kind can be open at a time; opening a second one of a kind
// fails with InvalidOperationException and leaves the open one as it is. Closing (Dispose or
// the destructor, whichever comes first) clears the slot of its kind. The process runs one
// flow of control per thread, so the slots are per thread.
class TrevaskoApiClientBaseUrlSection {
 public:
  explicit TrevaskoApiClientBaseUrlSection(std::string baseUrl);
  ~TrevaskoApiClientBaseUrlSection() { Dispose(); }
  TrevaskoApiClientBaseUrlSection(const TrevaskoApiClientBaseUrlSection&) = delete;
  TrevaskoApiClientBaseUrlSection& operator=(const TrevaskoApiClientBaseUrlSection&) = delete;

  const std::string& BaseUrl() const { return baseUrl_; }
  void Dispose();

  // The open scope of this kind, or null.
  static const TrevaskoApiClientBaseUrlSection* Current();

 private:
  std::string baseUrl_;
  bool disposed_ = false;
};

class TrevaskoApiClientBearerTokenSection {
 public:
  explicit TrevaskoApiClientBearerTokenSection(std::string bearerToken);
  ~TrevaskoApiClientBearerTokenSection() { Dispose(); }
  TrevaskoApiClientBearerTokenSection(const TrevaskoApiClientBearerTokenSection&) = delete;
  TrevaskoApiClientBearerTokenSection& operator=(const TrevaskoApiClientBearerTokenSection&) = delete;

  const std::string& BearerToken() const { return bearerToken_; }
  void Dispose();

  static const TrevaskoApiClientBearerTokenSection* Current();

 private:
  std::string bearerToken_;
  bool disposed_ = false;
};

}  // namespace Trevasko::Application::Clients::ApiClient
