/*
 * Keeps the open base-URL scope and the open token scope in one slot per thread each. A
 * constructor fills the slot of its kind, Current reads it, and Dispose empties it.
 */
#include "service_api/TrevaskoApiClientSections.hpp"

#include "platform/Exception.hpp"

namespace Trevasko::Application::Clients::ApiClient {

namespace {
// Points to the scope without owning it, so the scope has to be disposed before its memory goes
// away.
thread_local const TrevaskoApiClientBaseUrlSection* currentBaseUrlSection = nullptr;
thread_local const TrevaskoApiClientBearerTokenSection* currentBearerTokenSection = nullptr;
}  // namespace

TrevaskoApiClientBaseUrlSection::TrevaskoApiClientBaseUrlSection(std::string baseUrl) {
  // Tested before anything is written: a constructor that throws runs no destructor, so the slot
  // keeps the scope that is already open.
  if (currentBaseUrlSection)
    throw platform::InvalidOperationException(
        "Cannot create a new TrevaskoApiClientBaseUrlSection when there is already an active one.");
  baseUrl_ = std::move(baseUrl);
  currentBaseUrlSection = this;
}

void TrevaskoApiClientBaseUrlSection::Dispose() {
  // Without this test, a second Dispose could clear the slot after a newer scope has taken it.
  if (disposed_) return;
  disposed_ = true;
  currentBaseUrlSection = nullptr;
}

const TrevaskoApiClientBaseUrlSection* TrevaskoApiClientBaseUrlSection::Current() { return currentBaseUrlSection; }

TrevaskoApiClientBearerTokenSection::TrevaskoApiClientBearerTokenSection(std::string bearerToken) {
  // Looks only at the token slot, so a base-URL scope may be open at the same time.
  if (currentBearerTokenSection)
    throw platform::InvalidOperationException(
        "Cannot create a new TrevaskoApiClientBearerTokenSection when there is already an active one.");
  bearerToken_ = std::move(bearerToken);
  currentBearerTokenSection = this;
}

void TrevaskoApiClientBearerTokenSection::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  currentBearerTokenSection = nullptr;
}

const TrevaskoApiClientBearerTokenSection* TrevaskoApiClientBearerTokenSection::Current() {
  return currentBearerTokenSection;
}

}  // namespace Trevasko::Application::Clients::ApiClient
