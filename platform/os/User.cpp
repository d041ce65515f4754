#include "platform/os/User.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace platform::os {
namespace {

// Far above any password database of a real machine (a directory service that lists its users
// goes here too); the walk over it ends there.
constexpr std::size_t kPasswordEntryLimit = 1'000'000;
// Far above any real entry; a buffer for one never grows past it.
constexpr std::size_t kEntryBufferLimit = 1u << 20;

std::size_t InitialBufferSize(int name) {
  const long size = ::sysconf(name);
  return size > 0 && static_cast<std::size_t>(size) <= kEntryBufferLimit ? static_cast<std::size_t>(size) : 16384;
}

// Calls `lookUp(buffer, size)` (a *_r function returning its error number) with a buffer that
// grows while the entry does not fit. False when no entry was had.
template <class LookUp>
bool WithBuffer(int sizeName, LookUp lookUp) {
  std::vector<char> buffer(InitialBufferSize(sizeName));
  for (;;) {
    const int error = lookUp(buffer.data(), buffer.size());
    if (error != ERANGE) return error == 0;
    if (buffer.size() >= kEntryBufferLimit) return false;
    buffer.resize(std::min(buffer.size() * 2, kEntryBufferLimit));
  }
}

std::optional<UserEntry> UserById(uid_t id) {
  UserEntry user;
  const bool found = WithBuffer(_SC_GETPW_R_SIZE_MAX, [&](char* buffer, std::size_t size) {
    passwd entry{};
    passwd* result = nullptr;
    const int error = ::getpwuid_r(id, &entry, buffer, size, &result);
    if (error != 0) return error;
    if (result == nullptr) return ENOENT;
    user = UserEntry{result->pw_name ? result->pw_name : "", result->pw_uid, result->pw_gid};
    return 0;
  });
  if (!found) return std::nullopt;
  return user;
}

std::optional<GroupEntry> GroupById(gid_t id) {
  GroupEntry group;
  const bool found = WithBuffer(_SC_GETGR_R_SIZE_MAX, [&](char* buffer, std::size_t size) {
    struct group entry {};
    struct group* result = nullptr;
    const int error = ::getgrgid_r(id, &entry, buffer, size, &result);
    if (error != 0) return error;
    if (result == nullptr) return ENOENT;
    group = GroupEntry{result->gr_gid, {}};
    for (char** member = result->gr_mem; member != nullptr && *member != nullptr; ++member)
      group.members.emplace_back(*member);
    return 0;
  });
  if (!found) return std::nullopt;
  return group;
}

// The password entries whose primary group is `group`, walking the whole database. The walk is
// the database's one cursor, so only one walk runs at a time. It stops early at the first entry
// that is not `user`, which already decides against the group. Nothing when the walk fails.
std::optional<std::vector<UserEntry>> PrimaryMembers(gid_t group, uid_t user) {
  static std::mutex walking;
  std::lock_guard hold(walking);
  std::vector<UserEntry> members;
  std::vector<char> buffer(InitialBufferSize(_SC_GETPW_R_SIZE_MAX));
  ::setpwent();
  bool complete = false;
  for (std::size_t seen = 0; seen < kPasswordEntryLimit; ++seen) {
    passwd entry{};
    passwd* result = nullptr;
    const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &result);
    if (error == ERANGE && buffer.size() < kEntryBufferLimit) {
      // The entry is read again with the larger buffer.
      buffer.resize(std::min(buffer.size() * 2, kEntryBufferLimit));
      continue;
    }
    if (error == ENOENT || (error == 0 && result == nullptr)) {
      complete = true;  // the end of the database
      break;
    }
    if (error != 0) break;
    if (result->pw_gid != group) continue;
    members.push_back(UserEntry{result->pw_name ? result->pw_name : "", result->pw_uid, result->pw_gid});
    if (result->pw_uid != user) {
      complete = true;
      break;
    }
  }
  ::endpwent();
  if (!complete) return std::nullopt;
  return members;
}

}  // namespace

uid_t EffectiveUserId() noexcept { return ::geteuid(); }

std::string EffectiveUserName() {
  const std::optional<UserEntry> user = UserById(EffectiveUserId());
  return user ? user->name : std::string();
}

bool IsPrivateGroup(const GroupEntry& group, const UserEntry& user, const std::vector<UserEntry>& primaryMembers) {
  std::size_t members = 0;
  for (const UserEntry& member : primaryMembers) {
    if (member.primaryGroup != group.id) continue;
    if (member.id != user.id) return false;
    ++members;
  }
  // The listed members: the user's name once, or nobody.
  if (group.members.size() > 1) return false;
  if (group.members.size() == 1) {
    if (user.name.empty() || group.members.front() != user.name) return false;
    ++members;
  }
  return members > 0;
}

bool IsPrivateGroupOf(gid_t group, uid_t user) {
  const std::optional<GroupEntry> groupEntry = GroupById(group);
  if (!groupEntry) return false;
  const std::optional<UserEntry> userEntry = UserById(user);
  if (!userEntry) return false;
  const std::optional<std::vector<UserEntry>> primaryMembers = PrimaryMembers(group, user);
  if (!primaryMembers) return false;
  return IsPrivateGroup(*groupEntry, *userEntry, *primaryMembers);
}

bool IsOwnedByEffectiveUser(const FileStatus& status) { return status.owner == EffectiveUserId(); }

bool IsPrivateToEffectiveUser(const FileStatus& status) {
  if (!IsOwnedByEffectiveUser(status) || (status.mode & S_IWOTH) != 0) return false;
  return (status.mode & S_IWGRP) == 0 || IsPrivateGroupOf(status.group, status.owner);
}

}  // namespace platform::os
