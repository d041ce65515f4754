#include "platform/http/HttpHeaders.hpp"

#include <algorithm>
#include <cctype>

#include "platform/text/Ascii.hpp"

namespace platform::http {

using text::EqualsAsciiIgnoreCase;

HttpMethod::HttpMethod(std::string method) : method_(std::move(method)) {
  // Methods share the token grammar of header names, so "MY GET" is refused for its blank.
  if (method_.empty() || !HttpHeaders::IsValidName(method_))
    throw FormatException("The format of the HTTP method is invalid.");
}

bool HttpMethod::operator==(const HttpMethod& other) const { return EqualsAsciiIgnoreCase(method_, other.method_); }

bool HttpHeaders::IsValidName(std::string_view name) {
  static constexpr std::string_view kTokenSpecials = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kTokenSpecials.find(c) != std::string_view::npos;
  });
}

namespace {
bool IsFramingSafe(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }
bool IsValidValue(std::string_view value) { return value.size() <= kMaxHeaderValueLength && IsFramingSafe(value); }
}  // namespace

FormatException InvalidHeaderValueFailure(std::string_view name) {
  return FormatException("The format of the value of header '" + std::string(name) + "' is invalid.");
}

HttpHeaders::Entry* HttpHeaders::Find(std::string_view name) {
  const auto it = index_.find(text::ToLowerAscii(name));
  return it == index_.end() ? nullptr : &entries_[it->second];
}

const HttpHeaders::Entry* HttpHeaders::Find(std::string_view name) const {
  return const_cast<HttpHeaders*>(this)->Find(name);
}

bool HttpHeaders::TryAddWithoutValidation(std::string_view name, std::string_view value) {
  // A value too long to send is kept: the transport refuses it by name rather than sending the
  // request without it.
  if (!IsValidName(name) || !IsFramingSafe(value)) return false;
  const auto [it, added] = index_.try_emplace(text::ToLowerAscii(name), entries_.size());
  if (added)
    entries_.emplace_back(std::string(name), std::vector<std::string>{std::string(value)});
  else
    entries_[it->second].second.emplace_back(value);
  return true;
}

void HttpHeaders::Add(std::string_view name, std::string_view value) {
  if (!IsValidName(name)) throw FormatException("The header name '" + std::string(name) + "' format is invalid.");
  if (!IsValidValue(value)) throw InvalidHeaderValueFailure(name);
  TryAddWithoutValidation(name, value);
}

// Values go in one by one: those before an invalid one stay when it throws, and an empty list adds
// no entry.
void HttpHeaders::Add(std::string_view name, const std::vector<std::string>& values) {
  for (const auto& value : values) Add(name, value);
}

void HttpHeaders::Set(std::string_view name, std::string_view value) {
  if (Entry* entry = Find(name)) {
    if (!IsValidValue(value)) throw InvalidHeaderValueFailure(name);
    entry->second = {std::string(value)};
  } else {
    Add(name, value);
  }
}

bool HttpHeaders::Remove(std::string_view name) {
  const auto it = index_.find(text::ToLowerAscii(name));
  if (it == index_.end()) return false;
  const std::size_t removed = it->second;
  index_.erase(it);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(removed));
  for (auto& [key, place] : index_)
    if (place > removed) --place;
  return true;
}

bool HttpHeaders::Contains(std::string_view name) const { return Find(name) != nullptr; }

const std::vector<std::string>* HttpHeaders::TryGetValues(std::string_view name) const {
  const Entry* entry = Find(name);
  return entry ? &entry->second : nullptr;
}

std::optional<std::string> HttpHeaders::GetValue(std::string_view name) const {
  const Entry* entry = Find(name);
  if (!entry) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < entry->second.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += entry->second[i];
  }
  return joined;
}

}  // namespace platform::http
