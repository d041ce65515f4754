#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "platform/Exception.hpp"

namespace Trevasko::Application::Clients::ApiClient {

struct BaseUrlSectionKind {
  static constexpr std::string_view kTypeName = "TrevaskoApiClientBaseUrlSection";
};
struct BearerTokenSectionKind {
  static constexpr std::string_view kTypeName = "TrevaskoApiClientBearerTokenSection";
};

// A scope that sends the API calls of the current flow to another base URL or with another
// bearer token, one text per kind. One scope of each kind can be open at a time; opening a
// second one of a kind fails with InvalidOperationException and leaves the open one as it is.
// Closing (Dispose or the destructor, whichever comes first) clears the slot of its kind. The
// process runs one flow of control per thread, so the slots are per thread.
template <class Kind>
class TrevaskoApiClientSection {
 public:
  explicit TrevaskoApiClientSection(std::string value) {
    if (current_)
      throw platform::InvalidOperationException("Cannot create a new " + std::string(Kind::kTypeName) +
                                                " when there is already an active one.");
    value_ = std::move(value);
    current_ = this;
  }
  ~TrevaskoApiClientSection() { Dispose(); }
  TrevaskoApiClientSection(const TrevaskoApiClientSection&) = delete;
  TrevaskoApiClientSection& operator=(const TrevaskoApiClientSection&) = delete;

  const std::string& BaseUrl() const requires std::same_as<Kind, BaseUrlSectionKind> { return value_; }
  const std::string& BearerToken() const requires std::same_as<Kind, BearerTokenSectionKind> { return value_; }

  void Dispose() {
    if (disposed_) return;
    disposed_ = true;
    current_ = nullptr;
  }

  // The open scope of this kind, or null.
  static const TrevaskoApiClientSection* Current() { return current_; }

 private:
  static inline thread_local const TrevaskoApiClientSection* current_ = nullptr;
  std::string value_;
  bool disposed_ = false;
};

using TrevaskoApiClientBaseUrlSection = TrevaskoApiClientSection<BaseUrlSectionKind>;
using TrevaskoApiClientBearerTokenSection = TrevaskoApiClientSection<BearerTokenSectionKind>;

}  // namespace Trevasko::Application::Clients::ApiClient
