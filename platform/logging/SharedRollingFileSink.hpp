#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/logging/LogEvent.hpp"

namespace platform::logging {

// A log file that several loggers and processes append to at once, rolled over on size.
//
// Every line is one write at the end of the file (O_APPEND) while an exclusive flock() of
// "<path>.lock" is held; the lock file is never renamed, so every writer of one path agrees on it.
// Under the lock the current file is the one with the highest sequence number in the directory:
// "<name><ext>" is number 0, then "<name>_001<ext>", "<name>_002<ext>", ... When the current file
// has reached the size limit the next line opens the successor and the oldest files beyond the
// retained count are deleted. Nothing is buffered.
//
// The directory is made (mode 0700) with the first line, files are made with mode 0600, and no
// file is opened through a symbolic link. A line that cannot be written is lost; the sink never
// throws.
class SharedRollingFileSink final : public ILogEventSink {
 public:
  static constexpr std::uint64_t kDefaultFileSizeLimitBytes = 10'485'760;
  static constexpr int kDefaultRetainedFileCountLimit = 5;

  explicit SharedRollingFileSink(std::string path, std::uint64_t fileSizeLimitBytes = kDefaultFileSizeLimitBytes,
                                 int retainedFileCountLimit = kDefaultRetainedFileCountLimit);
  ~SharedRollingFileSink() override;
  SharedRollingFileSink(const SharedRollingFileSink&) = delete;
  SharedRollingFileSink& operator=(const SharedRollingFileSink&) = delete;

  void Emit(const LogEvent& logEvent) override;
  void Close() override;

  // Appends one finished line; false when the line was lost.
  bool WriteLine(std::string_view line) noexcept;

  // The path of the file with the given sequence number (0 is the plain path).
  std::string PathFor(int sequence) const;

 private:
  bool OpenLock();
  bool SelectCurrentFile();
  bool Roll();
  // Sequence number of a directory entry of this log, or -1 when the entry is not one.
  int SequenceOf(std::string_view entryName) const;
  int HighestSequence() const;
  void CloseFile();

  std::string directory_;  // "" for the working directory
  std::string stem_;
  std::string extension_;
  std::string lockPath_;
  std::uint64_t fileSizeLimitBytes_;
  int retainedFileCountLimit_;

  std::mutex mutex_;
  bool closed_ = false;
  int lockFd_ = -1;
  int fileFd_ = -1;
  int fileSequence_ = 0;
};

// Creates the directory and its missing parents with mode 0700 ("mkdir -p"). Returns false when
// one of them cannot be made.
bool CreateDirectories(const std::string& directory);

}  // namespace platform::logging
