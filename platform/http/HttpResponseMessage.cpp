/*
 * Upholds the rule that response content is never null by substituting an empty byte array.
 */
#include "platform/http/HttpResponseMessage.hpp"

namespace platform::http {

void HttpResponseMessage::SetContent(std::unique_ptr<HttpContent> content) {
  content_ = content ? std::move(content) : std::make_unique<ByteArrayContent>(Bytes{});
}

}  // namespace platform::http
