/*
 * Gives configuration tests a known environment and a way to see what is written to standard
 * error. Both helpers change state of the whole process and undo it in their destructors, so they
 * must live in a scope and not overlap with tests on other threads.
 */
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace configuration_test {

// Unsets every variable the configuration reads and restores them all afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // The value is copied before the variable is unset, because the pointer from getenv need not
      // stay valid afterwards.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  // Only names listed in kNames are put back by the destructor.
  void Set(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

  static constexpr const char* kNames[] = {
      "TREVASKO_CONFIG_FILE", "TREVASKO_API_URL", "TREVASKO_ORGANIZATION_ID", "TREVASKO_API_TOKEN",
      "TREVASKO_CI_USER_TOKEN", "TREVASKO_PROJECT_SLUG", "TREVASKO_SIGNING_POLICY_SLUG", "http_proxy",
      "TREVASKO_TLS_CLIENT_CERTIFICATE", "TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS",
      "TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", "TREVASKO_LOG_CONSOLE_LEVEL", "TREVASKO_LOG_CONSOLE_OUTPUT_STREAM",
      "TREVASKO_LOG_FILE_LEVEL", "TREVASKO_LOG_FILE_DIRECTORY", "TREVASKO_INCLUDE_DUMMY_X509CERTIFICATE_FOR_GPG_KEYS",
      "TREVASKO_USE_LEGACY_CRYPTOKI_CERTIFICATE_TYPE"};

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Collects everything written to file descriptor 2 while it lives.
class StderrCapture {
 public:
  StderrCapture() {
    // Text still buffered belongs to the time before the capture, so it is flushed to the old
    // target first.
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() { Finish(); }
  // May be called early to read the text; the destructor then finds saved_ at -1 and does nothing.
  std::string Finish() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
      std::rewind(file_);
      for (int c; (c = std::fgetc(file_)) != EOF;) text_ += static_cast<char>(c);
      std::fclose(file_);
    }
    return text_;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
  std::string text_;
};

}  // namespace configuration_test
