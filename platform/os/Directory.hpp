#pragma once

// Directories: opening one for the *At operations of File.hpp, making one with its parents,
// listing the names in one, and looking at or removing a name inside one. The rules of File.hpp
// hold here too: nothing blocks, nothing is inherited, and a link is followed only when the
// caller asks for that.

#include <string>
#include <vector>

#include "platform/os/File.hpp"

namespace platform::os {

// Opens a directory. With Links::Refuse its last component must not be a symbolic link (the
// components before it may be); such a link fails as an IOException that says so. Other
// failures are the ones ThrowFileFailure gives for the errno.
FileDescriptor OpenDirectory(const std::string& path, Links links = Links::Follow);

// Creates the directory and its missing parents with mode 0700 (less the umask), as "mkdir -p".
// True when the path is a directory at the end; false when one of them cannot be made.
bool CreateDirectories(const std::string& directory);

// The names in an open directory ("." and ".." among them), from its start, read through a
// descriptor of its own so that the one held does not move; false when it cannot be listed.
bool ListDirectory(const FileDescriptor& directory, std::vector<std::string>& names);

// True when `name` exists inside the open directory, as whatever it is (a link not followed).
bool ExistsAt(const FileDescriptor& directory, const std::string& name) noexcept;

// Removes the file `name` from the open directory; false when it could not be removed.
bool RemoveFileAt(const FileDescriptor& directory, const std::string& name) noexcept;

}  // namespace platform::os
