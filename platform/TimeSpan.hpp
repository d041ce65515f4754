#pragma once

#include <chrono>
#include <cstdint>
#include <ratio>
#include <string>

namespace platform {

// A time span in whole 100-nanosecond ticks.
using TimeSpan = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

// "[-][d.]hh:mm:ss[.fffffff]": the day part only when there are whole days, the fraction
// (always seven digits) only when there are ticks below a second; 600 seconds are "00:10:00".
std::string FormatTimeSpan(TimeSpan value);

// Seconds times 10,000,000 truncated toward zero. Not a number: ArgumentException; a product
// outside the signed 64-bit range: OverflowException.
TimeSpan TimeSpanFromSeconds(double seconds);

}  // namespace platform
