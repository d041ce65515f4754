#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/Exception.hpp"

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
  };

  template <class T>
  ServiceCollection& AddTransient(std::function<std::shared_ptr<T>(ServiceProvider&)> factory, std::string key = {}) {
    return Add<T>(ServiceLifetime::Transient, std::move(factory), std::move(key));
  }
  template <class T>
  ServiceCollection& AddSingleton(std::function<std::shared_ptr<T>(ServiceProvider&)> factory, std::string key = {}) {
    return Add<T>(ServiceLifetime::Singleton, std::move(factory), std::move(key));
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
                         std::string key) {
    registrations_.push_back({typeid(T), std::move(key), lifetime,
                              [f = std::move(factory)](ServiceProvider& p) -> std::shared_ptr<void> {
                                return std::const_pointer_cast<std::remove_const_t<T>>(f(p));
                              }});
    return *this;
  }

  std::vector<Registration> registrations_;
};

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

 private:
  std::shared_ptr<void> Resolve(std::type_index type, const std::string& key, bool required);

  std::vector<ServiceCollection::Registration> registrations_;
  std::vector<std::pair<const ServiceCollection::Registration*, std::shared_ptr<void>>> singletons_;
  std::vector<std::shared_ptr<void>> owned_;
  bool disposed_ = false;
};

}  // namespace platform
