/*
 * Keeps the set-up of named HTTP clients and turns it into handler chains and clients. Builders
 * write into a registry that they share with the factory, and the factory reads it when a client
 * is created. The primary and additional handlers are consulted only while a name's chain is
 * built, after which the chain is cached, so settings for them must be made before the first
 * client of that name. Client configuration is instead read again for each new client.
 */
#include "platform/http/HttpClientFactory.hpp"

#include <chrono>

#include "platform/logging/Categories.hpp"

namespace platform::http {

namespace {

// The request URI as logged: without user name or password.
std::string LoggableUri(const HttpRequestMessage& request) {
  std::string text = request.RequestUri() ? request.RequestUri()->ToString() : request.RequestUriText();
  auto scheme = text.find("://");
  if (scheme == std::string::npos) return text;
  auto authorityStart = scheme + 3;
  auto authorityEnd = text.find_first_of("/?#", authorityStart);
  // The search runs backwards from the end of the authority, so an '@' in the path or query is not
  // taken for the end of the user information, and a password that itself contains '@' is still
  // covered whole.
  auto at = text.rfind('@', authorityEnd == std::string::npos ? text.size() : authorityEnd);
  if (at == std::string::npos || at < authorityStart) return text;
  return text.erase(authorityStart, at + 1 - authorityStart);
}

// Logs the start and the end of each request that passes it, as the two logging handlers of
// a named client do.
class LoggingHandler : public DelegatingHandler {
 public:
  // The templates are kept as bare pointers, so they must outlive the handler; string literals do.
  LoggingHandler(std::shared_ptr<logging::ILogger> logger, const char* startTemplate, const char* endTemplate)
      : logger_(std::move(logger)), startTemplate_(startTemplate), endTemplate_(endTemplate) {}

  std::unique_ptr<HttpResponseMessage> Send(HttpRequestMessage& request) override {
    logger_->LogInformation(startTemplate_, request.Method().Method(), LoggableUri(request));
    auto started = Clock::now();
    // The time measured covers everything further in on the chain. An exception from there passes
    // straight through, so such a request has a start entry but no end entry.
    auto response = DelegatingHandler::Send(request);
    double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    logger_->LogInformation(endTemplate_, elapsed, response->StatusCode());
    return response;
  }

 private:
  std::shared_ptr<logging::ILogger> logger_;
  const char* startTemplate_;
  const char* endTemplate_;
};

// The name "api" with "ClientHandler" gives the logging root followed by
// ".Http.HttpClient.api.ClientHandler".
std::string CategoryOf(const std::string& name, const char* handler) {
  return std::string(logging::kExtensionsRoot) + ".Http.HttpClient." + name + "." + handler;
}

}  // namespace

// Unlike Get, this does not create an entry for an unknown name but returns null. The pointer
// stays valid while other names are added, because a std::map does not move its elements.
const HttpClientRegistration* HttpClientRegistry::Find(const std::string& name) const {
  auto it = registrations_.find(name);
  return it == registrations_.end() ? nullptr : &it->second;
}

HttpClientBuilder& HttpClientBuilder::ConfigureHttpClient(std::function<void(HttpClient&)> configure) {
  registry_->Get(name_).ConfigureClient.push_back(std::move(configure));
  return *this;
}

HttpClientBuilder& HttpClientBuilder::ConfigurePrimaryHttpMessageHandler(
    std::function<std::shared_ptr<HttpMessageHandler>(const HttpMessageHandlerContext&)> create) {
  registry_->Get(name_).CreatePrimaryHandler = std::move(create);
  return *this;
}

HttpClientBuilder& HttpClientBuilder::ConfigurePrimaryHttpMessageHandler(std::function<void(CurlHandler&)> configure) {
  // Stored as an ordinary primary factory, so it replaces one set earlier. `configure` runs when
  // the chain is built, not for each client.
  return ConfigurePrimaryHttpMessageHandler(
      [configure = std::move(configure)](const HttpMessageHandlerContext&) -> std::shared_ptr<HttpMessageHandler> {
        auto handler = std::make_shared<CurlHandler>();
        configure(*handler);
        return handler;
      });
}

HttpClientBuilder& HttpClientBuilder::AddHttpMessageHandler(
    std::function<std::shared_ptr<DelegatingHandler>(const HttpMessageHandlerContext&)> create) {
  registry_->Get(name_).AdditionalHandlers.push_back(std::move(create));
  return *this;
}

HttpClientFactory::HttpClientFactory(std::shared_ptr<logging::ILoggerFactory> loggerFactory)
    : HttpClientFactory(std::make_shared<HttpClientRegistry>(), ServiceProviderLink(), std::move(loggerFactory)) {}

HttpClientFactory::HttpClientFactory(std::shared_ptr<HttpClientRegistry> registry, ServiceProviderLink services,
                                     std::shared_ptr<logging::ILoggerFactory> loggerFactory)
    : registry_(std::move(registry)), services_(std::move(services)), loggerFactory_(std::move(loggerFactory)) {
  if (!registry_) throw ArgumentNullException("registry");
  if (!loggerFactory_) loggerFactory_ = std::make_shared<logging::NullLoggerFactory>();
}

HttpClientBuilder HttpClientFactory::AddHttpClient(const std::string& name) {
  // Get creates the entry, so the name counts as registered even if the builder is never used.
  registry_->Get(name);
  return HttpClientBuilder(name, registry_, nullptr);
}

std::shared_ptr<HttpMessageHandler> HttpClientFactory::BuildChain(const std::string& name) {
  // Clients of one name share this chain, and with it any state its handlers hold.
  if (auto it = chains_.find(name); it != chains_.end()) return it->second;
  static const HttpClientRegistration kDefault;
  const HttpClientRegistration* registration = registry_->Find(name);
  if (!registration) registration = &kDefault;
  HttpMessageHandlerContext context{name, services_};

  std::shared_ptr<HttpMessageHandler> chain = registration->CreatePrimaryHandler
                                                  ? registration->CreatePrimaryHandler(context)
                                                  : std::make_shared<CurlHandler>();
  if (!chain) throw InvalidOperationException("The primary handler of the HTTP client '" + name + "' is null.");
  // Puts a handler around the chain built so far, which is why construction goes from the inside
  // out. With A and B registered in that order, the wraps are client-handler logging, B, A,
  // logical-handler logging, and a request meets them in reverse.
  auto wrap = [&chain](std::shared_ptr<DelegatingHandler> outer) {
    outer->SetInnerHandler(std::move(chain));
    chain = std::move(outer);
  };
  // Placed directly around the primary handler, so it logs each request that actually reaches it,
  // including repeats sent by a handler further out.
  wrap(std::make_shared<LoggingHandler>(loggerFactory_->CreateLogger(CategoryOf(name, "ClientHandler")),
                                        "Sending HTTP request {HttpMethod} {Uri}",
                                        "Received HTTP response headers after {ElapsedMilliseconds}ms - {StatusCode}"));
  // The registered handlers run outermost first, so they wrap the chain from the last one on.
  for (auto it = registration->AdditionalHandlers.rbegin(); it != registration->AdditionalHandlers.rend(); ++it) {
    auto handler = (*it)(context);
    if (!handler) throw InvalidOperationException("A message handler of the HTTP client '" + name + "' is null.");
    wrap(std::move(handler));
  }
  wrap(std::make_shared<LoggingHandler>(loggerFactory_->CreateLogger(CategoryOf(name, "LogicalHandler")),
                                        "Start processing HTTP request {HttpMethod} {Uri}",
                                        "End processing HTTP request after {ElapsedMilliseconds}ms - {StatusCode}"));
  // Cached only once complete: if a handler factory throws or returns null, nothing is stored and
  // the next client of the name starts the build again.
  chains_.emplace(name, chain);
  return chain;
}

// The HttpClient is new each time even though its chain is shared, so base address, default
// headers and timeout set by one configuration run do not reach other clients.
std::shared_ptr<HttpClient> HttpClientFactory::CreateClient(const std::string& name) {
  auto client = std::make_shared<HttpClient>(BuildChain(name));
  if (const HttpClientRegistration* registration = registry_->Find(name))
    for (const auto& configure : registration->ConfigureClient) configure(*client);
  return client;
}

HttpClientBuilder AddHttpClient(ServiceCollection& services, const std::string& name) {
  // The registry is a singleton instance of the collection; later calls find it again there.
  std::shared_ptr<HttpClientRegistry> registry;
  // Only an unkeyed registration that holds a ready instance qualifies. The type comparison is
  // what makes the static cast of the type-erased pointer valid.
  for (const auto& r : services.Registrations())
    if (r.type == typeid(HttpClientRegistry) && r.key.empty() && r.instance)
      registry = std::static_pointer_cast<HttpClientRegistry>(r.instance);
  if (!registry) {
    registry = std::make_shared<HttpClientRegistry>();
    services.AddSingleton<HttpClientRegistry>(registry);
    // The lambda shares ownership of the registry, so names added after this registration are
    // still seen by the factory. A null logger factory is replaced in the constructor by one that
    // discards entries.
    services.AddSingleton<HttpClientFactory>([registry](ServiceProvider& sp) {
      return std::make_shared<HttpClientFactory>(registry, sp.Link(), sp.GetService<logging::ILoggerFactory>());
    });
  }
  registry->Get(name);
  return HttpClientBuilder(name, registry, &services);
}

}  // namespace platform::http
