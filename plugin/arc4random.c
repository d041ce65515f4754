/* The self-contained executable links the C++ library statically, and the C++ library's
 * std::random_device refers to arc4random, which the C library has only from 2.36 on. The program
 * never makes a random_device, but the reference alone would make the executable need that version
 * of the C library. This definition satisfies it with the kernel's random source (getrandom, from
 * 2.25 on), so the executable runs with the older C libraries it is meant for. */
#include <errno.h>
#include <stdint.h>
#include <sys/random.h>
#include <time.h>

uint32_t arc4random(void) {
  uint32_t value = 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) == (ssize_t)sizeof value) return value;
    if (errno != EINTR) break;
  }
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint32_t)now.tv_nsec ^ (uint32_t)now.tv_sec * 2654435761u;
}
