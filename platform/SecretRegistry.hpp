#pragma once

#include <string>
#include <string_view>

namespace platform {

// The secrets this process has come to know (API tokens, passwords, Basic credentials, the
// passwords of URLs), and the last guard that masks them in the free texts the process writes:
// each log line and the error document. It backs up the redactions those texts make themselves;
// it does not replace them. Records (standard output, the channel's output line) are written
// exactly and never pass through it.
//
// A secret is found in every spelling that a writer on its way may have given it, and in any mix
// of them within one reading: raw; JSON-escaped (\uXXXX in either letter case, surrogate pairs,
// the short escapes, and again for each JSON text it was nested in; a byte that is not UTF-8 as
// the JSON writer writes it, U+FFFD); percent-encoded (either letter case); and inside Base64
// text (standard and URL alphabet, padded or not, at any alignment, broken into lines).
//
// Each reading of the text (raw, percent-decoded, JSON-decoded at each depth, Base64-decoded on
// top of each) is made once, and all secrets are searched in it in one pass of one automaton, so
// masking costs time in proportion to the text whatever it holds. A secret is matched whole:
// inside Base64 the characters that carry its bits are masked, and nothing that shares only a
// part of a secret.
//
// Forms shorter than kMinimumLength bytes are never masked: masking a two-letter password would
// blot out every occurrence of those letters (in numbers, identifiers and words) and leave the
// documents unreadable. Such secrets rely on the structured redactions alone.
class SecretRegistry {
 public:
  static constexpr std::string_view kMask = "***";
  static constexpr std::size_t kMinimumLength = 8;

  static void Register(std::string_view secret);
  // The password and the whole user information ("user:password") of a URI text, both as
  // written and percent-decoded; read as RedactPassword reads it, so also without a scheme.
  static void RegisterUriCredentials(std::string_view uriText);
  // The password and "user:password", whose Base64 text the Authorization header carries.
  static void RegisterBasicCredentials(std::string_view userName, std::string_view password);

  // `text` with every stretch that spells a known secret replaced by kMask (overlapping and
  // nested matches become one mask). Returns the text untouched, without any scan, while no
  // secret is known. A match right after an odd run of backslashes takes the last of them along
  // (it may have begun inside an escape).
  static std::string Mask(std::string text);
  // The same for a JSON document: only the contents of its strings are searched, and a match
  // never ends a string or begins inside an escape, so the masked document is JSON still (its
  // numbers and its structure are left alone).
  static std::string MaskJson(std::string json);

  // Forgets every secret; for tests, which register secrets of their own.
  static void Clear();
};

}  // namespace platform
