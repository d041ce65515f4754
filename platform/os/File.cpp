/*
 * Wraps descriptor calls so that callers meet whole operations instead of partial reads,
 * interrupted calls and raw errno values. Both public open functions go through OpenIn, which
 * checks what was opened before handing it over as an owning FileDescriptor. ReadFile chains
 * OpenFile, ReadToEnd and ReadAll, and AppendWhole builds on WriteAll and its count of bytes
 * written. The loops on a bare descriptor return an errno value, which ReadToEnd turns into an
 * exception; opening failures are thrown, mostly through ThrowFileFailure.
 */
#include "platform/os/File.hpp"

#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

namespace platform::os {
namespace {

// Works on the text alone: "a/b.txt" gives "a", "/x" gives "/" and a bare "x" gives ".", so the
// result is never empty for a path without a directory part.
std::string ParentDirectory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Waits until the descriptor is ready for `events`; false when waiting itself failed.
bool WaitUntilReady(int fd, short events) {
  pollfd ready{fd, events, 0};
  // An interrupted wait counts as ready because the callers simply repeat their read or write,
  // which reports EAGAIN again if nothing has changed.
  return ::poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

FileDescriptor OpenIn(int directoryFd, const std::string& path, const OpenRules& rules, const std::string& shown) {
  int flags = rules.flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (rules.links == Links::Refuse) flags |= O_NOFOLLOW;
  int fd = -1;
  do {
    fd = ::openat(directoryFd, path.c_str(), flags, rules.mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved at once, since the fstatat below may overwrite errno and the original error still has
    // to reach ThrowFileFailure.
    const int error = errno;
    struct stat info {};
    // ELOOP under O_NOFOLLOW: the name is a link; ENXIO: a FIFO without reader, a socket or a
    // device without driver. Say what was found rather than the system's riddle.
    if ((error == ELOOP || error == ENXIO) && ::fstatat(directoryFd, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(info.st_mode) && rules.links == Links::Refuse)
        throw IOException("The file '" + shown + "' is a symbolic link, which is not followed.");
      if (error == ENXIO) throw IOException("The file '" + shown + "' is not a regular file.");
    }
    ThrowFileFailure(error, shown);
  }
  // Ownership is taken before the checks, so that each throw below closes the descriptor. The
  // checks use fstat on the open descriptor, not the path, so they judge the very object that was
  // opened even if the name is replaced meanwhile.
  FileDescriptor file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) ThrowFileFailure(errno, shown);
  if (S_ISDIR(info.st_mode)) ThrowFileFailure(EISDIR, shown);
  if (!S_ISREG(info.st_mode)) throw IOException("The file '" + shown + "' is not a regular file.");
  return file;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test, a self-move would close the descriptor and lose it.
  if (this != &other) {
    Reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void FileDescriptor::Reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int FileDescriptor::Close() noexcept {
  // The member is cleared before closing, so the destructor cannot close the same number a second
  // time, when it may already belong to another file.
  const int fd = std::exchange(fd_, -1);
  if (fd < 0 || ::close(fd) == 0) return 0;
  // Linux releases the descriptor even when close is interrupted; nothing was lost then.
  return errno == EINTR ? 0 : errno;
}

FileDescriptor OpenFile(const std::string& path, const OpenRules& rules, const std::string& displayPath) {
  return OpenIn(AT_FDCWD, path, rules, displayPath.empty() ? path : displayPath);
}

FileDescriptor OpenFileAt(const FileDescriptor& directory, const std::string& name, const OpenRules& rules) {
  return OpenIn(directory.Get(), name, rules, name);
}

bool FileStatus::IsRegularFile() const noexcept { return S_ISREG(mode); }
bool FileStatus::IsDirectory() const noexcept { return S_ISDIR(mode); }

std::optional<FileStatus> StatusOf(const FileDescriptor& file) noexcept {
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) return std::nullopt;
  return FileStatus{.size = static_cast<std::uint64_t>(info.st_size),
                    .linkCount = static_cast<std::uint64_t>(info.st_nlink),
                    .owner = info.st_uid,
                    .group = info.st_gid,
                    .mode = info.st_mode};
}

namespace {

// stat of a path, following links; false (errno set) when it fails or the path holds a NUL.
bool StatFollowing(const std::string& path, struct stat& info) noexcept {
  if (path.find('\0') != std::string::npos) {
    // This makes a path with a NUL count as missing in IsMissing, and as neither a directory nor a
    // regular file in the two tests above it.
    errno = ENOENT;
    return false;
  }
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

bool IsDirectory(const std::string& path) noexcept {
  struct stat info {};
  return StatFollowing(path, info) && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path) noexcept {
  struct stat info {};
  return StatFollowing(path, info) && S_ISREG(info.st_mode);
}

bool IsMissing(const std::string& path) noexcept {
  struct stat info {};
  // errno is looked at only after a failed stat, when it is meaningful. Other errors give false:
  // for "a/b" where "a" is a regular file, stat reports ENOTDIR, not ENOENT.
  return !StatFollowing(path, info) && errno == ENOENT;
}

bool IsSameFile(const FileDescriptor& file, const std::string& path) noexcept {
  struct stat byFd {}, byPath {};
  // Inode numbers are unique only within one file system, so the device must match too. Because of
  // lstat, a symbolic link to the open file does not count as that file.
  return ::fstat(file.Get(), &byFd) == 0 && ::lstat(path.c_str(), &byPath) == 0 && byFd.st_dev == byPath.st_dev &&
         byFd.st_ino == byPath.st_ino;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // Normalising is purely textual: with the working directory "/w", "a/../b" becomes "/w/b" even
  // when "a" is a link leading elsewhere.
  return ec ? path : absolute.lexically_normal().string();
}

int ReadAll(int fd, std::size_t limit, std::string& text) {
  struct stat info {};
  // A regular file's size allows an early refusal and a single allocation. The loop still enforces
  // the limit, since the file may grow while it is read and other kinds of descriptor have no such
  // size.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if (static_cast<std::uintmax_t>(info.st_size) > limit) return EFBIG;
    text.reserve(text.size() + static_cast<std::size_t>(info.st_size));
  }
  char buffer[65536];
  for (;;) {
    // The limit includes what `text` held on entry. With a limit of 10 and 10 bytes held, room is
    // 0 and one byte is requested: end of file returns 0, while a byte received returns EFBIG
    // without being appended.
    const std::size_t room = limit > text.size() ? limit - text.size() : 0;
    // One byte more than there is room for tells a file at the limit from one beyond it.
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, room + 1));
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      // A stream left non-blocking by whoever handed it over: wait for it as a blocking one.
      if (errno == EAGAIN && WaitUntilReady(fd, POLLIN)) continue;
      return errno;
    }
    if (static_cast<std::size_t>(n) > room) return EFBIG;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string ReadToEnd(const FileDescriptor& file, std::size_t limit, const std::string& path) {
  std::string text;
  const int error = ReadAll(file.Get(), limit, text);
  // Tested before the general mapping, which would turn EFBIG into a plain IOException.
  if (error == EFBIG)
    throw FileTooLargeException("The file '" + path + "' is larger than " + std::to_string(limit) + " bytes.");
  if (error != 0) ThrowFileFailure(error, path);
  return text;
}

std::string ReadFile(const std::string& path, Links links, std::size_t limit) {
  return ReadToEnd(OpenFile(path, {.flags = O_RDONLY, .links = links}), limit, path);
}

int WriteAll(int fd, std::string_view text, std::size_t* written) noexcept {
  std::size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      error = EIO;  // nothing taken and no reason given: do not spin on it
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN && WaitUntilReady(fd, POLLOUT)) continue;
    error = errno;
    break;
  }
  // Set on success and failure alike; AppendWhole relies on it to know how much to take back.
  if (written != nullptr) *written = done;
  return error;
}

int AppendWhole(const FileDescriptor& file, std::string_view text) noexcept {
  struct stat before {};
  if (::fstat(file.Get(), &before) != 0) return errno;
  std::size_t written = 0;
  const int error = WriteAll(file.Get(), text, &written);
  if (error == 0 || written == 0) return error;
  struct stat now {};
  // If the file had 100 bytes and 30 of 50 got in, a size of 130 allows the cut back to 100. A
  // size of 150 means another writer added 20, so nothing is cut.
  if (::fstat(file.Get(), &now) == 0 && now.st_size == before.st_size + static_cast<off_t>(written)) {
    int cut = 0;
    do {
      cut = ::ftruncate(file.Get(), before.st_size);
    } while (cut != 0 && errno == EINTR);
  }
  return error;
}

int Sync(const FileDescriptor& file) noexcept {
  if (::fsync(file.Get()) == 0) return 0;
  return errno == EINVAL ? 0 : errno;
}

void Unlock(const FileDescriptor& file) noexcept { ::flock(file.Get(), LOCK_UN); }

unsigned HoldClosedStandardDescriptors() noexcept {
  unsigned held = 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, since the ones below it are open by now.
    const int opened = ::open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    if (opened != fd && opened >= 0) {
      ::dup2(opened, fd);
      ::close(opened);
    }
    // With descriptors 0 and 2 closed at the start, the result is 1 + 4 = 5.
    held |= 1u << fd;
  }
  return held;
}

bool LockExclusive(int fd, std::chrono::milliseconds wait) noexcept {
  using Clock = std::chrono::steady_clock;
  // A steady clock keeps the wait unaffected by changes to the system time. The lock is tried
  // before the deadline is checked, so a wait of zero still makes one attempt.
  const Clock::time_point deadline = Clock::now() + wait;
  std::chrono::microseconds pause{100};
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    // The pause doubles from 100 microseconds through 6400 and then stays at 10000, so a short
    // hold is noticed quickly and a long one costs few wake-ups. The sleep above is also cut to
    // the time left.
    pause = std::min(pause * 2, std::chrono::microseconds{10'000});
  }
}

void ThrowFileFailure(int error, const std::string& path) {
  switch (error) {
    case ENOENT: {
      struct stat info {};
      // Uses stat, so a parent that is a link to a directory counts as existing.
      if (::stat(ParentDirectory(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw FileNotFoundException("Could not find file '" + path + "'.");
      throw DirectoryNotFoundException("Could not find a part of the path '" + path + "'.");
    }
    case ENOTDIR:
      throw DirectoryNotFoundException("Could not find a part of the path '" + path + "'.");
    case EACCES:
    case EPERM:
    case EISDIR:
      throw UnauthorizedAccessException("Access to the path '" + path + "' is denied.");
    default:
      throw IOException(std::string(std::strerror(error)) + " : '" + path + "'");
  }
}

}  // namespace platform::os
