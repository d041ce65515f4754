#pragma once

#include <utility>

#include "platform/Exception.hpp"

namespace Trevasko::Application::Clients::ApiClient {

// The result of a JSON operation: status and headers (response headers merged with the content
// headers), and in SwaggerResponse<T> the decoded body. Immutable.
template <class TResult = void>
class SwaggerResponse;

template <>
class SwaggerResponse<void> {
 public:
  SwaggerResponse(int statusCode, platform::HeaderMap headers) : statusCode_(statusCode), headers_(std::move(headers)) {}

  int StatusCode() const { return statusCode_; }
  const platform::HeaderMap& Headers() const { return headers_; }

 private:
  int statusCode_;
  platform::HeaderMap headers_;
};

template <class TResult>
class SwaggerResponse : public SwaggerResponse<void> {
 public:
  SwaggerResponse(int statusCode, platform::HeaderMap headers, TResult result)
      : SwaggerResponse<void>(statusCode, std::move(headers)), result_(std::move(result)) {}

  const TResult& Result() const { return result_; }

 private:
  TResult result_;
};

}  // namespace Trevasko::Application::Clients::ApiClient
