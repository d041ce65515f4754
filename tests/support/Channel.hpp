#pragma once

// The communication channel of backend mode as the calling side prepares it: a directory with
// "CryptoProviderInputParameters.json", into which the plugin appends "CryptoProviderOutput.json".
//
//   auto input = testsupport::ChannelInput(signService, certificateId, leaf, {leaf.der, ca.Intermediate().der, ca.Root().der});
//   input["Certificate"].erase("X509CertificateChainLeafToRootBytes");   // knobs: edit the document
//   testsupport::WriteChannelInput(dir.Path(), input);
//   ... run the plugin with the key id dir.Path() ...
//   auto entries = testsupport::ReadChannelOutput(dir.Path());           // one JSON object per line

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/FakeSignService.hpp"
#include "tests/support/TestCa.hpp"

namespace testsupport {

inline constexpr std::string_view kChannelInputFileName = "CryptoProviderInputParameters.json";
inline constexpr std::string_view kChannelOutputFileName = "CryptoProviderOutput.json";

// The input document for the leaf's key at the fake sign service, every member written in the
// order of the record: SignServiceCertificateId, TraceparentId, ApiUrl, the Basic credentials
// and Certificate (Type "X509", CertificateBytes = the leaf, KeyAlgorithmGroup, KeySizeInBits,
// PublicKeyBytes = the DER SubjectPublicKeyInfo, RsaKeyInfo or EcdsaKeyInfo, MldsaKeyInfo null,
// X509CertificateChainLeafToRootBytes = `chainLeafToRoot`).
nlohmann::ordered_json ChannelInput(const FakeSignService& signService, const std::string& certificateId,
                                    const Certificate& leaf, const std::vector<Bytes>& chainLeafToRoot);

// Writes the document compactly as the channel's input file, creating the directory.
void WriteChannelInput(const std::filesystem::path& directory, const nlohmann::ordered_json& input);
// Writes any text as the input file (malformed JSON, a byte-order mark, the literal null...).
void WriteChannelInputText(const std::filesystem::path& directory, std::string_view text);

// The output file's text, or empty when it does not exist.
std::string ReadChannelOutputText(const std::filesystem::path& directory);
// The output file's lines, each parsed as JSON with its member order kept. Fails the test when a
// line is not JSON or the file does not end in a line feed.
std::vector<nlohmann::ordered_json> ReadChannelOutput(const std::filesystem::path& directory);

}  // namespace testsupport
