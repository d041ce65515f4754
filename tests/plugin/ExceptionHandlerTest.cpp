/*
 * These tests check how a failure is sorted to one of several handler callbacks, and how the
 * client exceptions build their messages and data. Sort turns one run of the handler into a short
 * string such as "client:-:401:ACCESS_DENIED", so a table can compare the chosen callback and its
 * arguments in one step. Make wraps a typed exception in the std::exception_ptr that the handler
 * takes. The other tests cover absent arguments and the data that a client exception takes over
 * from the failure it wraps.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/clients/ClientExceptions.hpp"
#include "base/configuration/ConfigurationException.hpp"
#include "platform/Exception.hpp"
#include "plugin/ErrorHandling/ExceptionHandler.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"
#include "service_api/ProblemDetails.hpp"

namespace {

using namespace Trevasko::CryptoProviders::Notation::ErrorHandling;
using namespace Trevasko::CryptoProviders::BaseLibrary::Clients;
using Trevasko::CryptoProviders::BaseLibrary::Configuration::ConfigurationException;

// Runs Handle and says which handler ran, with its arguments.
std::string Sort(std::exception_ptr failure) {
  std::string ran;
  // Each callback appends to the string instead of assigning it, so a second callback, or the same
  // one twice, would give text that matches no expected value.
  ExceptionHandler::Handle(
      failure, [&] { ran += "validation"; }, [&](ErrorCodes c) { ran += "notation:" + kErrorCodesJson.Text(c); },
      [&] { ran += "clientConfiguration"; },
      [&](const ExceptionHandler::ProblemDetailsPtr& pd, std::optional<int> status, ErrorCodes c) {
        // An absent problem details pointer or status is written as "-", which keeps the three
        // positions apart.
        ran += "client:" + std::string(pd ? "pd" : "-") + ":" + (status ? std::to_string(*status) : "-") + ":" +
               kErrorCodesJson.Text(c);
      },
      [&](std::optional<int> last) { ran += "timeout:" + (last ? std::to_string(*last) : std::string("-")); },
      [&] { ran += "generic"; });
  return ran;
}

// E is deduced from the argument, so the exception pointer holds the concrete type that sorting
// depends on. A base class parameter would slice it.
template <class E>
std::exception_ptr Make(E e) {
  return std::make_exception_ptr(std::move(e));
}

TEST(ExceptionHandlerTest, SortsEachKindInOrder) {
  platform::TimeoutRejectedException total429("timeout", 600);
  total429.Data().Set("LastHttpStatusCode", 429);
  platform::TimeoutRejectedException totalNone("timeout", 600);
  // The entry exists but its value is empty, and the expected "timeout:-" shows that this counts
  // as no status.
  totalNone.Data().Set("LastHttpStatusCode", platform::DataValue());
  // A client failure that wraps a total time-out stays a client failure: inner failures are never sorted.
  CryptoProviderClientException wrapped("wrapped", Make(total429));

  // Statuses 401 and 403 arrive with ACCESS_DENIED, while 500 and a missing status arrive with
  // ERROR. The wrapped case expects "-" for its status although the time-out inside it carries
  // 429.
  const std::vector<std::pair<std::exception_ptr, std::string>> cases = {
      {Make(ConfigurationException("bad")), "validation"},
      {Make(platform::FormatException("bad number")), "validation"},
      {Make(platform::UriFormatException("bad uri")), "validation"},
      {Make(platform::JsonException("bad json")), "validation"},
      {Make(NotationException("x", ErrorCodes::UnsupportedContractVersion)), "notation:UNSUPPORTED_CONTRACT_VERSION"},
      {Make(CryptoProviderClientConfigurationException("no token")), "clientConfiguration"},
      {Make(CryptoProviderClientException("transport")), "client:-:-:ERROR"},
      {Make(wrapped), "client:-:-:ERROR"},
      {Make(CryptoProviderClientResponseException("r", 401, {})), "client:-:401:ACCESS_DENIED"},
      {Make(CryptoProviderClientResponseException("r", 403, {})), "client:-:403:ACCESS_DENIED"},
      {Make(CryptoProviderClientResponseException("r", 500, {})), "client:-:500:ERROR"},
      {Make(CryptoProviderClientProblemDetailsException(
           "r", 403, {}, std::make_shared<Trevasko::Application::Clients::ApiClient::ProblemDetails>(), "{}")),
       "client:pd:403:ACCESS_DENIED"},
      {Make(total429), "timeout:429"},
      {Make(totalNone), "timeout:-"},
      {Make(platform::ArgumentNullException("KeyId")), "generic"},
      {Make(platform::InvalidOperationException("assert")), "generic"},
      {Make(platform::CryptographicException("crypto")), "generic"},
      {Make(platform::IOException("io")), "generic"},
      {Make(std::runtime_error("foreign")), "generic"},
  };
  for (const auto& [failure, expected] : cases) EXPECT_EQ(Sort(failure), expected) << platform::MessageOf(failure);
}

TEST(ExceptionHandlerTest, RefusesAbsentArgumentsInOrder) {
  auto none = [] {};
  try {
    // Several arguments are null at once, so the name in the exception shows which check comes
    // first.
    ExceptionHandler::Handle(nullptr, none, nullptr, none, nullptr, nullptr, none);
    FAIL();
  } catch (const platform::ArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "exceptionToHandle");
  }
  try {
    // The failure is no notation failure, yet the null notation handler is refused: handlers are
    // checked whether or not this failure would need them.
    ExceptionHandler::Handle(Make(platform::Exception("x")), none, nullptr, none, nullptr, nullptr, none);
    FAIL();
  } catch (const platform::ArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "handleNotationException");
  }
}

TEST(ClientExceptionsTest, MessagesAndCopiedData) {
  // Headers keep the order given here, with ";" between headers and "," between the values of one
  // header.
  EXPECT_EQ(CryptoProviderClientResponseException("Failed", 200, {{"Date", {"Mon"}}, {"Content-Type", {"text/plain"}}}).Message(),
            "Failed (StatusCode=200, Headers=[Date=Mon;Content-Type=text/plain])");
  EXPECT_EQ(CryptoProviderClientResponseException("Failed", 500, {{"Via", {"a", "b"}}}).Message(),
            "Failed (StatusCode=500, Headers=[Via=a,b])");
  EXPECT_EQ(CryptoProviderClientResponseException("Failed", 404, {}).Message(), "Failed (StatusCode=404, Headers=[])");
  // Additional data follows the header list as further "name=value" items, even when that list is
  // empty.
  EXPECT_EQ(CryptoProviderClientResponseException("Failed", 401, {}, CryptoProviderClientResponseException::AdditionalData{{"A", "1"}, {"B", "2"}})
                .Message(),
            "Failed (StatusCode=401, Headers=[], A=1, B=2)");
  EXPECT_EQ(CryptoProviderClientConfigurationException("missing token").Message(), "Configuration exception: missing token");

  platform::Exception inner("inner");
  inner.Data().Set("LastHttpStatusCode", 503);
  CryptoProviderClientException outer("outer", std::make_exception_ptr(inner));
  // This must be an ASSERT, because the next statement dereferences the entry.
  ASSERT_NE(outer.Data().Find("LastHttpStatusCode"), nullptr);
  // The value was set as a plain int and is read back as std::int64_t.
  EXPECT_EQ(*outer.Data().Find("LastHttpStatusCode")->As<std::int64_t>(), 503);
}

}  // namespace
