#pragma once

// A temporary directory that removes itself (recursively) when it goes out of scope, with small
// file helpers. Made with mkdtemp under $TMPDIR, or /tmp when that is unset.
//
//   testsupport::TempDir dir;
//   auto config = dir.Write("config/settings.json", "{}");   // parents are created
//   std::string log = dir.Read("logs/plugin.log");

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "trevasko-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // `relative` joined to the directory.
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

  // Writes `content` to the file (replacing it), creating missing parent directories.
  std::filesystem::path Write(const std::filesystem::path& relative, std::string_view content) const;
  // Reads a whole file; throws std::runtime_error when it cannot be read.
  std::string Read(const std::filesystem::path& relative) const;
  // Creates the directory (and its parents) and returns its path.
  std::filesystem::path MakeDir(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

// Whole-file helpers for absolute paths; both throw std::runtime_error on failure.
void WriteFile(const std::filesystem::path& path, std::string_view content);
std::string ReadFile(const std::filesystem::path& path);

}  // namespace testsupport
