#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "platform/Exception.hpp"
#include "platform/ServiceContainer.hpp"
#include "platform/http/HttpClientFactory.hpp"
#include "platform/http/HttpResponseMessage.hpp"

namespace platform {
namespace {

struct Settings {
  int value = 0;
};

TEST(ServiceContainerTest, ASingletonRegisteredAsAnInstanceIsKeptByTheCollection) {
  auto settings = std::make_shared<Settings>();
  ServiceCollection services;
  services.AddSingleton<Settings>(settings);
  services.AddTransient<int>([](ServiceProvider&) { return std::make_shared<int>(1); });
  ASSERT_EQ(services.Registrations().size(), 2u);
  EXPECT_EQ(services.Registrations()[0].instance, settings);
  EXPECT_EQ(services.Registrations()[1].instance, nullptr);
  // No container is needed to find it again, and every container hands out that one instance.
  auto first = services.BuildServiceProvider();
  auto second = services.BuildServiceProvider();
  EXPECT_EQ(first->GetRequiredService<Settings>(), settings);
  EXPECT_EQ(second->GetRequiredService<Settings>(), settings);
}

TEST(ServiceContainerTest, ALinkToAProviderFailsOnceTheProviderIsGoneInsteadOfDangling) {
  EXPECT_FALSE(ServiceProviderLink());
  EXPECT_EQ(ServiceProviderLink().Get(), nullptr);

  ServiceCollection services;
  services.AddSingleton<Settings>(std::make_shared<Settings>(Settings{7}));
  auto provider = services.BuildServiceProvider();
  const ServiceProviderLink link = provider->Link();
  ASSERT_TRUE(link);
  EXPECT_EQ(link.Get(), provider.get());
  EXPECT_EQ(link->GetRequiredService<Settings>()->value, 7);

  provider->Dispose();  // disposed but still there: the provider's own refusal
  EXPECT_THROW(link->GetService<Settings>(), ObjectDisposedException);
  provider.reset();  // gone: the link's refusal
  EXPECT_TRUE(link);
  EXPECT_THROW(link.Get(), ObjectDisposedException);
}

TEST(ServiceContainerTest, HandlersThatOutliveTheirContainerCannotReachIt) {
  ServiceCollection services;
  const auto resolving = [](const http::HttpMessageHandlerContext& context) {
    context.Services->GetService<Settings>();  // as a handler resolves its settings
    return std::make_shared<http::DelegatingHandler>();
  };
  http::AddHttpClient(services, "Api").AddHttpMessageHandler(resolving);
  // The second name is added to the registry that the first one made.
  http::AddHttpClient(services, "Other").AddHttpMessageHandler(resolving);
  int registries = 0;
  for (const auto& r : services.Registrations()) registries += r.type == typeid(http::HttpClientRegistry);
  EXPECT_EQ(registries, 1);

  auto provider = services.BuildServiceProvider();
  auto factory = provider->GetRequiredService<http::HttpClientFactory>();
  EXPECT_NO_THROW(factory->CreateClient("Api"));
  provider.reset();
  // The factory outlived the container that owned it: building a chain now fails cleanly.
  EXPECT_THROW(factory->CreateClient("Other"), ObjectDisposedException);
}

static_assert(!std::is_move_constructible_v<http::HttpRequestMessage> && !std::is_copy_constructible_v<http::HttpRequestMessage>,
              "responses link to the place of their request");

TEST(ServiceContainerTest, AResponseLinksToItsRequestOnlyWhileTheRequestExists) {
  http::HttpResponseMessage response;
  EXPECT_EQ(response.RequestMessage(), nullptr);
  {
    http::HttpRequestMessage request(http::HttpMethod::Get(), "https://a.example/");
    response.SetRequestMessage(&request);
    EXPECT_EQ(response.RequestMessage(), &request);
    response.SetRequestMessage(nullptr);
    EXPECT_EQ(response.RequestMessage(), nullptr);
    response.SetRequestMessage(&request);
  }
  EXPECT_EQ(response.RequestMessage(), nullptr);
}

}  // namespace
}  // namespace platform
