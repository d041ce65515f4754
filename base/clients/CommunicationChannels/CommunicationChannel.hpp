#pragma once

#include <string>

#include "base/clients/CommunicationChannels/CommunicationChannelInput.hpp"
#include "base/clients/CommunicationChannels/CommunicationChannelOutputEntry.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels {

// The channel directory that the calling side prepared for backend mode: the plugin reads its
// input file and appends result entries, one JSON object per line, to its output file.
class CommunicationChannel {
 public:
  static inline const std::string kInputFileName = "CryptoProviderInputParameters.json";
  static inline const std::string kOutputFileName = "CryptoProviderOutput.json";
  // The one append lock of the process, shared by every channel.
  static inline const std::string kAppendLockName = "TrevaskoCryptoProvidersCommunicationChannelAppendToOutputFileMutex";

  // The directory is kept as given: not normalised, not tested.
  explicit CommunicationChannel(std::string communicationChannelDirectory)
      : directory_(std::move(communicationChannelDirectory)) {}

  const std::string& Directory() const { return directory_; }

  // Reads and parses the input file anew. CommunicationChannelException for a missing or
  // unreadable file, malformed JSON or the JSON literal null; a required member that is missing
  // fails with the record's argument-null failure.
  CommunicationChannelInput ReadInputFile() const;

  // Appends the entry as one line with one write, under the process's append lock.
  // CommunicationChannelException when the file cannot be opened, written or flushed.
  void AppendToOutputFile(const CommunicationChannelOutputEntry& entry) const;

  // The directory joined with a file name ("/" added unless the directory ends in one; an
  // empty directory gives the bare name).
  std::string FilePath(const std::string& fileName) const;

 private:
  std::string directory_;
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels
