/*
 * Exercises the directory functions against real entries in a temporary directory made anew for
 * each test. One test runs a table of paths through OpenDirectory and compares either the opened
 * descriptor or the exact exception type and message. The others create nested directories and
 * check their permission bits, then list, probe and remove names relative to one open descriptor,
 * so there each step depends on the entries left by the step before.
 */
#include "platform/os/Directory.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <typeinfo>

#include "tests/support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
using platform::os::FileDescriptor;
using platform::os::Links;

// The mask 07777 keeps the permission, set-id and sticky bits and drops the file type, so a
// directory of mode 040700 gives 0700. A failed stat gives 0, which can't pass for the expected
// 0700.
unsigned ModeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(OsDirectoryTest, OpensADirectoryThroughALinkOnlyWhenAsked) {
  testsupport::TempDir dir;
  const fs::path real = dir.MakeDir("real");
  const fs::path file = dir.Write("file", "x");
  fs::create_symlink(real, dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_symlink(file, dir / "filelink");
  const std::string base = dir.Path().string();
  struct Case {
    std::string path;
    Links links;
    // Pointing at a type_info is sound because typeid objects live until the program ends.
    const std::type_info* failure;  // null: opens
    std::string message = {};
  };
  // What is absent decides the exception: a missing last name gives FileNotFoundException, a
  // missing parent DirectoryNotFoundException. A regular file in the directory's place counts as
  // the latter too.
  const std::vector<Case> cases = {
      {base + "/real", Links::Refuse, nullptr},
      {base + "/real", Links::Follow, nullptr},
      {base + "/link", Links::Follow, nullptr},
      {base + "/link/", Links::Refuse, nullptr},  // the name is the link's target then, not the link
      {base + "/link", Links::Refuse, &typeid(platform::IOException),
       "The directory '" + base + "/link' is a symbolic link, which is not followed."},
      {base + "/dangling", Links::Refuse, &typeid(platform::IOException),
       "The directory '" + base + "/dangling' is a symbolic link, which is not followed."},
      {base + "/filelink", Links::Refuse, &typeid(platform::IOException),
       "The directory '" + base + "/filelink' is a symbolic link, which is not followed."},
      {base + "/missing", Links::Refuse, &typeid(platform::FileNotFoundException), "Could not find file '" + base + "/missing'."},
      {base + "/no/dir", Links::Follow, &typeid(platform::DirectoryNotFoundException),
       "Could not find a part of the path '" + base + "/no/dir'."},
      {base + "/file", Links::Refuse, &typeid(platform::DirectoryNotFoundException),
       "Could not find a part of the path '" + base + "/file'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      FileDescriptor opened = platform::os::OpenDirectory(c.path, c.links);
      EXPECT_EQ(c.failure, nullptr);
      // Must stop the test on failure, since the next line dereferences the status of this
      // descriptor.
      ASSERT_TRUE(opened);
      EXPECT_TRUE(platform::os::StatusOf(opened)->IsDirectory());
    } catch (const platform::Exception& e) {
      ASSERT_NE(c.failure, nullptr) << e.Message();
      // typeid on the reference yields the dynamic type, so a class merely derived from the
      // expected one fails here.
      EXPECT_EQ(typeid(e), *c.failure) << e.Message();
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(OsDirectoryTest, CreatesMissingDirectoriesPrivately) {
  testsupport::TempDir dir;
  const fs::path nested = dir.Path() / "a" / "b" / "c";
  EXPECT_TRUE(platform::os::CreateDirectories(nested.string()));
  // Checked as well as the innermost directory, because the parents made on the way must get the
  // same mode.
  EXPECT_EQ(ModeOf(dir.Path() / "a"), 0700u);
  EXPECT_EQ(ModeOf(nested), 0700u);
  EXPECT_TRUE(platform::os::CreateDirectories(nested.string())) << "one that exists is fine";
  EXPECT_TRUE(platform::os::CreateDirectories(nested.string() + "/"));
  EXPECT_TRUE(platform::os::CreateDirectories(""));
  dir.Write("file", "x");
  // A regular file in the way is reported by the return value, both as the last name and as a
  // parent.
  EXPECT_FALSE(platform::os::CreateDirectories((dir.Path() / "file").string()));
  EXPECT_FALSE(platform::os::CreateDirectories((dir.Path() / "file" / "below").string()));
}

TEST(OsDirectoryTest, ListsLooksAtAndRemovesNamesInsideAnOpenDirectory) {
  testsupport::TempDir dir;
  dir.Write("one", "1");
  dir.Write("two", "2");
  fs::create_symlink(dir.Path() / "nowhere", dir.Path() / "dangling");
  FileDescriptor opened = platform::os::OpenDirectory(dir.Path().string());
  for (int pass = 0; pass < 2; ++pass) {  // a listing does not use up the held descriptor
    std::vector<std::string> names;
    ASSERT_TRUE(platform::os::ListDirectory(opened, names));
    // The system returns entries in no fixed order, so they are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "dangling", "one", "two"}));
  }
  EXPECT_TRUE(platform::os::ExistsAt(opened, "one"));
  EXPECT_TRUE(platform::os::ExistsAt(opened, "dangling")) << "the link itself is there";
  EXPECT_FALSE(platform::os::ExistsAt(opened, "three"));
  EXPECT_TRUE(platform::os::RemoveFileAt(opened, "one"));
  EXPECT_FALSE(platform::os::RemoveFileAt(opened, "one"));
  EXPECT_FALSE(platform::os::ExistsAt(opened, "one"));
  std::vector<std::string> names;
  EXPECT_FALSE(platform::os::ListDirectory(FileDescriptor(), names));
}

}  // namespace
