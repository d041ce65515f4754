/*
 * Gives backend tests a logger factory that keeps what is logged and an environment with a test
 * CA, a fake sign service and a certificate registered there. The loggers append to one list in
 * their factory under its mutex, and tests read a copy of it. The environment sets SSL_CERT_FILE
 * for the process when constructed and restores it when destroyed.
 */
#pragma once

#include <stdlib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exception.hpp"
#include "platform/Guid.hpp"
#include "platform/logging/Logger.hpp"
#include "tests/support/FakeSignService.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestCa.hpp"

namespace backend_test {

// Every line of every logger, with its category.
class RecordingLoggerFactory final : public platform::logging::ILoggerFactory {
 public:
  struct Line {
    std::string category;
    platform::logging::LogLevel level;
    std::string text;
  };
  std::shared_ptr<platform::logging::ILogger> CreateLogger(const std::string& category) override {
    return std::make_shared<Logger>(*this, category);
  }
  std::vector<Line> Lines() const {
    // The copy is taken under the lock, so a test can inspect the lines while other threads still
    // log.
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  class Logger final : public platform::logging::ILogger {
   public:
    Logger(RecordingLoggerFactory& owner, std::string category) : owner_(owner), category_(std::move(category)) {}
    bool IsEnabled(platform::logging::LogLevel) const override { return true; }
    void Log(platform::logging::LogLevel level, const std::exception_ptr& failure, std::string_view messageTemplate,
             const std::vector<platform::logging::LogValue>& args) override {
      // Rendering is done before locking, which keeps the critical section down to the append.
      std::string text = platform::logging::RenderTemplate(messageTemplate, args);
      if (failure) text += " " + platform::MessageOf(failure);
      std::lock_guard lock(owner_.mutex_);
      owner_.lines_.push_back({category_, level, std::move(text)});
    }

   private:
    // A plain reference: the factory must outlive the loggers it hands out, although those are
    // shared pointers.
    RecordingLoggerFactory& owner_;
    std::string category_;
  };
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

// One CA, fake sign service and signing key, shared by a suite (stopping a server waits for the
// connections that the process-wide connection cache keeps open). The test CA is trusted
// through SSL_CERT_FILE while the environment lives.
struct SignServiceEnvironment {
  SignServiceEnvironment() {
    // The old value is copied into a string first, because setenv may invalidate the pointer that
    // getenv returned.
    if (const char* previous = std::getenv("SSL_CERT_FILE")) previousCertFile = previous;
    ::setenv("SSL_CERT_FILE", ca.WriteCaBundle(dir / "ca.pem").c_str(), 1);
  }
  ~SignServiceEnvironment() {
    // An unset variable is told apart from an empty one, and each is restored as it was.
    if (previousCertFile) ::setenv("SSL_CERT_FILE", previousCertFile->c_str(), 1);
    else ::unsetenv("SSL_CERT_FILE");
  }

  // Declaration order matters: the fake service and the leaf need the CA, and the certificate id
  // needs both the service and the leaf's key.
  testsupport::TempDir dir;
  testsupport::TestCa ca;
  testsupport::FakeSignService fake{ca};
  testsupport::Certificate leaf = ca.IssueLeaf(testsupport::KeyType::Rsa2048);
  platform::Guid certificateId = platform::Guid::ParseExact(fake.AddCertificate(leaf.key));
  std::optional<std::string> previousCertFile;
};

}  // namespace backend_test
