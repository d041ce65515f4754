/*
 * Creates a uniquely named directory, works with files beneath it and deletes the tree on
 * destruction. The member helpers join a relative path to the stored root and pass the file work
 * to the free functions, which move whole files in binary mode. The destructor restores owner
 * permissions top down before it removes anything.
 */
#include "tests/support/TempDir.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testsupport {
namespace {

// Gives the owner full rights on every directory first, so that removal works even after a
// test took permissions away.
void MakeRemovable(const std::filesystem::path& dir) {
  std::error_code ec;
  // Must come before the listing, which needs read and search permission on `dir`.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    // is_directory follows links, so without the symlink test a link out of the tree would get its
    // target's permissions changed.
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) MakeRemovable(entry.path());
  }
}

}  // namespace

TempDir::TempDir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp replaces the six X in place, so `pattern` holds the real name only after this call.
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("testsupport: mkdtemp " + pattern + ": " + std::strerror(errno));
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  MakeRemovable(path_);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(const std::filesystem::path& relative, std::string_view content) const {
  std::filesystem::path path = path_ / relative;
  std::filesystem::create_directories(path.parent_path());
  WriteFile(path, content);
  return path;
}

std::string TempDir::Read(const std::filesystem::path& relative) const { return ReadFile(path_ / relative); }

std::filesystem::path TempDir::MakeDir(const std::filesystem::path& relative) const {
  std::filesystem::path path = path_ / relative;
  std::filesystem::create_directories(path);
  return path;
}

void WriteFile(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Flushing brings out buffered write errors here, and a failed open ends in the same exception.
  if (!out.flush()) throw std::runtime_error("testsupport: cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("testsupport: cannot read " + path.string());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testsupport
