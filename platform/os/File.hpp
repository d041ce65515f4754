#pragma once

// The one place where the program meets files and descriptors: an owning descriptor, opening
// with explicit rules, reading with a size limit, writing everything (or, when appending, a whole
// line or nothing), a bounded lock wait, and the one translation of errno into the platform's
// file-system failures. Directories are in Directory.hpp, users in User.hpp, the process in
// Process.hpp.
//
// Every file the program opens is opened without blocking (O_NONBLOCK, so a FIFO or a device
// answers at once) and without being inherited (O_CLOEXEC), and is kept only when it is a
// regular file. The last component of the path is not followed when it is a symbolic link,
// unless the caller asks for that (a configuration file the user names may be a link; a file
// the program creates in a shared place may not).

#include <fcntl.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Exception.hpp"

namespace platform::os {

// A file held more than its reader's size limit allows.
PLATFORM_DECLARE_EXCEPTION(FileTooLargeException, IOException, "platform::os::FileTooLargeException");

// Owns one open descriptor and closes it when it goes out of scope.
class FileDescriptor {
 public:
  FileDescriptor() noexcept = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Reset(); }

  int Get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Closes the descriptor (if any), ignoring what close reports.
  void Reset() noexcept;
  // Hands the descriptor to a new owner (such as fdopendir) and forgets it.
  int Release() noexcept { return std::exchange(fd_, -1); }
  // Closes the descriptor now; 0, or the errno of close (a write error the file system
  // reported late). The descriptor is released either way.
  int Close() noexcept;

 private:
  int fd_ = -1;
};

enum class Links { Refuse, Follow };

// What the system knows of an open file.
struct FileStatus {
  std::uint64_t size = 0;
  std::uint64_t linkCount = 0;  // 0 once the file's last name is gone
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;  // type and permission bits

  bool IsRegularFile() const noexcept;
  bool IsDirectory() const noexcept;
};

// The status of an open file; nothing when the system cannot say.
std::optional<FileStatus> StatusOf(const FileDescriptor& file) noexcept;
// True when the path names a directory, or a regular file, following links on the way and at
// the end (a path the system or the user names). A path holding a NUL byte names nothing: the
// system's functions would read only the part before it.
bool IsDirectory(const std::string& path) noexcept;
bool IsRegularFile(const std::string& path) noexcept;
// True when the path does not exist (the system says so: not when the path cannot be searched).
bool IsMissing(const std::string& path) noexcept;
// True when `path` (its last component not followed) names the very file that is open.
bool IsSameFile(const FileDescriptor& file, const std::string& path) noexcept;
// The path made absolute against the working directory and lexically normalised; the path as
// it is when the working directory cannot be had.
std::string AbsolutePath(const std::string& path);

struct OpenRules {
  int flags = O_RDONLY;  // the access mode, with O_APPEND, O_CREAT as wanted
  Links links = Links::Refuse;
  mode_t mode = 0600;    // of a file that O_CREAT makes (less the umask)
};

// Opens a regular file. A directory fails as access denied, a symbolic link that is not
// followed, a FIFO, a device or a socket as an IOException that says so, everything else with
// the failure ThrowFileFailure gives for the errno. Messages name `displayPath` (`path` when
// empty), which is also the path whose directory decides between "file" and "part of the path".
FileDescriptor OpenFile(const std::string& path, const OpenRules& rules, const std::string& displayPath = {});
// The same for `name` inside an open directory (Directory.hpp opens one).
FileDescriptor OpenFileAt(const FileDescriptor& directory, const std::string& name, const OpenRules& rules);

// Reads from `fd` up to end of file, appending to `text`. Returns 0, the errno of the read that
// failed, or EFBIG when more than `limit` bytes are there (reading stops before the limit is
// passed, so `text` never grows beyond it).
int ReadAll(int fd, std::size_t limit, std::string& text);
// The rest of an open file: FileTooLargeException beyond `limit`, the mapped failure of a
// failed read.
std::string ReadToEnd(const FileDescriptor& file, std::size_t limit, const std::string& path);
// Opens the regular file and reads all of it, as the two functions above.
std::string ReadFile(const std::string& path, Links links, std::size_t limit);

// Writes all of `text`, continuing after interruptions and partial writes. Returns 0, or the
// errno of the write that failed; `written` (when given) receives the bytes that did get out.
int WriteAll(int fd, std::string_view text, std::size_t* written = nullptr) noexcept;

// Appends `text` to a file opened with O_APPEND, whole or not at all: when a write fails part way
// (a full disk, ENOSPC; the process's file-size limit, EFBIG) the part that got in is cut off
// again, so that the next line does not join a fragment. The cut is made only while the file
// ends where this text's part ends; when someone else appended meanwhile (a writer that does not
// take the caller's lock), cutting would take their bytes, and the fragment stays. Returns 0, or
// the errno of the write that failed (or of the size that could not be taken before writing).
int AppendWhole(const FileDescriptor& file, std::string_view text) noexcept;

// Makes what was written to the file durable. Returns 0, or the errno of fsync; a file that
// cannot be synchronised at all (EINVAL: a special file system) counts as done.
int Sync(const FileDescriptor& file) noexcept;

// Takes an exclusive flock on the open file, waiting at most `wait` for another holder to let
// go. False when the lock was not had in time (or cannot be taken at all).
inline constexpr std::chrono::milliseconds kLockWait{1500};
bool LockExclusive(int fd, std::chrono::milliseconds wait = kLockWait) noexcept;
// Lets go of the flock taken above (closing the file does so too).
void Unlock(const FileDescriptor& file) noexcept;

// Called first thing in main: each standard descriptor (0, 1, 2) that the process was started
// without is held on /dev/null, so that no file the program opens later takes its number.
// Returns the held ones as a set of bits (bit n: descriptor n).
unsigned HoldClosedStandardDescriptors() noexcept;

// The platform failure for an operation on `path` that failed with `error`:
// ENOENT is "Could not find file '<path>'." when the directory of the path exists and "Could not
// find a part of the path '<path>'." when it does not (ENOTDIR is the latter too); EACCES, EPERM
// and EISDIR are "Access to the path '<path>' is denied."; anything else is an IOException with
// the system's text and the path.
[[noreturn]] void ThrowFileFailure(int error, const std::string& path);

}  // namespace platform::os
