/*
 * Keeps a body stream, its HTTP response and an optional client together, with the empty stream
 * pointer as the mark of a disposed object.
 */
#include "service_api/FileResponse.hpp"

namespace Trevasko::Application::Clients::ApiClient {

FileResponse::FileResponse(int statusCode, platform::HeaderMap headers, std::unique_ptr<std::istream> stream,
                           std::shared_ptr<platform::http::HttpClient> client,
                           std::unique_ptr<platform::http::HttpResponseMessage> response)
    : statusCode_(statusCode),
      headers_(std::move(headers)),
      stream_(std::move(stream)),
      response_(std::move(response)),
      client_(std::move(client)) {}

// A moved-from object or one built with a null stream throws here too.
std::istream& FileResponse::Stream() const {
  if (!stream_) throw platform::ObjectDisposedException("Cannot access a disposed object. Object name: 'FileResponse'.");
  return *stream_;
}

// Status and headers stay readable afterwards.
void FileResponse::Dispose() {
  stream_.reset();
  response_.reset();
  client_.reset();
}

}  // namespace Trevasko::Application::Clients::ApiClient
