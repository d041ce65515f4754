#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/Exception.hpp"
#include "platform/WeakSelf.hpp"

namespace platform {

class ServiceProvider;

enum class ServiceLifetime { Transient, Singleton };

// The registrations of a container: type, optional key, lifetime and factory, in the order made.
class ServiceCollection {
 public:
  struct Registration {
    std::type_index type;
    std::string key;
    ServiceLifetime lifetime;
    std::function<std::shared_ptr<void>(ServiceProvider&)> factory;
    // The instance of a singleton registered as one (null otherwise); the factory hands it out.
    std::shared_ptr<void> instance;
  };

  template <class T>
  ServiceCollection& AddTransient(std::function<std::shared_ptr<T>(ServiceProvider&)> factory, std::string key = {}) {
    return Add<T>(ServiceLifetime::Transient, std::move(factory), std::move(key));
  }
  template <class T>
  ServiceCollection& AddSingleton(std::function<std::shared_ptr<T>(ServiceProvider&)> factory, std::string key = {}) {
    return Add<T>(ServiceLifetime::Singleton, std::move(factory), std::move(key));
  }
  // A singleton that exists already; the collection keeps it, so it can be found again through
  // Registrations() before any container is built.
  template <class T>
  ServiceCollection& AddSingleton(std::shared_ptr<T> instance, std::string key = {}) {
    std::shared_ptr<void> kept = std::const_pointer_cast<std::remove_const_t<T>>(instance);
    return Add<T>(ServiceLifetime::Singleton, [instance = std::move(instance)](ServiceProvider&) { return instance; },
                  std::move(key), std::move(kept));
  }
  // Removes every registration of the type (and key).
  template <class T>
  ServiceCollection& RemoveAll(const std::string& key = {}) {
    std::erase_if(registrations_, [&](const Registration& r) { return r.type == typeid(T) && r.key == key; });
    return *this;
  }
  template <class T>
  bool Contains(const std::string& key = {}) const {
    for (const auto& r : registrations_)
      if (r.type == typeid(T) && r.key == key) return true;
    return false;
  }

  const std::vector<Registration>& Registrations() const { return registrations_; }

  // The container takes the registrations as they are now.
  std::unique_ptr<ServiceProvider> BuildServiceProvider() const;

 private:
  template <class T>
  ServiceCollection& Add(ServiceLifetime lifetime, std::function<std::shared_ptr<T>(ServiceProvider&)> factory,
                         std::string key, std::shared_ptr<void> instance = nullptr) {
    registrations_.push_back({typeid(T), std::move(key), lifetime,
                              [f = std::move(factory)](ServiceProvider& p) -> std::shared_ptr<void> {
                                return std::const_pointer_cast<std::remove_const_t<T>>(f(p));
                              },
                              std::move(instance)});
    return *this;
  }

  std::vector<Registration> registrations_;
};

class ServiceProviderLink;

// Creates services through their factories (the last registration of a type wins), owns what it
// creates and releases it in reverse order of creation when disposed or destroyed.
class ServiceProvider {
 public:
  explicit ServiceProvider(std::vector<ServiceCollection::Registration> registrations)
      : registrations_(std::move(registrations)) {}
  ~ServiceProvider() { Dispose(); }
  ServiceProvider(const ServiceProvider&) = delete;
  ServiceProvider& operator=(const ServiceProvider&) = delete;

  template <class T>
  std::shared_ptr<T> GetService(const std::string& key = {}) {
    return std::static_pointer_cast<T>(Resolve(typeid(T), key, false));
  }
  template <class T>
  std::shared_ptr<T> GetRequiredService(const std::string& key = {}) {
    return std::static_pointer_cast<T>(Resolve(typeid(T), key, true));
  }

  // Releases every created service, newest first. Safe to call more than once.
  void Dispose();

  // A link to this provider for what it creates; see ServiceProviderLink.
  ServiceProviderLink Link() const;

 private:
  std::shared_ptr<void> Resolve(std::type_index type, const std::string& key, bool required);

  WeakSelf<ServiceProvider> self_{this};
  std::vector<ServiceCollection::Registration> registrations_;
  std::vector<std::pair<const ServiceCollection::Registration*, std::shared_ptr<void>>> singletons_;
  std::vector<std::shared_ptr<void>> owned_;
  bool disposed_ = false;
};

// A link that the services of a provider keep to it without owning it (the provider owns them):
// it reaches the provider while the provider exists and fails with ObjectDisposedException once
// it is gone, where a pointer would dangle. An empty link stands for "no container".
class ServiceProviderLink {
 public:
  ServiceProviderLink() = default;

  // True when the link was made to a provider (which may be gone by now).
  explicit operator bool() const { return provider_.Linked(); }
  // The provider; null for an empty link. Throws ObjectDisposedException once it is destroyed.
  // Nothing here keeps the provider alive: use the pointer within the call that got it.
  ServiceProvider* Get() const;
  ServiceProvider* operator->() const { return Get(); }

 private:
  friend class ServiceProvider;
  explicit ServiceProviderLink(WeakLink<ServiceProvider> provider) : provider_(std::move(provider)) {}

  WeakLink<ServiceProvider> provider_;
};

inline ServiceProviderLink ServiceProvider::Link() const { return ServiceProviderLink(self_.Link()); }

}  // namespace platform
