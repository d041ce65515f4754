/*
 * Runs API client operations against an in-memory handler in place of a network, and checks what
 * reaches that handler and what comes back out. A request goes from the client through an
 * HttpClient to the handler, which notes the tags in the request options and answers with a fixed
 * status, body and headers. The tests then compare the tags seen, the headers on the result or on
 * the exception, and the failure text for a body that can't be parsed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/http/HttpClient.hpp"
#include "service_api/TrevaskoApiClients.hpp"

// What the operations hand to their HTTP client that never reaches the wire: the request
// options, and the merging of response and content headers.
namespace Trevasko::Application::Clients::ApiClient {
namespace {

namespace http = platform::http;

class AnsweringHandler : public http::HttpMessageHandler {
 public:
  explicit AnsweringHandler(int status, std::string body) : status_(status), body_(std::move(body)) {}
  std::unique_ptr<http::HttpResponseMessage> Send(http::HttpRequestMessage& request) override {
    // A missing tag entry gives a null pointer; the marker turns that into an ordinary mismatch in
    // seenTags.
    const auto* tags = request.Options().TryGetValue(kSwaggerOperationTagsKey);
    seenTags.push_back(tags ? *tags : std::vector<std::string>{"<none>"});
    auto response = std::make_unique<http::HttpResponseMessage>(status_);
    // Content-Type is set here and again on the content with another value, so the test can tell
    // which of the two survives the merge.
    response->Headers().Add("Content-Type", "text/plain");
    response->Headers().Add("X-Only-Response", "r");
    auto content = std::make_unique<http::ByteArrayContent>(body_);
    content->Headers().Add("Content-Type", "application/json");
    response->SetContent(std::move(content));
    return response;
  }
  std::vector<std::vector<std::string>> seenTags;

 private:
  int status_;
  std::string body_;
};

TEST(TrevaskoApiClientTransport, OperationTagsAndMergedHeaders) {
  auto options = std::make_shared<TrevaskoApiClientOptions>();
  const std::string base = options->BaseUrl;
  auto lookupHandler = std::make_shared<AnsweringHandler>(200, "{}");
  CryptokiTrevaskoApiClient cryptoki(options, base, std::make_shared<http::HttpClient>(lookupHandler), true);
  auto lookup = cryptoki.MySigningPolicies(platform::Guid(), std::nullopt, std::nullopt, std::nullopt);
  // The content's application/json replaces the response's text/plain rather than joining it as a
  // second value.
  const platform::HeaderMap expected{{"Content-Type", {"application/json"}}, {"X-Only-Response", {"r"}}};
  EXPECT_EQ(lookup.Headers(), expected);

  auto signingHandler = std::make_shared<AnsweringHandler>(201, "{}");
  SigningRequestsTrevaskoApiClient signing(options, base, std::make_shared<http::HttpClient>(signingHandler), true);
  // 201 is accepted here, as this call stands outside the try, while the next operation rejects
  // the same answer.
  signing.SignHash(platform::Guid(), {});
  try {
    signing.GetX509CertificateChain(platform::Guid(), platform::Guid());
    FAIL() << "201 is no success of the chain download";
  } catch (const TrevaskoApiClientException& e) {
    EXPECT_EQ(e.Headers(), expected);
  }

  using Tags = std::vector<std::vector<std::string>>;
  EXPECT_EQ(lookupHandler->seenTags, (Tags{{"Cryptoki"}}));
  // Two entries, because the tags are recorded before the status is judged, so the rejected call
  // counts too.
  EXPECT_EQ(signingHandler->seenTags, (Tags{{"SigningRequests"}, {"SigningRequests"}}));
}

TEST(TrevaskoApiClientTransport, BodyReadWithoutTextGivesTheStreamMessage) {
  auto options = std::make_shared<TrevaskoApiClientOptions>();
  // The body is an unfinished JSON object, and the last argument is false where the test above
  // passes true; the failure then carries no body text.
  CryptokiTrevaskoApiClient cryptoki(options, options->BaseUrl,
                                     std::make_shared<http::HttpClient>(std::make_shared<AnsweringHandler>(200, "{")),
                                     false);
  try {
    cryptoki.MySigningPolicies(platform::Guid(), std::nullopt, std::nullopt, std::nullopt);
    FAIL();
  } catch (const TrevaskoApiClientException& e) {
    EXPECT_STREQ(e.what(),
                 "Could not deserialize the response body stream as "
                 "Trevasko.Application.Clients.ApiClient.MySigningPoliciesGetApiModel.");
    EXPECT_EQ(e.Response(), "");
  }
}

}  // namespace
}  // namespace Trevasko::Application::Clients::ApiClient
