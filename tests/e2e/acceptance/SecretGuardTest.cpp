// The last guard against secrets, run through the binary as Notation runs it: it masks every
// known secret in the log and the error document whatever the text around it holds (long runs of
// backslashes, escapes, Base64 in lines), in time and memory that stay small; it never rewrites
// the records (the response, the channel's output line); and it masks a secret only where the
// whole secret is spelled, so a certificate that shares a few bytes with a password is logged
// as it is.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/json/Json.hpp"
#include "tests/e2e/acceptance/NotationHost.hpp"
#include "tests/support/Channel.hpp"
#include "tests/support/FakeSignService.hpp"
#include "tests/support/FakeTrevaskoApi.hpp"

namespace {

namespace fs = std::filesystem;
using acceptance::NotationHost;
using acceptance::PluginConfig;
using testsupport::Bytes;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string Base64(std::string_view text) { return testsupport::Base64Encode(Bytes(text.begin(), text.end())); }

// As the plugin's JSON writer writes the text inside a string.
std::string Written(std::string_view text) {
  std::string out;
  platform::json::AppendQuoted(out, text);
  return out.substr(1, out.size() - 2);
}

std::string LowerHex(std::string text) {
  for (std::size_t at = text.find("\\u"); at != std::string::npos; at = text.find("\\u", at + 2))
    for (std::size_t k = at + 2; k < at + 6 && k < text.size(); ++k)
      text[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[k])));
  return text;
}

std::string PercentEncoded(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// The Base64 characters that carry only bits of `secret`, at each of its three alignments in
// longer data (standard alphabet and URL alphabet).
std::vector<std::string> Base64Forms(const std::string& secret) {
  std::vector<std::string> forms;
  for (std::size_t offset = 0; offset < 3; ++offset) {
    const std::string encoded = Base64(std::string(offset, '\0') + secret);
    const std::size_t first = (offset * 8 + 5) / 6, end = (offset + secret.size()) * 8 / 6;
    std::string form = encoded.substr(first, end - first);
    forms.push_back(form);
    for (char& c : form) c = c == '+' ? '-' : c == '/' ? '_' : c;
    forms.push_back(form);
  }
  return forms;
}

// Every spelling of `secret` the guard promises to mask.
std::vector<std::string> Forms(const std::string& secret) {
  std::vector<std::string> forms = {secret, Written(secret), LowerHex(Written(secret)), PercentEncoded(secret),
                                    Written(Written(secret))};
  for (auto& form : Base64Forms(secret)) forms.push_back(std::move(form));
  return forms;
}

// Fails the test for every form of `secret` in `bytes`; line breaks (raw or escaped) are taken
// out first, so that Base64 broken into lines is searched whole.
void ExpectNoSecret(const std::string& where, std::string bytes, const std::string& secret) {
  std::string joined;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n') continue;
    if (bytes.compare(i, 4, "\\r\\n") == 0) {
      i += 3;
      continue;
    }
    joined.push_back(bytes[i]);
  }
  for (const std::string& text : {bytes, joined})
    for (const auto& form : Forms(secret)) {
      const auto at = text.find(form);
      if (at == std::string::npos) continue;
      const auto from = at < 80 ? 0 : at - 80;
      ADD_FAILURE() << where << " holds the secret as '" << form << "': ..." << text.substr(from, form.size() + 160)
                    << "...";
    }
}

std::string ErrorCodeOf(const std::string& stderrText) {
  const auto at = stderrText.rfind("{\n  \"errorCode\": \"");
  if (at == std::string::npos) return {};
  const auto begin = at + 18;
  return stderrText.substr(begin, stderrText.find('"', begin) - begin);
}

struct Outcome {
  testsupport::RunResult result;
  std::string log;  // the log file, at Trace
};

class SecretGuardTest : public ::testing::Test {
 protected:
  SecretGuardTest() { caBundle_ = ca_.WriteCaBundle(inputs_ / "ca.pem"); }

  // Runs one command with the log file at Trace (and no console log).
  Outcome Run(const std::string& command, const std::string& request, const testsupport::Environment& extra,
              const std::vector<std::string>& wrapper = {}) {
    testsupport::TempDir run("trevasko-guard");
    auto environment = testsupport::MinimalEnvironment(run);
    environment["SSL_CERT_FILE"] = caBundle_.string();
    environment["TREVASKO_LOG_FILE_LEVEL"] = "trace";
    environment["TREVASKO_LOG_FILE_DIRECTORY"] = (run / "logs").string();
    environment["TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS"] = "5";
    for (const auto& [name, value] : extra) environment[name] = value;
    testsupport::RunOptions options;
    options.argv = wrapper;
    options.argv.insert(options.argv.end(), {TREVASKO_PLUGIN_PATH, command});
    options.environment = environment;
    options.stdinText = request;
    // Far more than any of these runs needs; a guard that took time with the square of the text
    // would not end in it.
    options.timeout = std::chrono::seconds(300);
    Outcome outcome{testsupport::Run(options), {}};
    const fs::path logFile = run / "logs" / "Trevasko.CryptoProviders.Notation.txt";
    if (fs::exists(logFile)) outcome.log = ReadAll(logFile);
    EXPECT_FALSE(outcome.result.timedOut);
    return outcome;
  }

  testsupport::Environment Frontend(const testsupport::FakeTrevaskoApi& api, const std::string& token) const {
    return {{"TREVASKO_API_URL", api.ApiUrl()}, {"TREVASKO_ORGANIZATION_ID", api.OrganizationId()},
            {"TREVASKO_API_TOKEN", token}};
  }

  // A channel for the EC leaf at `signService`; `edit` changes the input document.
  fs::path Channel(const std::string& name, testsupport::FakeSignService& signService,
                   const testsupport::Certificate& leaf,
                   const std::function<void(nlohmann::ordered_json&)>& edit = [](nlohmann::ordered_json&) {}) {
    const std::string certificateId = signService.AddCertificate(leaf.key);
    auto input = testsupport::ChannelInput(signService, certificateId, leaf, {leaf.der, ca_.Intermediate().der, ca_.Root().der});
    edit(input);
    const fs::path directory = inputs_ / "channels" / name;
    testsupport::WriteChannelInput(directory, input);
    return directory;
  }

  std::string Sign(const fs::path& channel) const {
    const auto& keyCase = acceptance::KeyCaseFor("EC-256");
    return NotationHost::GenerateSignatureRequest(channel.string(), keyCase, acceptance::JwsSigningInput(keyCase),
                                                  std::nullopt);
  }

  testsupport::TempDir inputs_{"trevasko-guard-inputs"};
  testsupport::TestCa ca_;
  fs::path caBundle_;
  testsupport::Certificate ecLeaf_ = ca_.IssueLeaf(testsupport::KeyType::EcP256, "Secret Guard EC-256");
};

// The channel's output line is a record of fixed names, numbers, a timestamp and a GUID: written
// exactly, whatever password the channel holds, also one that spells a piece of it.
TEST_F(SecretGuardTest, ChannelOutputLineIsWrittenExactly) {
  struct Case {
    std::string name;
    std::string password;
    bool withCertificateId;
    std::optional<testsupport::ScriptedResponse> answer;
    std::string errorCode;  // of the error document; "" for success
    std::string entryError;  // the entry's ErrorCode member as written
  };
  const std::vector<Case> cases = {
      {"a password that spells a word of the function name", "notation", true, std::nullopt, "", "null"},
      {"a password of zeros, no certificate id (the zero GUID)", "00000000", false, std::nullopt, "ERROR",
       R"({"Code":5,"Name":"Error","SignServiceErrorType":"NonSuccessStatusCode","SignServiceStatusCode":404})"},
      {"a password that spells the name of the error code", "AccessDenied", true,
       testsupport::ScriptedResponse::Problem(403, "refused"), "ACCESS_DENIED",
       R"({"Code":2,"Name":"AccessDenied","SignServiceErrorType":"NonSuccessStatusCode","SignServiceStatusCode":403})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FakeSignService signService(ca_, {.password = c.password});
    signService.SetFallback(c.answer);
    std::string certificateId = "00000000-0000-0000-0000-000000000000";
    const fs::path channel = Channel("exact-" + std::to_string(&c - cases.data()), signService, ecLeaf_, [&](nlohmann::ordered_json& input) {
      if (c.withCertificateId)
        certificateId = input["SignServiceCertificateId"].get<std::string>();
      else
        input.erase("SignServiceCertificateId");
    });
    const Outcome outcome = Run("generate-signature", Sign(channel), {});
    EXPECT_EQ(outcome.result.exitCode, c.errorCode.empty() ? 0 : 1) << testsupport::Describe(outcome.result);
    if (!c.errorCode.empty()) {
      EXPECT_EQ(ErrorCodeOf(outcome.result.stderrText), c.errorCode) << outcome.result.stderrText;
    }
    const auto entries = testsupport::ReadChannelOutput(channel);
    ASSERT_EQ(entries.size(), 1u);
    const std::string expected = std::string(R"({"Result":")") + (c.errorCode.empty() ? "Ok" : "Error") +
                                 R"(","FunctionName":"notation-plugin-signing","Timestamp":)" +
                                 entries[0]["Timestamp"].dump() + R"(,"ErrorCode":)" + c.entryError +
                                 R"(,"SignServiceCertificateId":")" + certificateId + "\"}\n";
    EXPECT_EQ(testsupport::ReadChannelOutputText(channel), expected);
  }
}

// Texts with long runs of backslashes, with secrets known: each run ends, reports its failure,
// masks the secrets and leaves the runs as they are.
TEST_F(SecretGuardTest, LongRunsOfBackslashesCostTimeInProportion) {
  const std::string token = "tok-SECRET+a1b2&c3<d4e5f6g7";
  const std::string password = "pw-SECRET+m2n3&o4<p5q6r7";
  testsupport::FakeTrevaskoApi api(ca_, {.apiToken = token});
  api.AddSigningPolicy(testsupport::ApiSigningPolicy::For("guard", "ec-256", ecLeaf_,
                                                          {ecLeaf_.der, ca_.Intermediate().der, ca_.Root().der}));
  testsupport::FakeSignService signService(ca_, {.password = password});
  const fs::path channel = Channel("backslashes", signService, ecLeaf_);
  const std::string run(1 << 20, '\\');  // 1 MiB

  // A key id of 2,000,000 backslashes, in frontend mode with the token set.
  const Outcome keyId =
      Run("describe-key", NotationHost::DescribeKeyRequest(std::string(2000000, '\\'), std::nullopt), Frontend(api, token));
  EXPECT_EQ(keyId.result.exitCode, 1) << keyId.result.stderrText.substr(0, 2000);
  EXPECT_EQ(ErrorCodeOf(keyId.result.stderrText), "VALIDATION_ERROR") << keyId.result.stderrText.substr(0, 2000);
  EXPECT_NE(keyId.log.find(run + run), std::string::npos) << "the key id is not in the log as it was";

  // A sign service that refuses with 403 and a problem document whose detail is 1 MiB of
  // backslashes.
  signService.SetFallback(testsupport::ScriptedResponse::Problem(403, run));
  const Outcome refused = Run("generate-signature", Sign(channel), {});
  EXPECT_EQ(ErrorCodeOf(refused.result.stderrText), "ACCESS_DENIED") << refused.result.stderrText.substr(0, 2000);
  EXPECT_NE(refused.log.find(run), std::string::npos);
  ExpectNoSecret("the log", refused.log, password);

  // A signing-policy lookup answered 500 with a body of 1 MiB of backslashes, which is logged.
  api.SetFallback(testsupport::FakeTrevaskoApi::Operation::MySigningPolicies,
                  testsupport::ScriptedResponse::Status(500, run + " " + token, "text/plain"));
  const Outcome failed = Run("describe-key", NotationHost::DescribeKeyRequest("guard/ec-256", std::nullopt),
                             Frontend(api, token));
  EXPECT_EQ(ErrorCodeOf(failed.result.stderrText), "ERROR") << failed.result.stderrText.substr(0, 2000);
  EXPECT_NE(failed.log.find(run), std::string::npos);
  for (const auto* outcome : {&keyId, &refused, &failed}) {
    ExpectNoSecret("the log", outcome->log, token);
    ExpectNoSecret("standard error", outcome->result.stderrText, token);
  }
}

// A password that shares six bytes with the certificate's subject: the certificate is logged as
// it is, and the logged response equals the one written.
TEST_F(SecretGuardTest, MasksOnlyWholeSecretsInBase64) {
  testsupport::FakeSignService signService(ca_, {.password = "Signer01"});
  const auto leaf = ca_.IssueLeaf(testsupport::KeyType::EcP256, "Signer");
  const fs::path channel = Channel("signer", signService, leaf);
  const Outcome outcome = Run("generate-signature", Sign(channel), {});
  ASSERT_EQ(outcome.result.exitCode, 0) << testsupport::Describe(outcome.result);
  EXPECT_NE(outcome.result.stdoutText.find(Written(Base64(std::string(leaf.der.begin(), leaf.der.end())))),
            std::string::npos);
  EXPECT_NE(outcome.log.find("Output JSON: " + outcome.result.stdoutText + "\n"), std::string::npos) << outcome.log;
}

// A token with a sequence that is not UTF-8 (overlong, a surrogate), echoed back by a server that
// refuses it: neither its bytes nor the form the JSON writer gives it (U+FFFD) reach the log or
// the error document.
TEST_F(SecretGuardTest, MasksTheFormTheWriterGivesATokenThatIsNotUtf8) {
  for (const std::string& token : {std::string("Abcd\xC0\x80" "fgh1234-SECRET"), std::string("Abcd\xED\xA0\x80" "fgh1234-SECRET")}) {
    SCOPED_TRACE(Written(token));
    testsupport::FakeTrevaskoApi api(ca_, {.apiToken = "another-token-entirely"});
    api.SetFallback(testsupport::FakeTrevaskoApi::Operation::MySigningPolicies,
                    testsupport::ScriptedResponse::Problem(401, "Credentials {Authorization} refused.")
                        .WithHeader("X-Echoed-Authorization", "{Authorization}"));
    const Outcome outcome = Run("describe-key", NotationHost::DescribeKeyRequest("guard/ec-256", std::nullopt),
                                Frontend(api, token));
    EXPECT_EQ(ErrorCodeOf(outcome.result.stderrText), "ACCESS_DENIED") << testsupport::Describe(outcome.result);
    EXPECT_NE(outcome.log.find("refused."), std::string::npos) << "the echo is not in the log";
    ExpectNoSecret("the log", outcome.log, token);
    ExpectNoSecret("standard error", outcome.result.stderrText, token);
    ExpectNoSecret("standard output", outcome.result.stdoutText, token);
  }
}

// The peak memory of the largest child this process has waited for, in KiB. Each test runs in
// a process of its own, and the other children of these tests are small.
[[maybe_unused]] long PeakChildMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

// Large secrets take memory in proportion to their size: an API token of 4 MiB and a channel
// password of 2 MiB leave each run far below a gigabyte. (No header that large is sent: the
// request is refused at once, naming the header.)
TEST_F(SecretGuardTest, LargeSecretsTakeMemoryInProportion) {
  const testsupport::Environment shortTimeout = {{"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "1"}};
  {
    SCOPED_TRACE("an API token of 4 MiB in pluginConfig");
    testsupport::FakeTrevaskoApi api(ca_);
    std::string token(4 << 20, 'x');
    for (std::size_t i = 0; i < token.size(); i += 7) token[i] = static_cast<char>('a' + i % 26);
    auto environment = Frontend(api, api.ApiToken());
    environment.insert(shortTimeout.begin(), shortTimeout.end());
    const Outcome outcome =
        Run("describe-key", NotationHost::DescribeKeyRequest("guard/ec-256", PluginConfig{{"ApiToken", token}}), environment);
    EXPECT_EQ(ErrorCodeOf(outcome.result.stderrText), "VALIDATION_ERROR") << outcome.result.stderrText.substr(0, 2000);
    EXPECT_NE(outcome.result.stderrText.find("header \\u0027Authorization\\u0027"), std::string::npos);
    EXPECT_EQ(outcome.log.find(token.substr(0, 4096)), std::string::npos);
  }
  {
    SCOPED_TRACE("a channel password of 2 MiB");
    std::string password(2 << 20, 'p');
    for (std::size_t i = 0; i < password.size(); i += 5) password[i] = static_cast<char>('A' + i % 26);
    testsupport::FakeSignService signService(ca_, {.password = password});
    const fs::path channel = Channel("large", signService, ecLeaf_);
    const Outcome outcome = Run("generate-signature", Sign(channel), shortTimeout);
    EXPECT_EQ(ErrorCodeOf(outcome.result.stderrText), "VALIDATION_ERROR") << outcome.result.stderrText.substr(0, 2000);
    EXPECT_NE(outcome.result.stderrText.find("header \\u0027Authorization\\u0027"), std::string::npos);
    EXPECT_EQ(outcome.log.find(password.substr(0, 4096)), std::string::npos);
  }
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer keeps memory of its own
  EXPECT_LT(PeakChildMemoryKiB(), 256 * 1024) << "KiB at the peak";
#endif
}

// A token holding "%41" is masked percent-encoded too (as "%2541"); Base64 broken into MIME
// lines is searched whole.
TEST_F(SecretGuardTest, PercentSignsAndBase64InLines) {
  {
    SCOPED_TRACE("a token with %41, echoed percent-encoded");
    const std::string token = "tok%41SECRET-1234";
    testsupport::FakeTrevaskoApi api(ca_, {.apiToken = "another-token-entirely"});
    api.SetFallback(testsupport::FakeTrevaskoApi::Operation::MySigningPolicies,
                    testsupport::ScriptedResponse::Status(500, "next=/login?token=" + PercentEncoded(token) + "&x=1", "text/plain"));
    const Outcome outcome = Run("describe-key", NotationHost::DescribeKeyRequest("guard/ec-256", std::nullopt),
                                Frontend(api, token));
    EXPECT_EQ(ErrorCodeOf(outcome.result.stderrText), "ERROR") << testsupport::Describe(outcome.result);
    EXPECT_NE(outcome.log.find("\"next=/login?token=***\\u0026x=1\""), std::string::npos) << outcome.log;
    ExpectNoSecret("the log", outcome.log, token);
  }
  {
    SCOPED_TRACE("Base64 of the token broken into MIME lines");
    const std::string token = "tok-SECRET+" + std::string(90, 'm') + "&end";
    testsupport::FakeTrevaskoApi api(ca_, {.apiToken = "another-token-entirely"});
    const std::string encoded = Base64("Bearer " + token + " was refused");
    std::string mime;
    for (std::size_t at = 0; at < encoded.size(); at += 76) mime += encoded.substr(at, 76) + "\r\n";
    api.SetFallback(testsupport::FakeTrevaskoApi::Operation::MySigningPolicies,
                    testsupport::ScriptedResponse::Status(500, mime, "text/plain"));
    const Outcome outcome = Run("describe-key", NotationHost::DescribeKeyRequest("guard/ec-256", std::nullopt),
                                Frontend(api, token));
    EXPECT_EQ(ErrorCodeOf(outcome.result.stderrText), "ERROR") << testsupport::Describe(outcome.result);
    EXPECT_NE(outcome.log.find(encoded.substr(0, 8)), std::string::npos) << "the body is not in the log";
    ExpectNoSecret("the log", outcome.log, token);
  }
}

}  // namespace
