/*
 * Creates, opens, lists and cleans directories. OpenDirectory yields a descriptor, and the
 * listing, existence and removal calls work relative to it, so they stay with the opened directory
 * even if its path is later renamed or replaced.
 */
#include "platform/os/Directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace platform::os {

FileDescriptor OpenDirectory(const std::string& path, Links links) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved first because the lstat below may overwrite errno.
    const int error = errno;
    struct stat info {};
    // O_NOFOLLOW | O_DIRECTORY on a link: ELOOP or ENOTDIR, as the kernel sees fit.
    if (links == Links::Refuse && (error == ELOOP || error == ENOTDIR) && ::lstat(path.c_str(), &info) == 0 &&
        S_ISLNK(info.st_mode))
      throw IOException("The directory '" + path + "' is a symbolic link, which is not followed.");
    ThrowFileFailure(error, path);
  }
  return FileDescriptor(fd);
}

bool CreateDirectories(const std::string& directory) {
  if (directory.empty()) return true;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash: "/a/b" yields "/a" and then, at npos, the
    // whole "/a/b".
    pos = directory.find('/', pos + 1);
    const std::string prefix = directory.substr(0, pos);
    if (prefix.empty() || prefix == "/") continue;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST also arises when a plain file has the name, so the end result is checked.
  return IsDirectory(directory);
}

bool ListDirectory(const FileDescriptor& directory, std::vector<std::string>& names) {
  // closedir closes the descriptor it was given, so a duplicate is listed and the caller's stays
  // open.
  FileDescriptor listed(::fcntl(directory.Get(), F_DUPFD_CLOEXEC, 0));
  if (!listed) return false;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listed.Get()), ::closedir);
  if (!dir) return false;
  listed.Release();  // closedir closes it now
  // The copy shares the held descriptor's position: start from the beginning.
  ::rewinddir(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
  return true;
}

bool ExistsAt(const FileDescriptor& directory, const std::string& name) noexcept {
  struct stat info {};
  // A symbolic link counts as existing even when its target is gone.
  return ::fstatat(directory.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool RemoveFileAt(const FileDescriptor& directory, const std::string& name) noexcept {
  return ::unlinkat(directory.Get(), name.c_str(), 0) == 0;
}

}  // namespace platform::os
