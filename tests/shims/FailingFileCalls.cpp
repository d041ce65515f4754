// Preloaded (LD_PRELOAD) into the plugin by process tests that need a file system which loses a
// write after taking it: fsync() or close() of a file whose path ends in
// $TREVASKO_TEST_FAIL_PATH_SUFFIX fails with EIO, the call being named by $TREVASKO_TEST_FAIL_CALL
// ("fsync" or "close"; close still closes). Every other call goes to the C library unchanged.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Targeted(const char* call, int fd) {
  const char* wanted = std::getenv("TREVASKO_TEST_FAIL_CALL");
  const char* suffix = std::getenv("TREVASKO_TEST_FAIL_PATH_SUFFIX");
  if (wanted == nullptr || suffix == nullptr || std::strcmp(wanted, call) != 0) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n < 0) return false;
  path[n] = '\0';
  const std::size_t length = std::strlen(suffix);
  return static_cast<std::size_t>(n) >= length && std::strcmp(path + n - length, suffix) == 0;
}

template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = Next<int (*)(int)>("fsync");
  if (Targeted("fsync", fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

extern "C" int close(int fd) {
  static const auto real = Next<int (*)(int)>("close");
  const bool fail = Targeted("close", fd);
  const int result = real(fd);
  if (!fail) return result;
  errno = EIO;
  return -1;
}
