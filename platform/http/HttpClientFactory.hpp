#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ServiceContainer.hpp"
#include "platform/http/CurlHandler.hpp"
#include "platform/http/HttpClient.hpp"
#include "platform/logging/Logger.hpp"

namespace platform::http {

// What a handler factory of a named client gets: the client's name and the container that
// resolves the client (an empty link when the factory is used without a container). Handlers may
// keep the link and use it at a later request; it fails then if the container is gone.
struct HttpMessageHandlerContext {
  std::string Name;
  ServiceProviderLink Services;
};

// The registrations of one named client, in the order they were made.
struct HttpClientRegistration {
  // Run on every new HttpClient of the name, in order.
  std::vector<std::function<void(HttpClient&)>> ConfigureClient;
  // Creates the primary handler; a plain CurlHandler when unset. The last setting wins.
  std::function<std::shared_ptr<HttpMessageHandler>(const HttpMessageHandlerContext&)> CreatePrimaryHandler;
  // Delegating handlers, outermost first.
  std::vector<std::function<std::shared_ptr<DelegatingHandler>(const HttpMessageHandlerContext&)>> AdditionalHandlers;
};

// Every named client of one container (or of one standalone factory).
class HttpClientRegistry {
 public:
  HttpClientRegistration& Get(const std::string& name) { return registrations_[name]; }
  const HttpClientRegistration* Find(const std::string& name) const;

 private:
  std::map<std::string, HttpClientRegistration> registrations_;
};

// The set-up of one named client, as AddHttpClient hands it out.
class HttpClientBuilder {
 public:
  HttpClientBuilder(std::string name, std::shared_ptr<HttpClientRegistry> registry, ServiceCollection* services)
      : name_(std::move(name)), registry_(std::move(registry)), services_(services) {}

  const std::string& Name() const { return name_; }
  // The collection the client was added to; null for a standalone factory.
  ServiceCollection* Services() const { return services_; }

  HttpClientBuilder& ConfigureHttpClient(std::function<void(HttpClient&)> configure);
  HttpClientBuilder& ConfigurePrimaryHttpMessageHandler(
      std::function<std::shared_ptr<HttpMessageHandler>(const HttpMessageHandlerContext&)> create);
  // Shorthand: a new CurlHandler adjusted by `configure`.
  HttpClientBuilder& ConfigurePrimaryHttpMessageHandler(std::function<void(CurlHandler&)> configure);
  HttpClientBuilder& AddHttpMessageHandler(
      std::function<std::shared_ptr<DelegatingHandler>(const HttpMessageHandlerContext&)> create);

 private:
  std::string name_;
  std::shared_ptr<HttpClientRegistry> registry_;
  ServiceCollection* services_;
};

// Creates the HttpClients of named registrations. The handler chain of a name is built once, at
// its first client, and shared by every later client of that name:
//   logical-handler logging -> AddHttpMessageHandler handlers (outermost first)
//   -> client-handler logging -> primary handler.
// The logging handlers write "Sending HTTP request {HttpMethod} {Uri}" and "Received HTTP
// response headers after {ElapsedMilliseconds}ms - {StatusCode}" (client handler) and the
// "Start processing"/"End processing" pair (logical handler) at Information under
// "platform.extensions.Http.HttpClient.<name>.ClientHandler" / ".LogicalHandler". URIs are
// logged without user information; header values are never logged.
class HttpClientFactory {
 public:
  // A standalone factory with a registry of its own.
  explicit HttpClientFactory(std::shared_ptr<logging::ILoggerFactory> loggerFactory = nullptr);
  // The factory of a container: `services` links to the provider that owns it.
  HttpClientFactory(std::shared_ptr<HttpClientRegistry> registry, ServiceProviderLink services,
                    std::shared_ptr<logging::ILoggerFactory> loggerFactory);

  // Registers (or extends) a named client of the standalone factory.
  HttpClientBuilder AddHttpClient(const std::string& name);

  // A new client of the name; an unregistered name gets the default set-up.
  std::shared_ptr<HttpClient> CreateClient(const std::string& name = "");

 private:
  std::shared_ptr<HttpMessageHandler> BuildChain(const std::string& name);

  std::shared_ptr<HttpClientRegistry> registry_;
  ServiceProviderLink services_;
  std::shared_ptr<logging::ILoggerFactory> loggerFactory_;
  std::map<std::string, std::shared_ptr<HttpMessageHandler>> chains_;
};

// Registers the factory as a singleton of the collection (once; it takes the container's
// logging::ILoggerFactory when one is registered) and returns the builder of the named client.
// Calls with the same name add to one registration.
HttpClientBuilder AddHttpClient(ServiceCollection& services, const std::string& name);

// Registers TClient (transient) as a typed client of the builder's name: every resolution
// creates a new HttpClient of that name and hands it to `create`.
template <class TClient>
HttpClientBuilder& AddTypedClient(
    HttpClientBuilder& builder,
    std::function<std::shared_ptr<TClient>(std::shared_ptr<HttpClient>, ServiceProvider&)> create) {
  if (!builder.Services()) throw InvalidOperationException("A typed client needs a service collection.");
  builder.Services()->AddTransient<TClient>(
      [name = builder.Name(), create = std::move(create)](ServiceProvider& sp) {
        return create(sp.GetRequiredService<HttpClientFactory>()->CreateClient(name), sp);
      });
  return builder;
}

}  // namespace platform::http
