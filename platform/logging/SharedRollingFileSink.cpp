#include "platform/logging/SharedRollingFileSink.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/logging/ConsoleSink.hpp"
#include "platform/logging/LineFormatter.hpp"

namespace platform::logging {
namespace {

constexpr int kOpenFlags = O_NOFOLLOW | O_CLOEXEC;

// Opens a regular file for appending, never through a symbolic link.
int OpenRegular(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | kOpenFlags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class FileLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {
    int rc;
    do {
      rc = ::flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    locked_ = rc == 0;
  }
  ~FileLock() {
    if (locked_) ::flock(fd_, LOCK_UN);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

bool SameFile(int fd, const std::string& path) {
  struct stat byFd {}, byPath {};
  return ::fstat(fd, &byFd) == 0 && ::lstat(path.c_str(), &byPath) == 0 && byFd.st_dev == byPath.st_dev &&
         byFd.st_ino == byPath.st_ino;
}

}  // namespace

bool CreateDirectories(const std::string& directory) {
  if (directory.empty()) return true;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = directory.find('/', pos + 1);
    const std::string prefix = directory.substr(0, pos);
    if (prefix.empty() || prefix == "/") continue;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

SharedRollingFileSink::SharedRollingFileSink(std::string path, std::uint64_t fileSizeLimitBytes,
                                             int retainedFileCountLimit)
    : lockPath_(path + ".lock"), fileSizeLimitBytes_(fileSizeLimitBytes),
      retainedFileCountLimit_(retainedFileCountLimit < 1 ? 1 : retainedFileCountLimit) {
  const std::size_t slash = path.rfind('/');
  std::string name = path;
  if (slash != std::string::npos) {
    directory_ = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    stem_ = name.substr(0, dot);
    extension_ = name.substr(dot);
  } else {
    stem_ = name;
  }
}

SharedRollingFileSink::~SharedRollingFileSink() { Close(); }

std::string SharedRollingFileSink::PathFor(int sequence) const {
  std::string name = stem_;
  if (sequence > 0) {
    char number[16];
    std::snprintf(number, sizeof number, "_%03d", sequence);
    name += number;
  }
  name += extension_;
  if (directory_.empty()) return name;
  return directory_ == "/" ? "/" + name : directory_ + "/" + name;
}

int SharedRollingFileSink::SequenceOf(std::string_view entryName) const {
  if (entryName.size() < stem_.size() + extension_.size() || !entryName.starts_with(stem_) ||
      !entryName.ends_with(extension_))
    return -1;
  std::string_view middle = entryName.substr(stem_.size(), entryName.size() - stem_.size() - extension_.size());
  if (middle.empty()) return 0;
  if (middle.size() < 4 || middle.size() > 10 || middle.front() != '_') return -1;
  middle.remove_prefix(1);
  int sequence = 0;
  for (char c : middle) {
    if (c < '0' || c > '9') return -1;
    sequence = sequence * 10 + (c - '0');
  }
  return sequence > 0 ? sequence : -1;
}

int SharedRollingFileSink::HighestSequence() const {
  DIR* dir = ::opendir(directory_.empty() ? "." : directory_.c_str());
  if (!dir) return -1;
  int highest = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const int sequence = SequenceOf(entry->d_name);
    if (sequence > highest) highest = sequence;
  }
  ::closedir(dir);
  return highest;
}

void SharedRollingFileSink::CloseFile() {
  if (fileFd_ >= 0) ::close(fileFd_);
  fileFd_ = -1;
}

bool SharedRollingFileSink::OpenLock() {
  if (lockFd_ >= 0) {
    if (SameFile(lockFd_, lockPath_)) return true;
    // The directory was cleared or replaced: follow the lock the other writers now use.
    ::close(lockFd_);
    lockFd_ = -1;
    CloseFile();
  }
  lockFd_ = OpenRegular(lockPath_, O_RDWR | O_CREAT);
  if (lockFd_ < 0 && errno == ENOENT && CreateDirectories(directory_)) lockFd_ = OpenRegular(lockPath_, O_RDWR | O_CREAT);
  return lockFd_ >= 0;
}

bool SharedRollingFileSink::SelectCurrentFile() {
  if (fileFd_ >= 0) {
    struct stat st {};
    struct stat successor {};
    // Another writer may have rolled on, or retention may have removed the file we hold.
    if (::fstat(fileFd_, &st) != 0 || st.st_nlink == 0 || ::lstat(PathFor(fileSequence_ + 1).c_str(), &successor) == 0)
      CloseFile();
  }
  if (fileFd_ >= 0) return true;
  const int highest = HighestSequence();
  if (highest < 0) return false;
  fileFd_ = OpenRegular(PathFor(highest), O_WRONLY | O_APPEND | O_CREAT);
  fileSequence_ = highest;
  return fileFd_ >= 0;
}

bool SharedRollingFileSink::Roll() {
  const int next = fileSequence_ + 1;
  const int fd = OpenRegular(PathFor(next), O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) return false;
  CloseFile();
  fileFd_ = fd;
  fileSequence_ = next;

  const int oldestKept = next - retainedFileCountLimit_ + 1;
  std::vector<std::string> expired;
  if (DIR* dir = ::opendir(directory_.empty() ? "." : directory_.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const int sequence = SequenceOf(entry->d_name);
      if (sequence >= 0 && sequence < oldestKept) expired.push_back(PathFor(sequence));
    }
    ::closedir(dir);
  }
  for (const auto& path : expired) ::unlink(path.c_str());
  return true;
}

bool SharedRollingFileSink::WriteLine(std::string_view line) noexcept {
  try {
    std::lock_guard guard(mutex_);
    if (closed_ || !OpenLock()) return false;
    FileLock lock(lockFd_);
    if (!lock.Locked() || !SelectCurrentFile()) return false;
    struct stat st {};
    if (::fstat(fileFd_, &st) != 0) return false;
    off_t size = st.st_size;
    if (static_cast<std::uint64_t>(size) >= fileSizeLimitBytes_) {
      if (!Roll()) return false;
      size = 0;
    }
    if (WriteAll(fileFd_, line)) return true;
    // Take back a partly written line (disk full) so the next line starts clean.
    if (::ftruncate(fileFd_, size) != 0) CloseFile();
    return false;
  } catch (...) {
    return false;
  }
}

void SharedRollingFileSink::Emit(const LogEvent& logEvent) { WriteLine(FormatLine(logEvent)); }

void SharedRollingFileSink::Close() {
  std::lock_guard guard(mutex_);
  closed_ = true;
  CloseFile();
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

}  // namespace platform::logging
