#include "platform/os/User.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::os::FileStatus;
using platform::os::GroupEntry;
using platform::os::UserEntry;

TEST(OsUserTest, EffectiveUserAndName) {
  EXPECT_EQ(platform::os::EffectiveUserId(), ::geteuid());
  const passwd* entry = ::getpwuid(::geteuid());
  EXPECT_EQ(platform::os::EffectiveUserName(), entry && entry->pw_name ? entry->pw_name : "");
}

// The group is private to the user when it has members and every one is the user: listed in the
// group entry (by name, at most once) or having it as primary group (by id).
TEST(OsUserTest, PrivateGroupDecision) {
  constexpr gid_t kGroup = 1000;
  const UserEntry user{"alice", 1000, kGroup};
  const UserEntry alias{"alice2", 1000, kGroup};  // another name of the same id
  const UserEntry bob{"bob", 1001, kGroup};
  const UserEntry carolElsewhere{"carol", 1002, 2000};
  struct Case {
    const char* name;
    std::vector<std::string> listed;
    std::vector<UserEntry> primaryMembers;
    bool isPrivate;
  };
  const std::vector<Case> cases = {
      {"the user's primary group, nobody listed", {}, {user}, true},
      {"only the user listed", {"alice"}, {}, true},
      {"both", {"alice"}, {user}, true},
      {"another name of the user's id has it as primary", {}, {user, alias}, true},
      {"an entry of another group is not a member", {"alice"}, {carolElsewhere}, true},
      {"no member at all", {}, {}, false},
      {"another user listed too", {"alice", "bob"}, {user}, false},
      {"another user listed only", {"bob"}, {}, false},
      {"another user's primary group", {"alice"}, {bob}, false},
      {"the user listed twice", {"alice", "alice"}, {}, false},
      {"another name of the user's id listed", {"alice2"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::os::IsPrivateGroup(GroupEntry{kGroup, c.listed}, user, c.primaryMembers), c.isPrivate);
  }
  // A user without a name is never matched by a listed name.
  EXPECT_FALSE(platform::os::IsPrivateGroup(GroupEntry{kGroup, {""}}, UserEntry{"", 1000, 0}, {}));
}

// From the system's databases: a group or a user that is not there decides against the group.
TEST(OsUserTest, PrivateGroupFromTheDatabases) {
  constexpr gid_t kNoGroup = 2'147'480'001;
  constexpr uid_t kNoUser = 2'147'480'001;
  EXPECT_FALSE(platform::os::IsPrivateGroupOf(kNoGroup, ::geteuid()));
  EXPECT_FALSE(platform::os::IsPrivateGroupOf(::getegid(), kNoUser));
}

TEST(OsUserTest, OwnershipAndWhoMayWrite) {
  constexpr gid_t kNoGroup = 2'147'480'001;  // in no database: never private
  const uid_t me = ::geteuid();
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    bool owned, isPrivate;
  };
  const std::vector<Case> cases = {
      {"private directory", me, S_IFDIR | 0700, true, true},
      {"readable by all", me, S_IFDIR | 0755, true, true},
      {"writable by others", me, S_IFDIR | 0702, true, false},
      {"writable by a group that is not the user's own", me, S_IFDIR | 0770, true, false},
      {"another user's", me + 1, S_IFDIR | 0700, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileStatus status{.owner = c.owner, .group = kNoGroup, .mode = c.mode};
    EXPECT_EQ(platform::os::IsOwnedByEffectiveUser(status), c.owned);
    EXPECT_EQ(platform::os::IsPrivateToEffectiveUser(status), c.isPrivate);
  }
}

}  // namespace
