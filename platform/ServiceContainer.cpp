#include "platform/ServiceContainer.hpp"

namespace platform {

namespace {
constexpr const char* kDisposedMessage = "Cannot access a disposed object. Object name: 'IServiceProvider'.";
}  // namespace

std::unique_ptr<ServiceProvider> ServiceCollection::BuildServiceProvider() const {
  return std::make_unique<ServiceProvider>(registrations_);
}

std::shared_ptr<void> ServiceProvider::Resolve(std::type_index type, const std::string& key, bool required) {
  if (disposed_) throw ObjectDisposedException(kDisposedMessage);
  const ServiceCollection::Registration* found = nullptr;
  for (const auto& r : registrations_)
    if (r.type == type && r.key == key) found = &r;
  if (!found) {
    if (!required) return nullptr;
    throw InvalidOperationException("No service for type '" + std::string(type.name()) + "'" +
                                    (key.empty() ? std::string() : " and key '" + key + "'") + " has been registered.");
  }
  if (found->lifetime == ServiceLifetime::Singleton) {
    for (const auto& [reg, instance] : singletons_)
      if (reg == found) return instance;
  }
  auto instance = found->factory(*this);
  if (found->lifetime == ServiceLifetime::Singleton) singletons_.emplace_back(found, instance);
  // Recorded after the factory returns, so services the factory resolved itself stand earlier in
  // owned_ and are released later.
  owned_.push_back(instance);
  return instance;
}

ServiceProvider* ServiceProviderLink::Get() const {
  if (!provider_.Linked()) return nullptr;
  ServiceProvider* provider = provider_.Get();
  if (!provider) throw ObjectDisposedException(kDisposedMessage);
  return provider;
}

void ServiceProvider::Dispose() {
  if (disposed_) return;
  // Set before the release, so a destructor that resolves a service gets the exception.
  disposed_ = true;
  // Dropped first, or these references would outlast the pops from owned_ and upset the release
  // order.
  singletons_.clear();
  while (!owned_.empty()) owned_.pop_back();
}

}  // namespace platform
