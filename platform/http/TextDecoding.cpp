/*
 * Turns body bytes into UTF-8 text. DecodeText picks the encoding from the charset or, without
 * one, from a leading byte-order mark, and works out how many mark bytes to skip. UTF-8 and ASCII
 * input is copied unchanged by Verbatim, while other encodings go through iconv in Convert, which
 * puts U+FFFD where bytes form no character.
 */
#include "platform/http/TextDecoding.hpp"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <memory>
#include <string_view>

#include "platform/Exception.hpp"
#include "platform/text/Ascii.hpp"

namespace platform::http {

using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr const char* kInvalidCharset = "The character set provided in ContentType is invalid.";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
// The explicit length is needed because the mark contains NUL bytes: measured as a C string it
// would shrink to FF FE, the UTF-16LE mark.
constexpr std::string_view kUtf32LeBom{"\xFF\xFE\x00\x00", 4};
constexpr std::string_view kUtf32BeBom{"\x00\x00\xFE\xFF", 4};

bool StartsWith(const Bytes& bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin(), [](char p, std::uint8_t b) {
           return static_cast<std::uint8_t>(p) == b;
         });
}

// The characters of a charset name (RFC 2978, and "." and ":" of the registered aliases). It
// keeps out "/" and ",", with which iconv would read the rest of the text as its own options.
bool IsCharsetName(std::string_view name) {
  static constexpr std::string_view kSpecials = "!#$%&'+-^_`{}~.:";
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kSpecials.find(c) != std::string_view::npos;
  });
}

std::string Verbatim(const Bytes& bytes, std::size_t skip) { return std::string(bytes.begin() + static_cast<long>(skip), bytes.end()); }

struct IconvCloser {
  void operator()(void* descriptor) const { iconv_close(static_cast<iconv_t>(descriptor)); }
};

// Converts with iconv; `unit` is the size of the encoding's code unit, passed over together with
// U+FFFD in place of a sequence that is no character.
std::string Convert(const Bytes& bytes, std::size_t skip, const std::string& encoding, std::size_t unit) {
  const iconv_t opened = iconv_open("UTF-8", encoding.c_str());
  if (opened == reinterpret_cast<iconv_t>(-1)) throw InvalidOperationException(kInvalidCharset);
  // Closes the descriptor on every exit, including an exception thrown while the text grows.
  const std::unique_ptr<void, IconvCloser> descriptor(opened);

  std::string text;
  text.reserve(bytes.size() - skip);
  // iconv does not write through its input pointer.
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data())) + skip;
  std::size_t inLeft = bytes.size() - skip;
  char buffer[16384];
  const auto drain = [&](char* end) { text.append(buffer, static_cast<std::size_t>(end - buffer)); };
  while (inLeft > 0) {
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t converted = iconv(opened, &in, &inLeft, &out, &outLeft);
    // Saved before drain, whose allocation may change errno.
    const int error = errno;
    drain(out);
    // E2BIG only means that the buffer is full; iconv has already advanced the input, so the next
    // pass resumes there.
    if (converted != static_cast<std::size_t>(-1) || error == E2BIG) continue;
    // EILSEQ: no character starts here; EINVAL: the body ends inside a character.
    text += kReplacementCharacter;
    // An invalid sequence costs one code unit: a stray UTF-16 low surrogate skips 2 bytes and
    // decoding resumes at the next unit. A truncated end consumes all that is left, giving a
    // single U+FFFD and ending the loop.
    const std::size_t step = error == EILSEQ ? std::min(unit, inLeft) : inLeft;
    in += step;
    inLeft -= step;
  }
  char* out = buffer;
  std::size_t outLeft = sizeof buffer;
  // Without input, iconv writes out whatever it still holds back from earlier calls.
  iconv(opened, nullptr, nullptr, &out, &outLeft);
  drain(out);
  return text;
}

// Matches by prefix, so "utf-16be" gives 2; a name not listed gives 1, and decoding then resumes
// at the very next byte.
std::size_t CodeUnitSize(std::string_view lowerName) {
  for (std::string_view prefix : {"utf-16", "utf16", "ucs-2", "ucs2"})
    if (lowerName.starts_with(prefix)) return 2;
  for (std::string_view prefix : {"utf-32", "utf32", "ucs-4", "ucs4"})
    if (lowerName.starts_with(prefix)) return 4;
  return 1;
}

}  // namespace

std::string DecodeText(const Bytes& bytes, const std::optional<std::string>& charset) {
  if (!charset) {
    if (StartsWith(bytes, kUtf8Bom)) return Verbatim(bytes, kUtf8Bom.size());
    // Must precede the UTF-16LE test: FF FE 00 00 also starts with FF FE and would be taken for
    // UTF-16LE text beginning with a NUL.
    if (StartsWith(bytes, kUtf32LeBom)) return Convert(bytes, kUtf32LeBom.size(), "UTF-32LE", 4);
    if (StartsWith(bytes, kUtf16LeBom)) return Convert(bytes, kUtf16LeBom.size(), "UTF-16LE", 2);
    if (StartsWith(bytes, kUtf16BeBom)) return Convert(bytes, kUtf16BeBom.size(), "UTF-16BE", 2);
    return Verbatim(bytes, 0);
  }

  // Lowercase serves the comparisons here; iconv receives the charset as it was spelled.
  const std::string name = text::ToLowerAscii(*charset);
  if (!IsCharsetName(name)) throw InvalidOperationException(kInvalidCharset);
  if (name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii")
    return Verbatim(bytes, StartsWith(bytes, kUtf8Bom) ? kUtf8Bom.size() : 0);
  if (name == "utf-16") {
    if (StartsWith(bytes, kUtf16BeBom)) return Convert(bytes, kUtf16BeBom.size(), "UTF-16BE", 2);
    return Convert(bytes, StartsWith(bytes, kUtf16LeBom) ? kUtf16LeBom.size() : 0, "UTF-16LE", 2);
  }
  if (name == "utf-32") {
    if (StartsWith(bytes, kUtf32BeBom)) return Convert(bytes, kUtf32BeBom.size(), "UTF-32BE", 4);
    return Convert(bytes, StartsWith(bytes, kUtf32LeBom) ? kUtf32LeBom.size() : 0, "UTF-32LE", 4);
  }
  // The encoding's own byte-order mark, where it has one.
  std::size_t skip = 0;
  // A mark is dropped only when it belongs to the named encoding; any other leading bytes are
  // converted as text.
  for (const auto& [encoding, bom] : {std::pair{"utf-16le", kUtf16LeBom}, std::pair{"utf-16be", kUtf16BeBom},
                                      std::pair{"utf-32le", kUtf32LeBom}, std::pair{"utf-32be", kUtf32BeBom}})
    if (name == encoding && StartsWith(bytes, bom)) skip = bom.size();
  return Convert(bytes, skip, *charset, CodeUnitSize(name));
}

}  // namespace platform::http
