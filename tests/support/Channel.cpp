/*
 * Prepares and reads the two JSON files through which a test exchanges data with the plugin. A
 * leaf certificate and the fake service's address and credentials become an ordered document,
 * which is written as the input file; the output file is read whole and split into one JSON entry
 * per line. The two files in the given directory are the only state, so the input has to be
 * written before the plugin runs and the output read afterwards.
 */
#include "tests/support/Channel.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/FakeServerScript.hpp"

namespace testsupport {

nlohmann::ordered_json ChannelInput(const FakeSignService& signService, const std::string& certificateId,
                                    const Certificate& leaf, const std::vector<Bytes>& chainLeafToRoot) {
  const auto key = DescribePublicKey(leaf.key);
  nlohmann::ordered_json certificate;
  certificate["Type"] = "X509";
  certificate["CertificateBytes"] = Base64Encode(leaf.der);
  certificate["KeyAlgorithmGroup"] = key.keyAlgorithmGroup;
  certificate["KeySizeInBits"] = key.keySizeInBits;
  certificate["PublicKeyBytes"] = Base64Encode(key.subjectPublicKeyInfo);
  // Exactly one of the two key descriptions is filled; the other stays in the document as null
  // rather than being left out.
  if (key.keyAlgorithmGroup == "Rsa") {
    certificate["RsaKeyInfo"] = {{"PublicExponent", Base64Encode(key.publicExponent)},
                                 {"Modulus", Base64Encode(key.modulus)}};
    certificate["EcdsaKeyInfo"] = nullptr;
  } else {
    certificate["RsaKeyInfo"] = nullptr;
    certificate["EcdsaKeyInfo"] = {{"CurveOid", key.curveOid}};
  }
  certificate["MldsaKeyInfo"] = nullptr;
  auto chain = nlohmann::ordered_json::array();
  for (const auto& der : chainLeafToRoot) chain.push_back(Base64Encode(der));
  certificate["X509CertificateChainLeafToRootBytes"] = chain;

  nlohmann::ordered_json input;
  input["SignServiceCertificateId"] = certificateId;
  input["TraceparentId"] = "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01";
  input["ApiUrl"] = signService.ApiUrl();
  input["BasicAuthenticationUsername"] = signService.Username();
  input["BasicAuthenticationPassword"] = signService.Password();
  input["Certificate"] = certificate;
  return input;
}

void WriteChannelInputText(const std::filesystem::path& directory, std::string_view text) {
  std::filesystem::create_directories(directory);
  std::ofstream file(directory / kChannelInputFileName, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // A file that did not open and a failed write both show here. The flush brings out buffered
  // bytes now, since the destructor would hide an error.
  if (!file.flush()) throw std::runtime_error("WriteChannelInputText: cannot write " + (directory / kChannelInputFileName).string());
}

void WriteChannelInput(const std::filesystem::path& directory, const nlohmann::ordered_json& input) {
  WriteChannelInputText(directory, input.dump());
}

std::string ReadChannelOutputText(const std::filesystem::path& directory) {
  std::ifstream file(directory / kChannelOutputFileName, std::ios::binary);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<nlohmann::ordered_json> ReadChannelOutput(const std::filesystem::path& directory) {
  const auto text = ReadChannelOutputText(directory);
  std::vector<nlohmann::ordered_json> entries;
  // A missing or empty output file gives no entries and no test failure; back() below also needs
  // at least one character.
  if (text.empty()) return entries;
  EXPECT_EQ(text.back(), '\n') << "the output file does not end in a line feed";
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    // A last line without a line feed is still parsed: for "{}", a line feed and "{}", the second
    // search finds nothing and end becomes 5, the text's size.
    if (end == std::string::npos) end = text.size();
    const auto line = text.substr(start, end - start);
    try {
      entries.push_back(nlohmann::ordered_json::parse(line));
    } catch (const nlohmann::json::exception& e) {
      // Does not stop the reading: the bad line is left out of the result and later lines are
      // still parsed.
      ADD_FAILURE() << "output line is not JSON: " << line << " (" << e.what() << ")";
    }
    start = end + 1;
  }
  return entries;
}

}  // namespace testsupport
