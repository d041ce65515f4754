#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::http {

// The text of a body, as UTF-8, read in the charset that its Content-Type names:
// - a charset names the encoding: any that the C library's iconv knows. A byte-order mark of
//   that encoding at the start is dropped. "utf-16" and "utf-32", which leave the byte order
//   open, take it from a byte-order mark and are little-endian without one.
// - without a charset, a byte-order mark of UTF-8, UTF-32LE, UTF-16LE or UTF-16BE chooses the
//   encoding (and is dropped); otherwise the bytes are UTF-8.
// UTF-8 and ASCII bodies are taken byte for byte; in other encodings a byte sequence that is no
// character becomes U+FFFD. A charset that is unknown, or no charset name at all, throws
// InvalidOperationException "The character set provided in ContentType is invalid.".
std::string DecodeText(const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& charset);

}  // namespace platform::http
