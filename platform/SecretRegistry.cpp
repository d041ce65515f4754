#include "platform/SecretRegistry.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/Uri.hpp"
#include "platform/text/Hex.hpp"
#include "platform/text/Utf8.hpp"

namespace platform {
namespace {

using Offset = std::uint32_t;  // a position in a masked text; Mask refuses longer texts

// ---------------------------------------------------------------------------------------------
// All secrets in one Aho-Corasick automaton. Memory is about ten bytes per byte of the patterns:
// the trie is laid out depth first so that a node's first child is the next node (long secrets
// are chains of such nodes); the few further children of branching nodes sit in a table aside.
// Each node knows the length of the longest pattern that ends there, its own or one its failure
// links lead to: a caller that masks the union of all matches needs no other.
class Automaton {
 public:
  explicit Automaton(std::vector<std::string_view> patterns) {
    std::sort(patterns.begin(), patterns.end());
    patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
    std::size_t total = 1;
    for (const auto pattern : patterns) {
      total += pattern.size();
      longestPattern_ = std::max(longestPattern_, pattern.size());
      holdsBackslash_ = holdsBackslash_ || pattern.find('\\') != std::string_view::npos;
    }
    // A pattern's bits start at bit 0, 2 or 4 of a Base64 character; its first whole character
    // then holds its bits from 0, 4 or 2 on.
    for (const auto pattern : patterns)
      for (const std::size_t from : {0, 4, 2}) {
        std::uint32_t bits = 0;
        for (std::size_t k = from; k < from + 24; ++k)
          bits = (bits << 1) | ((static_cast<unsigned char>(pattern[k / 8]) >> (7 - k % 8)) & 1);
        grams_.push_back(bits);
        const std::uint32_t hash = (bits * 0x9E3779B1u) >> 16;
        gramFilter_[hash >> 6] |= std::uint64_t{1} << (hash & 63);
      }
    std::sort(grams_.begin(), grams_.end());
    fail_.reserve(total);
    longest_.reserve(total);
    label_.reserve(total);
    flags_.reserve(total);
    AddNode(0);
    // In sorted order each pattern shares a prefix with the one before it, whose path is kept.
    std::vector<std::uint32_t> path = {0};
    std::string_view previous;
    for (const auto pattern : patterns) {
      std::size_t common = 0;
      while (common < previous.size() && common < pattern.size() && previous[common] == pattern[common]) ++common;
      path.resize(common + 1);
      for (std::size_t depth = common; depth < pattern.size(); ++depth) {
        const std::uint32_t parent = path.back();
        const auto c = static_cast<unsigned char>(pattern[depth]);
        const auto node = AddNode(c);
        if (parent == 0) {
          root_[c] = node;
        } else if (parent + 1 == node && !(flags_[parent] & kFirstChild)) {
          flags_[parent] |= kFirstChild;
        } else {
          flags_[parent] |= kMoreChildren;
          more_[parent].emplace_back(c, node);
        }
        path.push_back(node);
      }
      longest_[path.back()] = static_cast<std::uint32_t>(pattern.size());
      previous = pattern;
    }
    // Failure links, one depth after the other.
    const bool dense = fail_.size() <= kDenseNodes;
    std::vector<std::uint32_t> level, next, order;
    for (const auto child : root_)
      if (child != 0) level.push_back(child);
    while (!level.empty()) {
      next.clear();
      for (const auto node : level) {
        if (dense) order.push_back(node);
        ForEachChild(node, [&](unsigned char c, std::uint32_t child) {
          const std::uint32_t target = Next(fail_[node], c);
          fail_[child] = target;
          if (longest_[child] == 0) longest_[child] = longest_[target];
          next.push_back(child);
        });
      }
      level.swap(next);
    }
    for (unsigned c = 0; c < 256; ++c) rootMoves_[c] = Flagged(root_[c]);
    // A small automaton also gets the whole table of its moves: one look-up a byte.
    if (!dense) return;
    dense_.resize(fail_.size() * 256);
    for (unsigned c = 0; c < 256; ++c) dense_[c] = static_cast<std::uint16_t>(root_[c]);
    for (const auto node : order) {
      std::uint16_t* row = &dense_[std::size_t{node} * 256];
      const std::uint16_t* fallback = &dense_[std::size_t{fail_[node]} * 256];
      std::copy(fallback, fallback + 256, row);
      ForEachChild(node, [&](unsigned char c, std::uint32_t child) { row[c] = static_cast<std::uint16_t>(child); });
    }
    for (auto& entry : dense_)
      if (longest_[entry] != 0) entry |= kDenseMatch;
  }

  // The state after `c` from `state`, with kMatch set when a pattern ends there.
  static constexpr std::uint32_t kMatch = 1u << 31;
  [[gnu::always_inline]] std::uint32_t Move(std::uint32_t state, unsigned char c) const {
    if (state == 0) return rootMoves_[c];
    if (dense_.empty()) return Flagged(Next(state, c));
    const std::uint32_t entry = dense_[(std::size_t{state} << 8) | c];
    return (entry & ~kDenseMatch) | ((entry & kDenseMatch) << 16);
  }

  // Whether four Base64 characters (their 24 bits) may be the first whole characters of a
  // pattern's Base64 text: a quick test that may err towards yes, and the exact one.
  [[gnu::always_inline]] bool MayBeginBase64(std::uint32_t bits) const {
    const std::uint32_t hash = (bits * 0x9E3779B1u) >> 16;
    return (gramFilter_[hash >> 6] >> (hash & 63)) & 1;
  }
  bool BeginsBase64(std::uint32_t bits) const { return std::binary_search(grams_.begin(), grams_.end(), bits); }

  std::size_t LongestPattern() const { return longestPattern_; }
  bool HoldsBackslash() const { return holdsBackslash_; }

  std::uint32_t Next(std::uint32_t state, unsigned char c) const {
    for (;;) {
      if (state == 0) return root_[c];
      const unsigned char flags = flags_[state];
      if ((flags & kFirstChild) && label_[state + 1] == c) return state + 1;
      if (flags & kMoreChildren)
        for (const auto& [label, child] : more_.find(state)->second)
          if (label == c) return child;
      state = fail_[state];
    }
  }
  // Whether some pattern begins with `c`.
  [[gnu::always_inline]] bool Begins(unsigned char c) const { return rootMoves_[c] != 0; }

  // The length of the longest pattern that ends in `state`, or 0.
  std::uint32_t MatchLength(std::uint32_t state) const { return longest_[state]; }

 private:
  static constexpr unsigned char kFirstChild = 1, kMoreChildren = 2;
  static constexpr std::size_t kDenseNodes = 8192;  // a table of 4 MiB at most
  static constexpr std::uint32_t kDenseMatch = 0x8000;
  std::uint32_t Flagged(std::uint32_t state) const { return longest_[state] != 0 ? state | kMatch : state; }

  std::uint32_t AddNode(unsigned char label) {
    fail_.push_back(0);
    longest_.push_back(0);
    label_.push_back(label);
    flags_.push_back(0);
    return static_cast<std::uint32_t>(fail_.size() - 1);
  }

  template <class F>
  void ForEachChild(std::uint32_t node, F&& f) const {
    if (flags_[node] & kFirstChild) f(label_[node + 1], node + 1);
    if (flags_[node] & kMoreChildren)
      for (const auto& [label, child] : more_.find(node)->second) f(label, child);
  }

  std::vector<std::uint32_t> fail_, longest_;
  std::vector<unsigned char> label_, flags_;
  std::array<std::uint32_t, 256> root_{}, rootMoves_{};
  std::vector<std::uint32_t> grams_;
  std::array<std::uint64_t, 1024> gramFilter_{};
  std::vector<std::uint16_t> dense_;
  std::unordered_map<std::uint32_t, std::vector<std::pair<unsigned char, std::uint32_t>>> more_;
  std::size_t longestPattern_ = 0;
  bool holdsBackslash_ = false;
};

// ---------------------------------------------------------------------------------------------
// Readings. A decoder turns the text into a stream of units: bytes, each with the range of the
// text it was read from, and breaks (kBreak), across which nothing matches. The stages below
// consume such streams; a match is turned into a range of the text at once.

constexpr int kBreak = -1;

struct Range {
  Offset begin, end;
  bool base64;  // read from Base64 text: the padding after it goes along
};

// Keeps the masked ranges; a range that meets the last one is joined to it at once.
class Ranges {
 public:
  void Add(Offset begin, Offset end, bool base64) {
    if (!ranges_.empty() && begin < ranges_.back().end && end > ranges_.back().begin) {
      Range& last = ranges_.back();
      last.begin = std::min(last.begin, begin);
      if (end >= last.end) last.base64 = base64;
      last.end = std::max(last.end, end);
      return;
    }
    ranges_.push_back({begin, end, base64});
  }
  // Sorted, with the overlapping ones joined.
  std::vector<Range> Take() {
    std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    std::vector<Range> joined;
    for (const Range& range : ranges_) {
      if (!joined.empty() && range.begin < joined.back().end) {
        if (range.end >= joined.back().end) {
          joined.back().base64 = range.base64;
          joined.back().end = range.end;
        }
        continue;
      }
      joined.push_back(range);
    }
    return joined;
  }

 private:
  std::vector<Range> ranges_;
};

// Positions of the last `size` items of a stream, kept in a ring.
class Ring {
 public:
  void Reset(std::size_t size) {
    begins_.assign(size, 0);
    ends_.assign(size, 0);
    size_ = size;
    slot_ = size - 1;
  }
  [[gnu::always_inline]] void Push(Offset begin, Offset end) {
    if (++slot_ == size_) slot_ = 0;
    begins_[slot_] = begin;
    ends_[slot_] = end;
  }
  // The item `back` places before the last one pushed.
  Offset Begin(std::size_t back) const { return begins_[Slot(back)]; }
  Offset End(std::size_t back) const { return ends_[Slot(back)]; }

 private:
  std::size_t Slot(std::size_t back) const { return slot_ >= back ? slot_ - back : slot_ + size_ - back; }
  std::vector<Offset> begins_, ends_;
  std::size_t size_ = 0, slot_ = 0;
};

constexpr std::array<signed char, 256> Base64Values() {
  std::array<signed char, 256> values{};
  for (auto& v : values) v = -1;
  for (int i = 0; i < 26; ++i) {
    values['A' + i] = static_cast<signed char>(i);
    values['a' + i] = static_cast<signed char>(26 + i);
  }
  for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<signed char>(52 + i);
  values['+'] = values['-'] = 62;
  values['/'] = values['_'] = 63;
  return values;
}
constexpr std::array<signed char, 256> kBase64Values = Base64Values();

// Reads the runs of Base64 characters in a stream (either alphabet; line breaks inside a run are
// passed over) as data, and searches the data. Runs are decoded only in windows: four
// characters that carry only bits of a secret, at one of the three positions its bits may take
// in the characters (the automaton knows them), open a window from just before them, long enough
// for the longest secret; there the run is read as data at each of the four positions a group of
// four characters may start at. Base64 that holds no secret costs a look-up a character.
class Base64Search {
 public:
  Base64Search(const Automaton& automaton, Ranges& ranges, std::size_t textSize)
      : automaton_(automaton), ranges_(ranges) {
    state_.fill(0);
    bytes_.fill(0);
    reach_ = (automaton.LongestPattern() * 8 + 5) / 6 + 8;
    // A match reaches back over its own characters, the one before them and the group it ends in.
    chars_.Reset(std::min(reach_, textSize) + 8);
  }

  [[gnu::always_inline]] void Put(int unit, Offset begin, Offset end) {
    if (unit == '\r' || unit == '\n') return;
    const int value = unit == kBreak ? -1 : kBase64Values[static_cast<unsigned char>(unit)];
    if (value < 0) return EndRun();
    const std::size_t index = count_++;
    const std::size_t slot = index % kRecent;
    recentBegins_[slot] = begin;
    recentEnds_[slot] = end;
    recentValues_[slot] = static_cast<unsigned char>(value);
    bits_ = ((bits_ << 6) | static_cast<unsigned>(value)) & 0xFFFFFF;
    if (open_) chars_.Push(begin, end);
    if (index >= 3 && automaton_.MayBeginBase64(static_cast<std::uint32_t>(bits_))) [[unlikely]]
      Open(index);
    if (!open_) return;
    if (index >= windowEnd_) {
      open_ = false;
      return;
    }
    Feed(static_cast<unsigned char>(value));
  }

  [[gnu::always_inline]] void EndRun() {
    if (open_) Flush();
    count_ = 0;
  }

 private:
  // The characters `index` - 3 to `index` may begin a secret's characters.
  [[gnu::noinline]] void Open(std::size_t index) {
    if (!automaton_.BeginsBase64(static_cast<std::uint32_t>(bits_))) return;
    const std::size_t end = index + reach_;
    if (open_) {
      windowEnd_ = std::max(windowEnd_, end);
      return;
    }
    // Read again from the start of the group of the data that holds the secret's first byte: at
    // most three characters before the one that carries its first bits, which may be the one
    // before these four.
    const std::size_t start = index >= kRecent - 1 ? index - (kRecent - 1) : 0;
    open_ = true;
    windowEnd_ = end;
    windowStart_ = start;
    fed_ = 0;
    state_.fill(0);
    bytes_.fill(0);
    for (std::size_t k = start; k <= index; ++k) chars_.Push(recentBegins_[k % kRecent], recentEnds_[k % kRecent]);
    for (std::size_t k = start; k < index; ++k) Feed(recentValues_[k % kRecent]);
  }

  [[gnu::noinline]] void Flush() {
    // The characters at the end that make no whole group still give whole bytes.
    for (std::size_t phase = 0; phase < 4; ++phase) {
      if (fed_ <= phase) continue;
      const std::size_t rest = (fed_ - phase) % 4;
      if (rest == 2) Emit(phase, (window_ >> 4) & 0xFF);
      if (rest == 3) {
        Emit(phase, (window_ >> 10) & 0xFF);
        Emit(phase, (window_ >> 2) & 0xFF);
      }
    }
    open_ = false;
  }

  // The next character of the window.
  [[gnu::always_inline]] void Feed(unsigned char value) {
    window_ = ((window_ << 6) | value) & 0xFFFFFF;
    const std::size_t index = fed_++;
    if (index < 3) return;
    const std::size_t phase = (index - 3) % 4;
    std::uint32_t state = static_cast<std::uint32_t>(state_[phase]);
    const std::size_t first = bytes_[phase];
    Step(state, phase, first, window_ >> 16);
    Step(state, phase, first + 1, window_ >> 8);
    Step(state, phase, first + 2, window_);
    state_[phase] = state;
    bytes_[phase] = first + 3;
  }

  [[gnu::always_inline]] void Step(std::uint32_t& state, std::size_t phase, std::size_t index, std::uint64_t byte) {
    const std::uint32_t move = automaton_.Move(state, static_cast<unsigned char>(byte));
    state = move & ~Automaton::kMatch;
    if (move & Automaton::kMatch) [[unlikely]]
      Matched(phase, index, automaton_.MatchLength(state));
  }

  // One byte of the data read from `phase` that does not complete a group.
  void Emit(std::size_t phase, std::uint64_t byte) {
    auto state = static_cast<std::uint32_t>(state_[phase]);
    Step(state, phase, bytes_[phase]++, byte);
    state_[phase] = state;
  }

  // Byte `index` of the data read from `phase` ends a match of `length` bytes.
  [[gnu::noinline]] void Matched(std::size_t phase, std::size_t index, std::size_t length) {
    // Bytes [first, index] are bits [8 first, 8 index + 8) after the phase's first character.
    const std::size_t first = index + 1 - length;
    const std::size_t firstChar = windowStart_ + phase + first * 8 / 6;
    const std::size_t lastChar = windowStart_ + phase + (index * 8 + 7) / 6;
    const std::size_t newest = count_ - 1;  // the run's index of the last character pushed
    ranges_.Add(chars_.Begin(newest - firstChar), chars_.End(newest - lastChar), true);
  }

  const Automaton& automaton_;
  Ranges& ranges_;
  Ring chars_;
  std::size_t reach_ = 0;  // characters of the longest secret, and some
  // The last characters of the run, kept until a window may need them; the ring of the window
  // gets each character from the window's start.
  static constexpr std::size_t kRecent = 8;
  std::array<Offset, kRecent> recentBegins_{}, recentEnds_{};
  std::array<unsigned char, kRecent> recentValues_{};
  std::size_t count_ = 0;  // characters of the run
  // Held as 64-bit values, which the stores of 32-bit offsets into the ring cannot alias.
  std::uint64_t bits_ = 0;  // of the last four characters
  bool open_ = false;
  std::size_t windowStart_ = 0, windowEnd_ = 0;  // characters of the run
  std::size_t fed_ = 0;  // characters of the window read
  std::uint64_t window_ = 0;  // bits of the last four of them
  std::array<std::uint64_t, 4> state_{};
  std::array<std::size_t, 4> bytes_{};
};

// Searches a stream of units: its bytes, and the Base64 runs it holds.
class Search {
 public:
  // `base64`: whether the Base64 runs of the stream are searched as well; `raw`: whether each
  // unit is the byte of the text that ends where the unit ends.
  Search(const Automaton& automaton, Ranges& ranges, std::size_t textSize, bool base64, bool raw)
      : automaton_(automaton), ranges_(ranges), base64_(automaton, ranges, textSize), withBase64_(base64), raw_(raw) {
    if (!raw) begins_.assign(std::min(automaton.LongestPattern(), textSize) + 1, 0);
    size_ = begins_.size();
  }

  [[gnu::always_inline]] void Put(int unit, Offset begin, Offset end) {
    if (withBase64_) base64_.Put(unit, begin, end);
    if (unit == kBreak) {
      state_ = 0;
      return;
    }
    // A unit that begins no secret, met outside one, is part of no match.
    if (state_ == 0 && !automaton_.Begins(static_cast<unsigned char>(unit))) return;
    const std::uint32_t move = automaton_.Move(static_cast<std::uint32_t>(state_), static_cast<unsigned char>(unit));
    state_ = move & ~Automaton::kMatch;
    if (!raw_) {
      if (++slot_ == size_) slot_ = 0;
      begins_[slot_] = begin;
    }
    if (move & Automaton::kMatch) [[unlikely]]
      Matched(automaton_.MatchLength(move & ~Automaton::kMatch), end);
  }

 private:
  [[gnu::noinline]] void Matched(std::size_t length, Offset end) {
    const std::size_t back = length - 1;
    ranges_.Add(raw_ ? end - static_cast<Offset>(length) : begins_[slot_ >= back ? slot_ - back : slot_ + size_ - back], end,
                false);
  }

  const Automaton& automaton_;
  Ranges& ranges_;
  Base64Search base64_;
  bool withBase64_, raw_;
  std::vector<Offset> begins_;  // of the last units met inside a possible match, in a ring
  std::size_t size_ = 0, slot_ = 0;
  std::uint64_t state_ = 0;  // not of the offsets' type, which the ring's stores may alias
};

// Reads "%XX" in a stream of units as the byte it encodes; everything else passes unchanged.
template <class Next>
class PercentDecoding {
 public:
  explicit PercentDecoding(Next& next) : next_(next) {}

  [[gnu::always_inline]] void Put(int unit, Offset begin, Offset end) {
    if (held_ == 0) {
      if (unit == '%') return Hold(unit, begin, end);
      return next_.Put(unit, begin, end);
    }
    const int digit = unit == kBreak ? -1 : text::HexDigitValue(static_cast<char>(unit));
    if (digit < 0) {
      Release();
      if (unit == '%') return Hold(unit, begin, end);
      return next_.Put(unit, begin, end);
    }
    if (held_ == 1) return Hold(unit, begin, end);
    next_.Put(text::HexDigitValue(static_cast<char>(units_[1])) * 16 + digit, begins_[0], end);
    held_ = 0;
  }

 private:
  [[gnu::always_inline]] void Hold(int unit, Offset begin, Offset end) {
    units_[held_] = unit;
    begins_[held_] = begin;
    ends_[held_++] = end;
  }
  void Release() {
    for (std::size_t k = 0; k < held_; ++k) next_.Put(units_[k], begins_[k], ends_[k]);
    held_ = 0;
  }

  Next& next_;
  std::size_t held_ = 0;
  std::array<int, 2> units_{};
  std::array<Offset, 2> begins_{}, ends_{};
};

// A stream read both as it is and percent-decoded.
struct BothWays {
  Search& plain;
  PercentDecoding<Search>& decoded;
  [[gnu::always_inline]] void Put(int unit, Offset begin, Offset end) {
    plain.Put(unit, begin, end);
    decoded.Put(unit, begin, end);
  }
};

template <class Sink>
void ReadRaw(std::string_view t, Sink& sink) {
  for (std::size_t i = 0; i < t.size(); ++i)
    sink.Put(static_cast<unsigned char>(t[i]), static_cast<Offset>(i), static_cast<Offset>(i + 1));
  sink.Put(kBreak, static_cast<Offset>(t.size()), static_cast<Offset>(t.size()));
}

// The raw reading searched alone (its Base64 runs are searched in another reading): between
// matches the bytes that begin no secret are passed over in a loop of their own.
void SearchRaw(std::string_view t, const Automaton& automaton, Ranges& ranges) {
  const std::size_t n = t.size();
  std::uint32_t state = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (state == 0)
      while (i < n && !automaton.Begins(static_cast<unsigned char>(t[i]))) ++i;
    if (i == n) break;
    const std::uint32_t move = automaton.Move(state, static_cast<unsigned char>(t[i]));
    state = move & ~Automaton::kMatch;
    if (move & Automaton::kMatch) [[unlikely]] {
      const auto length = static_cast<Offset>(automaton.MatchLength(state));
      ranges.Add(static_cast<Offset>(i + 1) - length, static_cast<Offset>(i + 1), false);
    }
  }
}

// The code point of the escape whose letter is at `q` (after its backslashes), with its end; -1
// for none.
long EscapeAt(std::string_view t, std::size_t q, std::size_t& end) {
  if (q >= t.size()) return -1;
  end = q + 1;
  switch (t[q]) {
    case '"': return '"';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'u': end = q + 5; return text::HexValue(t, q + 1, 4);
    default: return -1;
  }
}

// The JSON reading of a text at one depth of escaping: `depth` 1 reads a JSON string's contents,
// 2 the contents of a JSON text held in such a string, and so on; there each backslash of the
// secret is 2^depth backslashes. Depth 0 reads every escape after any run of backslashes, at
// whatever depth (a secret's backslash then only as "\u005C"). In a `document` only the
// contents of its strings are read, and a quotation mark after an even run of backslashes ends
// one. `backslashes`: whether a backslash can be part of a secret at all (else a run of them is
// a break). `stray`: an odd run of backslashes before the letter of a short escape is read as a
// break and the letter as itself, as a stray backslash in plain text before an escaped secret.
template <class Sink>
void ReadJson(std::string_view t, Sink& sink, int depth, bool document, bool backslashes, bool stray = false) {
  const std::size_t n = t.size();
  const std::size_t width = depth == 0 ? 0 : std::size_t{1} << depth;
  auto put = [&](int unit, std::size_t begin, std::size_t end) __attribute__((always_inline)) {
    sink.Put(unit, static_cast<Offset>(begin), static_cast<Offset>(end));
  };
  bool inString = !document;
  for (std::size_t i = 0; i < n;) {
    const char c = t[i];
    if (!inString) {
      inString = c == '"';
      ++i;
      continue;
    }
    if (c != '\\') {
      if (document && c == '"') {
        put(kBreak, i, i + 1);
        inString = false;
      } else {
        put(static_cast<unsigned char>(c), i, i + 1);
      }
      ++i;
      continue;
    }
    const std::size_t run = i;
    std::size_t q = i;
    while (q < n && t[q] == '\\') ++q;
    const std::size_t length = q - run;
    const std::size_t whole = width == 0 ? 0 : length / width;
    const std::size_t rest = width == 0 ? length : length % width;
    if (whole > 0 && backslashes)
      for (std::size_t k = 0; k < whole; ++k) put('\\', run + k * width, run + (k + 1) * width);
    else if (whole > 0)
      put(kBreak, run, run + whole * width);
    const std::size_t escape = run + whole * width;
    i = q;
    if (rest == 0) continue;  // what follows stands for itself
    if (stray && length % 2 == 1 && q < n && t[q] != 'u') {
      put(kBreak, escape, q);
      continue;
    }
    std::size_t end = q;
    long cp = document && q < n && t[q] == '"' && length % 2 == 0 ? -1 : EscapeAt(t, q, end);
    if (cp >= 0xD800 && cp < 0xDC00) {
      // A surrogate pair: the low half follows as an escape of its own.
      std::size_t low = end;
      while (low < n && low - end < 8 && t[low] == '\\') ++low;
      std::size_t lowEnd = 0;
      const long second = low > end && low < n && t[low] == 'u' ? EscapeAt(t, low, lowEnd) : -1;
      if (second >= 0xDC00 && second < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (second - 0xDC00);
        end = lowEnd;
      }
    }
    if (cp < 0 || (cp >= 0xD800 && cp < 0xE000)) {
      put(kBreak, escape, q);
      continue;
    }
    char bytes[4];
    const std::size_t count = text::EncodeUtf8(static_cast<char32_t>(cp), bytes);
    for (std::size_t k = 0; k < count; ++k) put(static_cast<unsigned char>(bytes[k]), escape, end);
    i = end;
  }
  put(kBreak, n, n);
}

// What the runs of backslashes of a text call for besides the reading of one JSON string.
struct Backslashes {
  // Reading every escape at whatever depth finds more only where an even run of backslashes
  // stands before the letter of an escape (elsewhere both read the same units, or the former
  // breaks where the latter has backslashes).
  bool deeper = false;
  // Plain text may hold a stray backslash before a JSON-escaped secret: an odd run before a
  // letter of a short escape that begins a secret.
  bool stray = false;
};

Backslashes ScanBackslashes(std::string_view t, const Automaton& automaton) {
  Backslashes found;
  for (std::size_t i = t.find('\\'); i != std::string_view::npos && !(found.deeper && found.stray);
       i = t.find('\\', i)) {
    std::size_t q = i;
    while (q < t.size() && t[q] == '\\') ++q;
    std::size_t end = 0;
    if ((q - i) % 2 == 0)
      found.deeper = found.deeper || EscapeAt(t, q, end) >= 0;
    else if (q < t.size() && t[q] != 'u' && automaton.Begins(static_cast<unsigned char>(t[q])))
      found.stray = found.stray || EscapeAt(t, q, end) >= 0;
    i = q;
  }
  return found;
}

// The deepest nesting of JSON texts whose escapes of a secret's backslashes are read exactly.
constexpr int kDeepestJson = 3;

// ---------------------------------------------------------------------------------------------

// The form the JSON writer gives a secret, once decoded: a sequence that is not UTF-8 becomes
// U+FFFD.
std::string WrittenForm(std::string_view secret) { return text::Utf8Repaired(secret); }

struct Registry {
  std::mutex mutex;
  std::atomic<bool> any{false};
  std::set<std::string, std::less<>> secrets;
  std::shared_ptr<const Automaton> automaton;  // null when a secret came since it was built

  void Add(std::string_view secret) {
    if (secret.size() < SecretRegistry::kMinimumLength || !secrets.emplace(secret).second) return;
    automaton.reset();
    any.store(true, std::memory_order_release);
  }

  std::shared_ptr<const Automaton> Current() {
    std::lock_guard lock(mutex);
    if (!automaton && !secrets.empty()) {
      std::vector<std::string> written;
      std::vector<std::string_view> patterns;
      for (const auto& secret : secrets) {
        patterns.push_back(secret);
        if (std::string form = WrittenForm(secret); form != secret) written.push_back(std::move(form));
      }
      for (const auto& form : written) patterns.push_back(form);
      automaton = std::make_shared<const Automaton>(std::move(patterns));
    }
    return automaton;
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const long byte = text[i] == '%' ? text::HexValue(text, i + 1, 2) : -1;
    if (byte < 0) {
      out.push_back(text[i]);
    } else {
      out.push_back(static_cast<char>(byte));
      i += 2;
    }
  }
  return out;
}

enum class Reading { Plain, Json };

std::string MaskText(std::string text, Reading reading) {
  Registry& registry = TheRegistry();
  if (!registry.any.load(std::memory_order_acquire) || text.empty()) return text;
  const auto automaton = registry.Current();
  if (!automaton) return text;
  // Offsets are 32 bits wide; no text the program writes comes near that, but one that did
  // would be masked whole rather than searched in part.
  if (text.size() >= std::numeric_limits<Offset>::max()) return std::string(SecretRegistry::kMask);
  const std::string_view t = text;
  const bool json = reading == Reading::Json;
  const bool backslash = t.find('\\') != std::string_view::npos;
  const bool percent = t.find('%') != std::string_view::npos;
  const bool deep = backslash && automaton->HoldsBackslash();

  Ranges ranges;
  // Each reading goes through a fresh search; with percent signs in the text, also decoded.
  auto search = [&](bool base64, bool raw, auto&& read) {
    Search plain(*automaton, ranges, t.size(), base64, raw);
    if (!percent) return read(plain);
    Search decodedSearch(*automaton, ranges, t.size(), base64, false);
    PercentDecoding<Search> decoded(decodedSearch);
    BothWays both{plain, decoded};
    read(both);
  };
  // Base64 runs are searched in the JSON reading of a text that has backslashes: it has the same
  // runs as the raw one, joined where an escape stands for a Base64 character or a line break.
  if (!json && backslash && !percent)
    SearchRaw(t, *automaton, ranges);
  else if (!json)
    search(!backslash, true, [&](auto& sink) { ReadRaw(t, sink); });
  if (json || backslash)
    search(true, false, [&](auto& sink) { ReadJson(t, sink, 1, json, automaton->HoldsBackslash()); });
  const Backslashes runs = backslash ? ScanBackslashes(t, *automaton) : Backslashes{};
  if (runs.deeper) search(true, false, [&](auto& sink) { ReadJson(t, sink, 0, json, false); });
  if (!json && runs.stray)
    search(false, false, [&](auto& sink) { ReadJson(t, sink, 1, false, automaton->HoldsBackslash(), true); });
  for (int depth = 2; deep && depth <= kDeepestJson; ++depth)
    search(true, false, [&](auto& sink) { ReadJson(t, sink, depth, json, true); });

  const std::vector<Range> masked = ranges.Take();
  if (masked.empty()) return text;
  std::string out;
  out.reserve(t.size());
  std::size_t copied = 0;
  for (const Range& range : masked) {
    std::size_t begin = std::max<std::size_t>(range.begin, copied), end = range.end;
    if (end <= copied) continue;
    if (!json) {
      // A match right after an odd run of backslashes may have begun inside an escape.
      std::size_t before = 0;
      while (begin - before > copied && t[begin - before - 1] == '\\') ++before;
      if (before % 2 == 1) --begin;
    }
    for (int pad = 0; range.base64 && pad < 2 && end < t.size() && t[end] == '='; ++pad) ++end;
    out.append(t, copied, begin - copied);
    out += SecretRegistry::kMask;
    copied = end;
  }
  out.append(t, copied);
  return out;
}

}  // namespace

void SecretRegistry::Register(std::string_view secret) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.Add(secret);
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

std::string SecretRegistry::Mask(std::string text) { return MaskText(std::move(text), Reading::Plain); }

std::string SecretRegistry::MaskJson(std::string json) { return MaskText(std::move(json), Reading::Json); }

void SecretRegistry::Clear() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.secrets.clear();
  registry.automaton.reset();
  registry.any.store(false, std::memory_order_release);
}

}  // namespace platform
