#pragma once

#include <istream>
#include <memory>

#include "platform/Exception.hpp"
#include "platform/http/HttpClient.hpp"
#include "platform/http/HttpResponseMessage.hpp"

namespace Trevasko::Application::Clients::ApiClient {

// The result of a file operation: status, merged headers and the body as a stream. Owns the
// HTTP response (and optionally a client) until it is disposed or destroyed.
class FileResponse {
 public:
  FileResponse(int statusCode, platform::HeaderMap headers, std::unique_ptr<std::istream> stream,
               std::shared_ptr<platform::http::HttpClient> client = nullptr,
               std::unique_ptr<platform::http::HttpResponseMessage> response = nullptr);
  ~FileResponse() { Dispose(); }
  FileResponse(FileResponse&&) noexcept = default;
  FileResponse& operator=(FileResponse&&) noexcept = default;
  FileResponse(const FileResponse&) = delete;
  FileResponse& operator=(const FileResponse&) = delete;

  int StatusCode() const { return statusCode_; }
  const platform::HeaderMap& Headers() const { return headers_; }
  // The body; ObjectDisposedException once disposed.
  std::istream& Stream() const;
  // True exactly for 206 Partial Content.
  bool IsPartial() const { return statusCode_ == 206; }

  // Releases the stream, then the response, then the client. Idempotent.
  void Dispose();

 private:
  int statusCode_;
  platform::HeaderMap headers_;
  std::unique_ptr<std::istream> stream_;
  std::unique_ptr<platform::http::HttpResponseMessage> response_;
  std::shared_ptr<platform::http::HttpClient> client_;
};

}  // namespace Trevasko::Application::Clients::ApiClient
