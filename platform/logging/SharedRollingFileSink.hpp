#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/logging/LogEvent.hpp"
#include "platform/os/File.hpp"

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
// The log directory may be shared by every user of the machine, so the sink trusts only what
// the effective user owns: the directory must belong to that user and be writable by no one
// else (its group may write when that group is the user's private group), the lock and log
// files must belong to that user, and no file is opened through a symbolic link or when it is
// not a regular file (a FIFO would block). The directory itself is opened through a link only
// when the caller allows it (a directory the user named may be a link; a default one in a
// shared place may not). The directory is made (mode 0700) with the first line, files are made
// with mode 0600. The wait for the lock is bounded. When the sink cannot use its directory, lock
// or file, the lock stays held by someone else, or a line cannot be written (a full disk, the
// file-size limit), it stays silent for the rest of the run (as do the other sinks of this
// process for the same path); the part of a line that did get in is taken back first, so the
// file ends in a whole line. It never throws.
class SharedRollingFileSink final : public ILogEventSink {
 public:
  static constexpr std::uint64_t kDefaultFileSizeLimitBytes = 10'485'760;
  static constexpr int kDefaultRetainedFileCountLimit = 5;

  explicit SharedRollingFileSink(const std::string& path, std::uint64_t fileSizeLimitBytes = kDefaultFileSizeLimitBytes,
                                 int retainedFileCountLimit = kDefaultRetainedFileCountLimit,
                                 os::Links directoryLink = os::Links::Follow);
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
  bool WriteLocked(std::string_view line);
  bool OpenLock();
  bool OpenDirectory();
  bool SelectCurrentFile();
  bool Roll();
  // The file in the log directory, kept only when the effective user owns it.
  os::FileDescriptor OpenOwned(const std::string& name, int flags) const;
  // Gives up on the path for the rest of the run; returns false, the line's fate.
  bool GiveUp();
  std::string NameFor(int sequence) const;
  // Sequence number of a directory entry of this log, or -1 when the entry is not one.
  int SequenceOf(std::string_view entryName) const;

  std::string directory_;  // "" for the working directory
  std::string stem_;
  std::string extension_;
  std::string lockName_;
  std::string lockPath_;
  std::uint64_t fileSizeLimitBytes_;
  int retainedFileCountLimit_;
  os::Links directoryLink_;

  std::mutex mutex_;
  bool closed_ = false;
  bool silent_ = false;
  os::FileDescriptor directoryFd_;
  os::FileDescriptor lockFd_;
  os::FileDescriptor fileFd_;
  int fileSequence_ = 0;
};

}  // namespace platform::logging
