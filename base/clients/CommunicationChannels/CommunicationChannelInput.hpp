/*
 * Holds the parameters of one signing run as a record that is filled once and then only read. A
 * reader of the input file passes the parsed members to the constructor, which refuses absent
 * ones, so the accessors can return plain references without an emptiness test. Those references
 * point into the record and must not outlive it.
 */
#pragma once

#include <optional>
#include <string>

#include "base/clients/Models/Certificate.hpp"
#include "platform/Exception.hpp"
#include "platform/Guid.hpp"
#include "platform/RecordText.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels {

// The channel's input file: where and as whom to sign, and the certificate with its chain.
class CommunicationChannelInput {
 public:
  // The text and certificate parameters are optional so that a missing JSON member can reach
  // ThrowIfNull, which fails with the member's JSON name, for example ApiUrl. Empty text is not
  // tested here. The GUID is a plain value and cannot be absent, so it is taken as it comes.
  CommunicationChannelInput(platform::Guid signServiceCertificateId, std::optional<std::string> traceparentId,
                            std::optional<std::string> apiUrl, std::optional<std::string> basicAuthenticationUsername,
                            std::optional<std::string> basicAuthenticationPassword,
                            std::optional<Models::Certificate> certificate)
      : signServiceCertificateId_(signServiceCertificateId),
        traceparentId_(platform::ThrowIfNull(std::move(traceparentId), "TraceparentId")),
        apiUrl_(platform::ThrowIfNull(std::move(apiUrl), "ApiUrl")),
        username_(platform::ThrowIfNull(std::move(basicAuthenticationUsername), "BasicAuthenticationUsername")),
        password_(platform::ThrowIfNull(std::move(basicAuthenticationPassword), "BasicAuthenticationPassword")),
        certificate_(platform::ThrowIfNull(std::move(certificate), "Certificate")) {}

  const platform::Guid& SignServiceCertificateId() const { return signServiceCertificateId_; }
  const std::string& TraceparentId() const { return traceparentId_; }
  const std::string& ApiUrl() const { return apiUrl_; }
  const std::string& BasicAuthenticationUsername() const { return username_; }
  const std::string& BasicAuthenticationPassword() const { return password_; }
  const Models::Certificate& Certificate() const { return certificate_; }

  // Compares every field, the password included, so two records with the same ToString text can
  // still be unequal.
  bool operator==(const CommunicationChannelInput&) const = default;
  // The password shows only as a mask.
  std::string ToString() const {
    // The mask has a fixed length and tells nothing about the password's length. The user name and
    // the API URL appear in clear text.
    return platform::RecordText("CommunicationChannelInput", {{"SignServiceCertificateId", signServiceCertificateId_.ToString()},
                                                              {"TraceparentId", traceparentId_},
                                                              {"ApiUrl", apiUrl_},
                                                              {"BasicAuthenticationUsername", username_},
                                                              {"BasicAuthenticationPassword", "***"},
                                                              {"Certificate", certificate_.ToString()}});
  }

 private:
  platform::Guid signServiceCertificateId_;
  std::string traceparentId_;
  std::string apiUrl_;
  std::string username_;
  std::string password_;
  Models::Certificate certificate_;
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels
