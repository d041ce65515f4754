/*
 * Appends log lines to a size-limited series of files that other threads and processes may be
 * writing too. Emit formats the event and WriteLine takes the mutex; WriteLocked then makes sure
 * of the directory and lock file, takes the flock, picks the current file, rolls it when full and
 * appends. The three descriptors stay open between lines and are checked again for each line,
 * since another writer may have changed the directory. Most setup failures end in GiveUp, which
 * silences the path for the whole process.
 */
#include "platform/logging/SharedRollingFileSink.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>

#include "platform/logging/LineFormatter.hpp"

namespace platform::logging {
namespace {

// Releases the lock file's flock at the end of one line.
class Unlock {
 public:
  explicit Unlock(int fd) : fd_(fd) {}
  ~Unlock() { ::flock(fd_, LOCK_UN); }
  Unlock(const Unlock&) = delete;
  Unlock& operator=(const Unlock&) = delete;

 private:
  int fd_;
};

// Compares device and inode, which identify a file whatever its name. lstat does not follow a
// symbolic link, so a link put in place of the file counts as a different one.
bool SameFile(int fd, const std::string& path) {
  struct stat byFd {}, byPath {};
  return ::fstat(fd, &byFd) == 0 && ::lstat(path.c_str(), &byPath) == 0 && byFd.st_dev == byPath.st_dev &&
         byFd.st_ino == byPath.st_ino;
}

bool OwnedByEffectiveUser(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid();
}

// Lock paths that a sink of this process gave up on. The others give up with it, so a lock that
// someone holds costs the run one bounded wait, not one per sink.
class GivenUpPaths {
 public:
  static bool Contains(const std::string& path) {
    std::lock_guard guard(Mutex());
    return Paths().contains(path);
  }
  static void Add(const std::string& path) {
    std::lock_guard guard(Mutex());
    Paths().insert(path);
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::set<std::string>& Paths() {
    static std::set<std::string> paths;
    return paths;
  }
};

}  // namespace

bool CreateDirectories(const std::string& directory) {
  if (directory.empty()) return true;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Starting at pos + 1 steps over a leading slash. "/var/log/app" gives the prefixes "/var",
    // "/var/log" and, once find returns npos, the whole path.
    pos = directory.find('/', pos + 1);
    const std::string prefix = directory.substr(0, pos);
    if (prefix.empty() || prefix == "/") continue;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also reported when a plain file has the name, so the end result must be checked to
  // be a directory.
  struct stat st {};
  return ::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

SharedRollingFileSink::SharedRollingFileSink(const std::string& path, std::uint64_t fileSizeLimitBytes,
                                             int retainedFileCountLimit)
    : lockPath_(path + ".lock"), fileSizeLimitBytes_(fileSizeLimitBytes),
      retainedFileCountLimit_(retainedFileCountLimit < 1 ? 1 : retainedFileCountLimit) {
  // "/var/log/app.log" splits into directory "/var/log", stem "app" and extension ".log", with
  // "app.log.lock" as the lock name.
  const std::size_t slash = path.rfind('/');
  std::string name = path;
  if (slash != std::string::npos) {
    directory_ = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  lockName_ = name + ".lock";
  const std::size_t dot = name.rfind('.');
  // A dot in first place belongs to the stem, so ".trace" has no extension and its successor is
  // ".trace_001".
  if (dot != std::string::npos && dot > 0) {
    stem_ = name.substr(0, dot);
    extension_ = name.substr(dot);
  } else {
    stem_ = name;
  }
}

SharedRollingFileSink::~SharedRollingFileSink() { Close(); }

std::string SharedRollingFileSink::NameFor(int sequence) const {
  std::string name = stem_;
  if (sequence > 0) {
    char number[16];
    // Three digits are a minimum width: 7 gives "_007" and 1000 gives "_1000".
    std::snprintf(number, sizeof number, "_%03d", sequence);
    name += number;
  }
  return name + extension_;
}

std::string SharedRollingFileSink::PathFor(int sequence) const {
  const std::string name = NameFor(sequence);
  if (directory_.empty()) return name;
  return directory_ == "/" ? "/" + name : directory_ + "/" + name;
}

int SharedRollingFileSink::SequenceOf(std::string_view entryName) const {
  // The length test keeps stem and extension from overlapping: with stem "a.b" and extension ".b"
  // the entry "a.b" matches both ends, and the subtraction below would wrap around.
  if (entryName.size() < stem_.size() + extension_.size() || !entryName.starts_with(stem_) ||
      !entryName.ends_with(extension_))
    return -1;
  std::string_view middle = entryName.substr(stem_.size(), entryName.size() - stem_.size() - extension_.size());
  if (middle.empty()) return 0;
  // An underscore and three to nine digits are accepted, so the number stays at or below 999999999
  // and fits an int.
  if (middle.size() < 4 || middle.size() > 10 || middle.front() != '_') return -1;
  middle.remove_prefix(1);
  int sequence = 0;
  for (char c : middle) {
    if (c < '0' || c > '9') return -1;
    sequence = sequence * 10 + (c - '0');
  }
  // "_000" is refused because number 0 belongs to the name without a suffix.
  return sequence > 0 ? sequence : -1;
}

bool SharedRollingFileSink::ListDirectory(std::vector<std::string>& names) const {
  // A descriptor of its own: the listing must not move the held one.
  os::FileDescriptor listed(::fcntl(directoryFd_.Get(), F_DUPFD_CLOEXEC, 0));
  if (!listed) return false;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listed.Get()), ::closedir);
  if (!dir) return false;
  listed.Release();  // closedir closes it now
  ::rewinddir(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
  return true;
}

os::FileDescriptor SharedRollingFileSink::OpenOwned(const std::string& name, int flags) const {
  os::FileDescriptor file = os::OpenFileAt(directoryFd_, name, {.flags = flags});
  // Ownership is read from the open descriptor, so it describes the very file that will be
  // written, even if the name is replaced meanwhile.
  if (!OwnedByEffectiveUser(file.Get())) return {};
  return file;
}

bool SharedRollingFileSink::OpenDirectory() {
  const std::string directory = directory_.empty() ? "." : directory_;
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0 && errno == ENOENT && !CreateDirectories(directory_)) return false;
  os::FileDescriptor opened = os::OpenDirectory(directory);
  // Another user's directory, or one that others may write into (and so plant or swap files in),
  // is not used.
  if (::fstat(opened.Get(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return false;
  directoryFd_ = std::move(opened);
  return true;
}

bool SharedRollingFileSink::OpenLock() {
  if (lockFd_) {
    // A held descriptor outlives the deletion of its name. Without this comparison the sink could
    // go on locking a file that no other writer sees.
    if (SameFile(lockFd_.Get(), lockPath_)) return true;
    // The directory was cleared or replaced: follow the lock the other writers now use.
    lockFd_.Reset();
    fileFd_.Reset();
    directoryFd_.Reset();
  }
  if (!OpenDirectory()) return false;
  lockFd_ = OpenOwned(lockName_, O_RDWR | O_CREAT);
  return static_cast<bool>(lockFd_);
}

bool SharedRollingFileSink::SelectCurrentFile() {
  // Needs the flock, because otherwise another writer could roll between the choice of the file
  // and the write.
  if (fileFd_) {
    struct stat st {};
    struct stat successor {};
    // Another writer may have rolled on, or retention may have removed the file we hold.
    if (::fstat(fileFd_.Get(), &st) != 0 || st.st_nlink == 0 ||
        ::fstatat(directoryFd_.Get(), NameFor(fileSequence_ + 1).c_str(), &successor, AT_SYMLINK_NOFOLLOW) == 0)
      fileFd_.Reset();
  }
  if (fileFd_) return true;
  std::vector<std::string> names;
  if (!ListDirectory(names)) return false;
  // Foreign entries count as -1, so a directory without log files leaves 0 and the plain name is
  // created.
  int highest = 0;
  for (const auto& name : names) highest = std::max(highest, SequenceOf(name));
  fileFd_ = OpenOwned(NameFor(highest), O_WRONLY | O_APPEND | O_CREAT);
  fileSequence_ = highest;
  return static_cast<bool>(fileFd_);
}

bool SharedRollingFileSink::Roll() {
  const int next = fileSequence_ + 1;
  // The successor is opened before the current descriptor is replaced, so a failure here leaves
  // the sink's state unchanged.
  os::FileDescriptor successor = OpenOwned(NameFor(next), O_WRONLY | O_APPEND | O_CREAT);
  if (!successor) return false;
  fileFd_ = std::move(successor);
  fileSequence_ = next;

  // With next 7 and a limit of 5 the oldest kept is 3, leaving files 3 to 7. While next is below
  // the limit the bound is zero or negative and nothing is deleted.
  const int oldestKept = next - retainedFileCountLimit_ + 1;
  std::vector<std::string> names;
  // A failed listing only postpones the cleanup, since the next roll removes everything below its
  // own bound.
  ListDirectory(names);
  for (const auto& name : names) {
    const int sequence = SequenceOf(name);
    if (sequence >= 0 && sequence < oldestKept) ::unlinkat(directoryFd_.Get(), name.c_str(), 0);
  }
  return true;
}

bool SharedRollingFileSink::GiveUp() {
  silent_ = true;
  GivenUpPaths::Add(lockPath_);
  return false;
}

// Needs mutex_ held as well as the flock: a flock belongs to the open file description, so two
// threads using the same lockFd_ would not exclude each other.
bool SharedRollingFileSink::WriteLocked(std::string_view line) {
  if (closed_ || silent_) return false;
  if (GivenUpPaths::Contains(lockPath_)) return GiveUp();
  if (!OpenLock() || !os::LockExclusive(lockFd_.Get())) return GiveUp();
  // Keeps only the descriptor number, so lockFd_ must not be reset before this scope ends.
  const Unlock unlock(lockFd_.Get());
  if (!SelectCurrentFile()) return GiveUp();
  struct stat st {};
  if (::fstat(fileFd_.Get(), &st) != 0) return false;
  off_t size = st.st_size;
  // The size is tested before the write and the line is not split, so a file may pass the limit by
  // part of one line.
  if (static_cast<std::uint64_t>(size) >= fileSizeLimitBytes_) {
    if (!Roll()) return GiveUp();
    size = 0;
  }
  if (os::WriteAll(fileFd_.Get(), line) == 0) return true;
  // Take back a partly written line (disk full) so the next line starts clean.
  if (::ftruncate(fileFd_.Get(), size) != 0) fileFd_.Reset();
  return false;
}

bool SharedRollingFileSink::WriteLine(std::string_view line) noexcept {
  try {
    std::lock_guard guard(mutex_);
    try {
      return WriteLocked(line);
    } catch (...) {
      // Runs inside the inner try so that mutex_ is still held while silent_ is set. The outer
      // handler covers a failure of the mutex or of GiveUp itself.
      return GiveUp();  // the directory, the lock or a file was refused or could not be opened
    }
  } catch (...) {
    return false;
  }
}

void SharedRollingFileSink::Emit(const LogEvent& logEvent) { WriteLine(FormatLine(logEvent)); }

// Waits for a line in progress. It may run twice, as the destructor calls it again after an
// explicit Close.
void SharedRollingFileSink::Close() {
  std::lock_guard guard(mutex_);
  closed_ = true;
  fileFd_.Reset();
  lockFd_.Reset();
  directoryFd_.Reset();
}

}  // namespace platform::logging
