#include "platform/TimeSpan.hpp"

#include <cmath>
#include <cstdio>

#include "platform/Exception.hpp"

namespace platform {

std::string FormatTimeSpan(TimeSpan value) {
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  const std::int64_t ticks = value.count();
  // Unsigned magnitude, so that the most negative value has one too.
  const std::uint64_t magnitude = ticks < 0 ? 0 - static_cast<std::uint64_t>(ticks) : static_cast<std::uint64_t>(ticks);
  const std::uint64_t totalSeconds = magnitude / kTicksPerSecond;
  const std::uint64_t fraction = magnitude % kTicksPerSecond;
  const std::uint64_t days = totalSeconds / 86400;
  const unsigned hours = static_cast<unsigned>(totalSeconds / 3600 % 24);
  const unsigned minutes = static_cast<unsigned>(totalSeconds / 60 % 60);
  const unsigned seconds = static_cast<unsigned>(totalSeconds % 60);

  std::string text = ticks < 0 ? "-" : "";
  if (days > 0) text += std::to_string(days) + ".";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", hours, minutes, seconds);
  text += buffer;
  if (fraction > 0) {
    std::snprintf(buffer, sizeof buffer, ".%07llu", static_cast<unsigned long long>(fraction));
    text += buffer;
  }
  return text;
}

TimeSpan TimeSpanFromSeconds(double seconds) {
  if (std::isnan(seconds)) throw ArgumentException("TimeSpan does not accept floating point Not-a-Number values.");
  const double ticks = std::trunc(seconds * 10'000'000.0);
  // 2^63 is the first double above the signed 64-bit range; -2^63 itself still fits.
  if (!(ticks < 9223372036854775808.0) || ticks < -9223372036854775808.0)
    throw OverflowException("TimeSpan overflowed because the duration is too long.");
  return TimeSpan(static_cast<std::int64_t>(ticks));
}

}  // namespace platform
