#include "platform/http/HttpContent.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "platform/RandomBytes.hpp"

#include "platform/http/TextDecoding.hpp"
#include "platform/text/Ascii.hpp"

namespace platform::http {

namespace {

// Optional white space of HTTP (RFC 9110): blanks and tabs.
std::string_view TrimOws(std::string_view text) { return text::Trim(text, " \t"); }

// Splits a Content-Type value into the media type and the charset parameter.
void ParseContentType(std::string_view value, std::string& mediaType, std::optional<std::string>& charset) {
  auto semicolon = value.find(';');
  mediaType = TrimOws(value.substr(0, semicolon));
  while (semicolon != std::string_view::npos) {
    value.remove_prefix(semicolon + 1);
    semicolon = value.find(';');
    std::string_view parameter = value.substr(0, semicolon);
    auto equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!text::EqualsAsciiIgnoreCase(TrimOws(parameter.substr(0, equals)), "charset")) continue;
    std::string text(TrimOws(parameter.substr(equals + 1)));
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    charset = text;
  }
}

}  // namespace

std::optional<std::string> HttpContent::MediaType() const {
  auto value = headers_.GetValue("Content-Type");
  if (!value) return std::nullopt;
  std::string mediaType;
  std::optional<std::string> charset;
  ParseContentType(*value, mediaType, charset);
  return mediaType;
}

std::optional<std::string> HttpContent::CharSet() const {
  auto value = headers_.GetValue("Content-Type");
  if (!value) return std::nullopt;
  std::string mediaType;
  std::optional<std::string> charset;
  ParseContentType(*value, mediaType, charset);
  return charset;
}

std::string HttpContent::ReadAsString() const { return DecodeText(ReadAsBytes(), CharSet()); }

ResponseBodyTooLargeException::ResponseBodyTooLargeException(std::size_t limit)
    : Exception("The HTTP response body is larger than the limit of " + std::to_string(limit) + " bytes."),
      limit_(limit) {}

bool BoundedBodyBuffer::Append(const void* data, std::size_t size) {
  // The free space is compared instead of the sum, which could wrap for a huge size. With a limit
  // of 10 and 8 bytes held, 2 more fit; 3 are refused whole, and from then on every call is
  // refused, so the buffer never continues after a gap.
  if (exceeded_ || size > limit_ - bytes_.size()) {
    exceeded_ = true;
    return false;
  }
  const auto* begin = static_cast<const std::uint8_t*>(data);
  bytes_.insert(bytes_.end(), begin, begin + size);
  return true;
}

void BoundedBodyBuffer::ThrowIfExceeded() const {
  if (exceeded_) throw ResponseBodyTooLargeException(limit_);
}

// Moves the bytes out, so it is meant to be called once, at the end. A body that went over the
// limit throws here and is not handed out truncated.
Bytes BoundedBodyBuffer::Take() {
  ThrowIfExceeded();
  return std::move(bytes_);
}

// The charset is stated without looking at the text, so the caller must pass UTF-8.
StringContent::StringContent(std::string_view text, std::string_view mediaType) : ByteArrayContent(text) {
  Headers().TryAddWithoutValidation("Content-Type", std::string(mediaType) + "; charset=utf-8");
}

namespace {

constexpr std::string_view kBoundaryAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string RandomBoundary() {
  std::array<std::uint8_t, 32> bytes{};
  FillRandomBytes(bytes);
  std::string boundary;
  for (std::uint8_t b : bytes) boundary += kBoundaryAlphabet[b % kBoundaryAlphabet.size()];
  return boundary;
}

// Accepts 1 to 70 characters with no space at the end. Quotes and backslashes are not in the set,
// so Quote has nothing to escape in a boundary.
bool IsValidBoundary(std::string_view boundary) {
  static constexpr std::string_view kSpecials = "'()+_,-./:=? ";
  return !boundary.empty() && boundary.size() <= 70 && boundary.back() != ' ' &&
         std::all_of(boundary.begin(), boundary.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || kSpecials.find(c) != std::string_view::npos;
         });
}

// A parameter value of Content-Disposition, quoted (RFC 7578 4.2).
std::string Quote(std::string_view value) {
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

MultipartFormDataContent::MultipartFormDataContent() : MultipartFormDataContent(RandomBoundary()) {}

MultipartFormDataContent::MultipartFormDataContent(std::string boundary) : boundary_(std::move(boundary)) {
  if (!IsValidBoundary(boundary_))
    throw ArgumentException("The character set provided in the boundary is invalid.", "boundary");
  std::string value = "multipart/form-data; boundary=";
  // These characters may not stand in an unquoted parameter value: a:b is written as "a:b", while
  // a random boundary needs no quotes. The quotes belong to the header only; the delimiters in the
  // body use the bare boundary.
  value += boundary_.find_first_of("'()+,/:=? ") == std::string::npos ? boundary_ : Quote(boundary_);
  Headers().TryAddWithoutValidation("Content-Type", value);
}

void MultipartFormDataContent::Add(std::unique_ptr<HttpContent> content, std::string_view name,
                                   std::optional<std::string_view> fileName) {
  if (!content) throw ArgumentNullException("content");
  std::string disposition = "form-data; name=" + Quote(name);
  if (fileName) disposition += "; filename=" + Quote(*fileName);
  // Any earlier value is dropped first, so the part carries just the name and file name given
  // here.
  content->Headers().Remove("Content-Disposition");
  content->Headers().TryAddWithoutValidation("Content-Disposition", disposition);
  parts_.push_back(std::move(content));
}

Bytes MultipartFormDataContent::ReadAsBytes() const {
  std::string out;
  for (const auto& part : parts_) {
    out += "--" + boundary_ + "\r\n";
    for (const auto& [name, values] : part->Headers())
      for (const auto& value : values) out += name + ": " + value + "\r\n";
    // The empty line ends the part's headers and is needed even when there are none.
    out += "\r\n";
    Bytes body = part->ReadAsBytes();
    out.append(body.begin(), body.end());
    // This line break belongs to the delimiter that follows, not to the part's content.
    out += "\r\n";
  }
  // The closing delimiter has two extra dashes. Without parts it is the whole body.
  out += "--" + boundary_ + "--\r\n";
  return Bytes(out.begin(), out.end());
}

}  // namespace platform::http
