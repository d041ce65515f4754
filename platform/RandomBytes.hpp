#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Fills `bytes` from the kernel's random source (getrandom). Should that fail (early in the boot,
// before the kernel's generator is ready), the bytes come from a generator seeded with the clock
// and the process id: good enough for trace ids, boundaries and jitter, which need to differ, not
// to be secret.
void FillRandomBytes(std::span<std::uint8_t> bytes);

}  // namespace platform
