#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr const char* kBase64FormatMessage =
    "The input is not a valid Base-64 string as it contains a non-base 64 character, more than two padding "
    "characters, or an illegal character among the padding characters.";

// Standard alphabet, padded, one line.
std::string Base64Encode(const std::uint8_t* data, std::size_t size);
inline std::string Base64Encode(const std::vector<std::uint8_t>& bytes) { return Base64Encode(bytes.data(), bytes.size()); }

// Strict standard Base64 with padding (RFC 4648): the length is a multiple of four, only the
// alphabet, at most two '=' and only at the end. Throws FormatException(kBase64FormatMessage).
std::vector<std::uint8_t> Base64Decode(std::string_view text);

}  // namespace platform
