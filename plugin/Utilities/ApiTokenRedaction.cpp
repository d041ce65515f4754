#include "plugin/Utilities/ApiTokenRedaction.hpp"

#include "platform/Exception.hpp"
#include "platform/Uri.hpp"
#include "platform/json/Json.hpp"
#include "platform/text/Ascii.hpp"
#include "platform/text/Redaction.hpp"

namespace Trevasko::CryptoProviders::Notation::Utilities {

namespace {

namespace json = platform::json;
using platform::text::kRedactedApiToken;

// Lower-cases the ASCII letters and also folds the non-ASCII letters that some case-insensitive
// comparisons equate with the letters of "apitoken" (dotless and dotted i, the Kelvin sign).
std::string Fold(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    std::string_view rest = name.substr(i);
    if (rest.starts_with("\xC4\xB1") || rest.starts_with("\xC4\xB0")) {
      out += 'i';
      i += 1;
    } else if (rest.starts_with("\xE2\x84\xAA")) {
      out += 'k';
      i += 2;
    } else {
      out += platform::text::ToLowerAscii(name[i]);
    }
  }
  return out;
}

// Returns whether anything was replaced.
bool Redact(json::Value& value) {
  bool redacted = false;
  if (value.IsObject()) {
    for (auto& [name, member] : value.Members()) {
      if (ApiTokenRedaction::IsApiTokenKey(name)) {
        member = json::Value::String(kRedactedApiToken);
        redacted = true;
      } else if ((Fold(name) == "httpproxy" || Fold(name) == "apiurl") && member.IsString()) {
        // A URL may carry a password in its user information, also one written without a scheme.
        std::string shown = platform::RedactPassword(member.Text());
        if (shown != member.Text()) {
          member = json::Value::String(shown);
          redacted = true;
        }
      } else {
        redacted = Redact(member) || redacted;
      }
    }
  } else if (value.IsArray()) {
    for (auto& item : value.Items()) redacted = Redact(item) || redacted;
  }
  return redacted;
}

bool CouldSpellApiToken(std::string_view text) {
  for (char c : text)
    if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) return true;
  const std::string folded = Fold(text);
  return folded.find("apitoken") != std::string::npos || folded.find("httpproxy") != std::string::npos ||
         folded.find("apiurl") != std::string::npos;
}

}  // namespace

bool ApiTokenRedaction::IsApiTokenKey(std::string_view name) { return Fold(name) == "apitoken"; }

std::string ApiTokenRedaction::RedactInputJson(std::string_view inputJson) {
  json::Value document;
  try {
    document = json::Parse(inputJson);
  } catch (const platform::JsonException&) {
    return CouldSpellApiToken(inputJson) ? std::string(kUnparseableInputRedacted) : std::string(inputJson);
  }
  if (!Redact(document)) return std::string(inputJson);  // no token member: the text as received
  // The writer escapes the angle brackets; the placeholder is shown as written.
  std::string text = json::Serialize(document, json::Layout::Compact);
  std::string escaped;
  json::AppendQuoted(escaped, kRedactedApiToken);
  const std::string shown = std::string("\"") + kRedactedApiToken + "\"";
  for (auto at = text.find(escaped); at != std::string::npos; at = text.find(escaped, at + shown.size()))
    text.replace(at, escaped.size(), shown);
  return text;
}

}  // namespace Trevasko::CryptoProviders::Notation::Utilities
