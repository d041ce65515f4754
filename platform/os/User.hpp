#pragma once

// Users and groups: the effective user, its name in the password database, and the one rule by
// which a file or directory in a place that other users share counts as the effective user's own.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/os/File.hpp"

namespace platform::os {

uid_t EffectiveUserId() noexcept;
// The name of the effective user in the password database, "" without an entry.
std::string EffectiveUserName();

// An entry of the password database, as far as group membership needs it.
struct UserEntry {
  std::string name;
  uid_t id = 0;
  gid_t primaryGroup = 0;
};

// An entry of the group database.
struct GroupEntry {
  gid_t id = 0;
  std::vector<std::string> members;  // the names listed in the entry (not those who have it as primary group)
};

// Whether `group` is a private group of `user` (the user-private-group scheme of Debian, Fedora
// and RHEL, where a umask of 002 makes files group-writable by default): the group has at least
// one member, and no member but the user. Its listed members are the user's name alone, or
// nobody; every user in `primaryMembers` (the password entries whose primary group it is) is the
// user. A group without any member is not private: such groups serve set-group-id programs.
bool IsPrivateGroup(const GroupEntry& group, const UserEntry& user, const std::vector<UserEntry>& primaryMembers);

// The same, decided from the system's group and password databases; false when an entry cannot
// be read, or the password database holds more entries than any real one does.
bool IsPrivateGroupOf(gid_t group, uid_t user);

// The effective user owns the file.
bool IsOwnedByEffectiveUser(const FileStatus& status);
// The effective user owns the file and no one else may write to it: not writable by others, and
// writable by its group only when that group is the user's private group (IsPrivateGroupOf).
bool IsPrivateToEffectiveUser(const FileStatus& status);

}  // namespace platform::os
