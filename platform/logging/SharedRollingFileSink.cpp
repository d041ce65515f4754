#include "platform/logging/SharedRollingFileSink.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/logging/LineFormatter.hpp"
#include "platform/os/Directory.hpp"
#include "platform/os/User.hpp"

namespace platform::logging {
namespace {

// Releases the lock file's flock at the end of one line.
class Unlock {
 public:
  explicit Unlock(const os::FileDescriptor& lock) : lock_(lock) {}
  ~Unlock() { os::Unlock(lock_); }
  Unlock(const Unlock&) = delete;
  Unlock& operator=(const Unlock&) = delete;

 private:
  const os::FileDescriptor& lock_;
};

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

SharedRollingFileSink::SharedRollingFileSink(const std::string& path, std::uint64_t fileSizeLimitBytes,
                                             int retainedFileCountLimit, os::Links directoryLink)
    : lockPath_(path + ".lock"), fileSizeLimitBytes_(fileSizeLimitBytes),
      retainedFileCountLimit_(retainedFileCountLimit < 1 ? 1 : retainedFileCountLimit), directoryLink_(directoryLink) {
  const std::size_t slash = path.rfind('/');
  std::string name = path;
  if (slash != std::string::npos) {
    directory_ = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  lockName_ = name + ".lock";
  const std::size_t dot = name.rfind('.');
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

os::FileDescriptor SharedRollingFileSink::OpenOwned(const std::string& name, int flags) const {
  os::FileDescriptor file = os::OpenFileAt(directoryFd_, name, {.flags = flags});
  const std::optional<os::FileStatus> status = os::StatusOf(file);
  if (!status || !os::IsOwnedByEffectiveUser(*status)) return {};
  return file;
}

bool SharedRollingFileSink::OpenDirectory() {
  const std::string directory = directory_.empty() ? "." : directory_;
  if (os::IsMissing(directory) && !os::CreateDirectories(directory_)) return false;
  os::FileDescriptor opened = os::OpenDirectory(directory, directoryLink_);
  // Another user's directory, or one that others may write into (and so plant or swap files in),
  // is not used.
  const std::optional<os::FileStatus> status = os::StatusOf(opened);
  if (!status || !os::IsPrivateToEffectiveUser(*status)) return false;
  directoryFd_ = std::move(opened);
  return true;
}

bool SharedRollingFileSink::OpenLock() {
  if (lockFd_) {
    if (os::IsSameFile(lockFd_, lockPath_)) return true;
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
  if (fileFd_) {
    // Another writer may have rolled on, or retention may have removed the file we hold.
    const std::optional<os::FileStatus> status = os::StatusOf(fileFd_);
    if (!status || status->linkCount == 0 || os::ExistsAt(directoryFd_, NameFor(fileSequence_ + 1))) fileFd_.Reset();
  }
  if (fileFd_) return true;
  std::vector<std::string> names;
  if (!os::ListDirectory(directoryFd_, names)) return false;
  int highest = 0;
  for (const auto& name : names) highest = std::max(highest, SequenceOf(name));
  fileFd_ = OpenOwned(NameFor(highest), O_WRONLY | O_APPEND | O_CREAT);
  fileSequence_ = highest;
  return static_cast<bool>(fileFd_);
}

bool SharedRollingFileSink::Roll() {
  const int next = fileSequence_ + 1;
  os::FileDescriptor successor = OpenOwned(NameFor(next), O_WRONLY | O_APPEND | O_CREAT);
  if (!successor) return false;
  fileFd_ = std::move(successor);
  fileSequence_ = next;

  const int oldestKept = next - retainedFileCountLimit_ + 1;
  std::vector<std::string> names;
  os::ListDirectory(directoryFd_, names);
  for (const auto& name : names) {
    const int sequence = SequenceOf(name);
    if (sequence >= 0 && sequence < oldestKept) os::RemoveFileAt(directoryFd_, name);
  }
  return true;
}

bool SharedRollingFileSink::GiveUp() {
  silent_ = true;
  GivenUpPaths::Add(lockPath_);
  return false;
}

bool SharedRollingFileSink::WriteLocked(std::string_view line) {
  if (closed_ || silent_) return false;
  if (GivenUpPaths::Contains(lockPath_)) return GiveUp();
  if (!OpenLock() || !os::LockExclusive(lockFd_.Get())) return GiveUp();
  const Unlock unlock(lockFd_);
  if (!SelectCurrentFile()) return GiveUp();
  const std::optional<os::FileStatus> status = os::StatusOf(fileFd_);
  if (!status) return false;
  if (status->size >= fileSizeLimitBytes_ && !Roll()) return GiveUp();
  // A line that does not get in whole (a full disk, the file-size limit) is taken back, so the
  // file ends in a whole line; the next lines would fare no better.
  if (os::AppendWhole(fileFd_, line) == 0) return true;
  return GiveUp();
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
