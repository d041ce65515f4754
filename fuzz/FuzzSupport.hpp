#pragma once

// Shared pieces of the fuzz targets. A target feeds the input to one reader of outside input.
// The program's own failures (platform::Exception and its subclasses) are the documented answer
// to bad input and count as normal outcomes; anything else that escapes (another exception type,
// which ends in std::terminate), a failed FUZZ_CHECK, a crash, a sanitizer report or a leak is a
// finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.hpp"

namespace fuzz {

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::vector<std::uint8_t> Bytes(const std::uint8_t* data, std::size_t size) {
  return std::vector<std::uint8_t>(data, data + size);
}

[[noreturn]] inline void Fail(const char* file, int line, const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s%s%s\n", file, line, what, detail.empty() ? "" : ": ",
               detail.c_str());
  std::abort();
}

// Runs `body`; a platform failure is a normal outcome for bad input.
template <class F>
void ExpectFailures(F&& body) {
  try {
    body();
  } catch (const platform::Exception&) {
  }
}

// Runs `body`, which works on the program's own output: any failure there is a finding.
template <class F>
void MustSucceed(const char* file, int line, const char* step, F&& body) {
  try {
    body();
  } catch (const platform::Exception& e) {
    Fail(file, line, step, std::string(e.TypeName()) + ": " + e.Message());
  }
}

}  // namespace fuzz

#define FUZZ_CHECK(condition)                                    \
  do {                                                           \
    if (!(condition)) ::fuzz::Fail(__FILE__, __LINE__, #condition); \
  } while (0)

#define FUZZ_MUST_SUCCEED(step, ...) ::fuzz::MustSucceed(__FILE__, __LINE__, step, __VA_ARGS__)
