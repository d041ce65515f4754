#include "platform/SecretRegistry.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/Base64.hpp"
#include "platform/Uri.hpp"

namespace platform {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// One character of a secret: its bytes and its code point (U+FFFD for a byte that is not valid
// UTF-8, as the JSON writer writes such a byte).
struct Unit {
  std::string raw;
  std::uint32_t codePoint;
};
using Pattern = std::vector<Unit>;

std::vector<Unit> Units(std::string_view text) {
  std::vector<Unit> units;
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const std::size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    std::uint32_t cp = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      valid = (b >> 6) == 2;
      cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && cp >= kSmallest[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    const std::size_t taken = valid ? length : 1;
    units.push_back({std::string(text.substr(i, taken)), valid ? cp : 0xFFFD});
    i += taken;
  }
  return units;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `count` hexadecimal digits at `at`, or -1.
long Hex(std::string_view t, std::size_t at, std::size_t count) {
  if (at + count > t.size()) return -1;
  long value = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const int digit = HexDigit(t[at + k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const long byte = text[i] == '%' ? Hex(text, i + 1, 2) : -1;
    if (byte < 0) {
      out.push_back(text[i]);
    } else {
      out.push_back(static_cast<char>(byte));
      i += 2;
    }
  }
  return out;
}

// A "\uXXXX" escape after a run of backslashes at `at`: its value and its end, or -1.
long UnicodeEscape(std::string_view t, std::size_t at, std::size_t& end) {
  std::size_t q = at;
  while (q < t.size() && t[q] == '\\') ++q;
  if (q == at || q >= t.size() || t[q] != 'u') return -1;
  const long value = Hex(t, q + 1, 4);
  if (value >= 0) end = q + 5;
  return value;
}

// The character that a short JSON escape ("\n" and the like) stands for, or -1.
long ShortEscape(char letter) {
  switch (letter) {
    case '"': return '"';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return -1;
  }
}

std::size_t RunOfBackslashes(std::string_view t, std::size_t p) {
  std::size_t q = p;
  while (q < t.size() && t[q] == '\\') ++q;
  return q - p;
}

// How text is read: plain (a log line) or a JSON document, in which a match lies inside one
// string, so that the masked document is still JSON.
enum class Reading { Plain, Json };

// The end of `unit` (not a backslash) spelled as an escape at `p`, the start of a run of
// backslashes, or npos.
std::size_t MatchEscaped(std::string_view t, std::size_t p, const Unit& unit) {
  std::size_t end = 0;
  if (const long value = UnicodeEscape(t, p, end); value >= 0) {
    if (static_cast<std::uint32_t>(value) == unit.codePoint) return end;
    if (unit.codePoint <= 0xFFFF) return npos;
    const std::uint32_t v = unit.codePoint - 0x10000;
    if (static_cast<std::uint32_t>(value) != 0xD800 + (v >> 10)) return npos;
    std::size_t lowEnd = 0;
    return static_cast<std::uint32_t>(UnicodeEscape(t, end, lowEnd)) == 0xDC00 + (v & 0x3FF) ? lowEnd : npos;
  }
  const std::size_t q = p + RunOfBackslashes(t, p);
  return q < t.size() && ShortEscape(t[q]) == static_cast<long>(unit.codePoint) ? q + 1 : npos;
}

// The end of `unit` (not a backslash) spelled at `p`, or npos: its bytes, each raw or
// percent-encoded, or a JSON escape of its code point (however deeply nested). Inside a JSON
// document a raw quotation mark ends a string and is never part of a secret.
std::size_t MatchUnit(std::string_view t, std::size_t p, const Unit& unit, Reading reading) {
  if (p >= t.size()) return npos;
  if (t[p] == '\\') return MatchEscaped(t, p, unit);
  std::size_t q = p;
  for (const char b : unit.raw) {
    if (q < t.size() && t[q] == b && !(b == '"' && reading == Reading::Json)) {
      ++q;
    } else if (t.size() - q >= 3 && t[q] == '%' && Hex(t, q + 1, 2) == static_cast<unsigned char>(b)) {
      q += 3;
    } else {
      return npos;
    }
  }
  return q;
}

// Readings of a backslash run tried from one position at most: hostile text with long runs must
// not make a secret with many backslashes cost more than that.
constexpr int kMaximumForks = 64;

// The end of pattern[i...] spelled from `p`, or npos. A backslash of the secret is "\u005C", or a
// run of 2, 4 or 8 backslashes (escaped once for each JSON text it was nested in, up to three),
// or in plain text also one backslash; the longest reading is tried first.
std::size_t MatchFrom(std::string_view t, std::size_t p, const Pattern& pattern, std::size_t i, Reading reading,
                      int& forks) {
  for (; i < pattern.size(); ++i) {
    const Unit& unit = pattern[i];
    if (unit.codePoint != '\\') {
      p = MatchUnit(t, p, unit, reading);
      if (p == npos) return npos;
      continue;
    }
    if (p >= t.size()) return npos;
    if (t[p] == '%') {
      if (Hex(t, p + 1, 2) != '\\') return npos;
      p += 3;
      continue;
    }
    std::size_t end = 0;
    if (UnicodeEscape(t, p, end) == '\\') {
      p = end;
      continue;
    }
    const std::size_t run = RunOfBackslashes(t, p);
    std::size_t take = 1;
    while (take * 2 <= run && take < 8) take *= 2;
    for (; take >= 2; take /= 2) {
      if (--forks < 0) return npos;
      if (const std::size_t matched = MatchFrom(t, p + take, pattern, i + 1, reading, forks); matched != npos)
        return matched;
    }
    if (run == 0 || reading == Reading::Json) return npos;
    ++p;
  }
  return p;
}

std::size_t Match(std::string_view t, std::size_t j, const Pattern& pattern, Reading reading) {
  int forks = kMaximumForks;
  return MatchFrom(t, j, pattern, 0, reading, forks);
}

// What the escape at `j` (a run of backslashes, or '%') spells first: a code point or a byte.
// Only the secrets whose first character can be spelled so are tried there.
struct Spelled {
  long codePoint = -1, byte = -1;
};

Spelled SpelledAt(std::string_view t, std::size_t j) {
  Spelled spelled;
  if (t[j] == '%') {
    spelled.byte = Hex(t, j + 1, 2);
    return spelled;
  }
  std::size_t end = 0;
  spelled.codePoint = UnicodeEscape(t, j, end);
  if (spelled.codePoint < 0) {
    const std::size_t q = j + RunOfBackslashes(t, j);
    if (q < t.size()) spelled.codePoint = ShortEscape(t[q]);
  }
  return spelled;
}

bool MayBeginAt(const Pattern& pattern, char c, const Spelled& spelled) {
  const Unit& first = pattern.front();
  if (first.raw.front() == c) return true;  // a raw '%', or the secret's own backslash
  if (spelled.byte >= 0) return static_cast<unsigned char>(first.raw.front()) == spelled.byte;
  if (spelled.codePoint < 0) return false;
  if (first.codePoint > 0xFFFF) return spelled.codePoint >= 0xD800 && spelled.codePoint < 0xDC00;
  return static_cast<long>(first.codePoint) == spelled.codePoint;
}

// For a secret whose first byte stands raw at `j`: whether the next byte can continue it (raw, or
// as the start of an escape). Most positions end here.
bool MayContinueAt(const Pattern& pattern, std::string_view t, std::size_t j) {
  if (j + 1 >= t.size()) return true;
  const Unit& first = pattern.front();
  const char expected = first.raw.size() > 1 ? first.raw[1] : pattern.size() > 1 ? pattern[1].raw.front() : t[j + 1];
  const char next = t[j + 1];
  return next == expected || next == '\\' || next == '%';
}

// The Base64 texts under which `secret` may travel: its own encoding, padded and unpadded, and
// for each of the three alignments inside longer data the groups made of its bytes alone; each
// in the standard and the URL alphabet.
std::vector<std::string> Base64Forms(std::string_view secret) {
  std::vector<std::string> forms;
  for (std::size_t offset = 0; offset < 3; ++offset) {
    std::vector<std::uint8_t> data(offset, 0);
    data.insert(data.end(), secret.begin(), secret.end());
    const std::string encoded = Base64Encode(data);
    if (offset == 0) {
      forms.push_back(encoded);
      forms.push_back(encoded.substr(0, encoded.find('=')));
    }
    const std::size_t firstGroup = (offset + 2) / 3;
    const std::size_t endGroup = (offset + secret.size()) / 3;
    if (endGroup > firstGroup) forms.push_back(encoded.substr(firstGroup * 4, (endGroup - firstGroup) * 4));
  }
  const std::size_t standard = forms.size();
  for (std::size_t i = 0; i < standard; ++i) {
    std::string url = forms[i];
    std::replace(url.begin(), url.end(), '+', '-');
    std::replace(url.begin(), url.end(), '/', '_');
    forms.push_back(std::move(url));
  }
  return forms;
}

struct Registry {
  std::mutex mutex;
  std::atomic<bool> any{false};
  std::vector<std::string> forms;       // every form registered, to register each once
  std::vector<Pattern> patterns;        // longest first
  // For each byte, the patterns whose first unit begins with it, longest first.
  std::array<std::vector<std::size_t>, 256> byFirstByte;

  void Add(const std::string& form) {
    if (form.size() < SecretRegistry::kMinimumLength) return;
    if (std::find(forms.begin(), forms.end(), form) != forms.end()) return;
    forms.push_back(form);
    patterns.push_back(Units(form));
    std::stable_sort(patterns.begin(), patterns.end(),
                     [](const Pattern& a, const Pattern& b) { return a.size() > b.size(); });
    for (auto& bucket : byFirstByte) bucket.clear();
    for (std::size_t i = 0; i < patterns.size(); ++i)
      byFirstByte[static_cast<unsigned char>(patterns[i].front().raw.front())].push_back(i);
    any.store(true, std::memory_order_release);
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void SecretRegistry::Register(std::string_view secret) {
  if (secret.size() < kMinimumLength) return;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.Add(std::string(secret));
  for (const auto& form : Base64Forms(secret)) registry.Add(form);
}

void SecretRegistry::RegisterUriCredentials(std::string_view uriText) {
  const auto credentials = FindCredentials(uriText);
  if (!credentials) return;
  for (const std::string& text : {credentials->password, credentials->userName + ":" + credentials->password}) {
    Register(text);
    Register(PercentDecoded(text));
  }
}

void SecretRegistry::RegisterBasicCredentials(std::string_view userName, std::string_view password) {
  if (password.empty()) return;
  Register(password);
  Register(std::string(userName) + ":" + std::string(password));
}

namespace {

// The length of the JSON escape at `j` (a backslash): an escaped backslash, "\uXXXX" or a short one.
std::size_t EscapeLength(std::string_view t, std::size_t j) {
  if (j + 1 < t.size() && t[j + 1] == 'u') return std::min<std::size_t>(6, t.size() - j);
  return std::min<std::size_t>(2, t.size() - j);
}

std::string MaskText(std::string text, Reading reading) {
  Registry& registry = TheRegistry();
  if (!registry.any.load(std::memory_order_acquire)) return text;
  std::lock_guard lock(registry.mutex);
  const std::string_view t = text;
  const bool json = reading == Reading::Json;
  std::string out;
  std::size_t copied = 0;
  // JSON is read from one escape or character to the next, so that a match never begins inside
  // an escape, and a quotation mark met so is always the start or the end of a string.
  bool inString = false;
  for (std::size_t j = 0; j < t.size();) {
    const char c = t[j];
    const bool escape = c == '\\' || c == '%';
    const std::size_t step = json && c == '\\' ? EscapeLength(t, j) : 1;
    if (json && (c == '"' || !inString)) {
      if (c == '"') inString = !inString;
      ++j;
      continue;
    }
    // Plain text: the backslashes right before `j` that the last match left; an escape is read
    // from the first backslash of its run.
    std::size_t before = 0;
    if (!json)
      while (before < j - copied && t[j - before - 1] == '\\') ++before;
    if ((c == '\\' && before > 0) || (!escape && registry.byFirstByte[static_cast<unsigned char>(c)].empty())) {
      j += step;
      continue;
    }
    std::size_t end = npos;
    if (escape) {
      const Spelled spelled = SpelledAt(t, j);
      for (const Pattern& pattern : registry.patterns)
        if (MayBeginAt(pattern, c, spelled) && (end = Match(t, j, pattern, reading)) != npos) break;
    } else {
      for (const std::size_t i : registry.byFirstByte[static_cast<unsigned char>(c)]) {
        const Pattern& pattern = registry.patterns[i];
        if (MayContinueAt(pattern, t, j) && (end = Match(t, j, pattern, reading)) != npos) break;
      }
    }
    if (end == npos) {
      j += step;
      continue;
    }
    // In plain text, a match right after an odd run of backslashes may begin inside an escape:
    // the escape's backslash goes with it.
    const std::size_t start = !escape && before % 2 == 1 ? j - 1 : j;
    out.append(t, copied, start - copied);
    out += SecretRegistry::kMask;
    copied = j = end;
  }
  if (copied == 0) return text;
  out.append(t, copied);
  return out;
}

}  // namespace

std::string SecretRegistry::Mask(std::string text) { return MaskText(std::move(text), Reading::Plain); }

std::string SecretRegistry::MaskJson(std::string json) { return MaskText(std::move(json), Reading::Json); }

void SecretRegistry::Clear() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.forms.clear();
  registry.patterns.clear();
  for (auto& bucket : registry.byFirstByte) bucket.clear();
  registry.any.store(false, std::memory_order_release);
}

}  // namespace platform
