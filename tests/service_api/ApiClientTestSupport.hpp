/*
 * Gives client tests a local HTTP endpoint with scripted answers and the means to build clients
 * that call it. A test queues responses, passes the server's URL through Options into
 * RegisteredClients, calls a client taken from the container and then inspects the recorded
 * requests. Handlers run on the server's threads while the test reads from its own, so the request
 * list is guarded by a mutex.
 */
#pragma once

// A plain-HTTP server on 127.0.0.1 that records every request and answers from a script, and
// the API clients registered against it exactly as the program registers them.

#include <httplib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ServiceContainer.hpp"
#include "service_api/TrevaskoApiClientSections.hpp"
#include "service_api/TrevaskoApiClientServiceCollectionExtensions.hpp"
#include "tests/platform/http/HttpTestServer.hpp"
#include "tests/support/FakeServerScript.hpp"

namespace apiclient_test {

using namespace Trevasko::Application::Clients::ApiClient;

class RecordingServer {
 public:
  RecordingServer()
      : server_([this](httplib::Server& s) {
          auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            {
              // Recording comes before the answer is applied, so a client that has its response
              // finds its request in Requests(). The inner block releases the lock before the
              // script is consulted.
              std::lock_guard lock(mutex_);
              requests_.push_back(testsupport::Record(request));
            }
            testsupport::Apply(script_.Next(), response);
          };
          // The pattern matches any path, so a request to an unexpected URL is recorded too
          // instead of ending in a 404.
          s.Get(".*", handle);
          s.Post(".*", handle);
        }) {}

  // "http://127.0.0.1:<port>/api/"
  std::string ApiUrl() const { return server_.Url("/api/"); }
  void Enqueue(testsupport::ScriptedResponse response) { script_.Enqueue(std::move(response)); }
  void SetFallback(testsupport::ScriptedResponse response) { script_.SetFallback(std::move(response)); }
  // Returns a copy made under the lock, so the caller can walk through it while further requests
  // arrive.
  std::vector<testsupport::RecordedRequest> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  testsupport::ResponseScript script_;
  mutable std::mutex mutex_;
  std::vector<testsupport::RecordedRequest> requests_;
  httptest::LocalServer<httplib::Server> server_;  // last: stopped before the state it uses
};

// The clients of one registration with their container.
struct RegisteredClients {
  explicit RegisteredClients(std::shared_ptr<TrevaskoApiClientOptions> clientOptions,
                             const std::optional<std::string>& name = std::nullopt)
      : options(std::move(clientOptions)) {
    // Must run before BuildServiceProvider, which builds the container from what has been
    // registered.
    TrevaskoApiClientServiceCollectionExtensions::AddTrevaskoApiClient(services, options, {}, {}, nullptr, name);
    provider = services.BuildServiceProvider();
  }

  std::shared_ptr<ICryptokiTrevaskoApiClient> Cryptoki() {
    return provider->GetRequiredService<ICryptokiTrevaskoApiClient>();
  }
  std::shared_ptr<ISigningRequestsTrevaskoApiClient> SigningRequests() {
    return provider->GetRequiredService<ISigningRequestsTrevaskoApiClient>();
  }

  std::shared_ptr<TrevaskoApiClientOptions> options;
  platform::ServiceCollection services;
  // Declared after services, so it is destroyed before the collection it was built from.
  std::unique_ptr<platform::ServiceProvider> provider;
};

// The token has a default, so a test of calls without one must pass std::nullopt explicitly.
inline std::shared_ptr<TrevaskoApiClientOptions> Options(const std::string& baseUrl,
                                                         std::optional<std::string> apiToken = "options-token",
                                                         std::optional<std::string> userAgent = std::nullopt) {
  auto options = std::make_shared<TrevaskoApiClientOptions>();
  options->BaseUrl = baseUrl;
  options->ApiToken = std::move(apiToken);
  options->UserAgent = std::move(userAgent);
  return options;
}

}  // namespace apiclient_test
