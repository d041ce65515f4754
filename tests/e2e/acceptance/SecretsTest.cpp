// No secret leaves the plugin: with the API token, the sign service's Basic password and proxy and
// URL passwords planted wherever a user can put them (tokens that hold a carriage return, a line
// break or a NUL, proxy settings without a scheme, servers that echo the credentials they got),
// every command in both modes, on success and on each failure path, with both log sinks at
// Trace, none of them appears in any byte the plugin writes (standard output, standard error,
// every file it leaves behind, the channel's output file), neither in the clear nor JSON-escaped,
// percent-encoded or in Base64 at any alignment.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/e2e/acceptance/NotationHost.hpp"
#include "tests/support/Channel.hpp"
#include "tests/support/FakeSignService.hpp"
#include "tests/support/FakeTrevaskoApi.hpp"
#include "tests/support/Ports.hpp"
#include "tests/support/TestNames.hpp"
#include "tests/support/TinyProxy.hpp"

namespace {

namespace fs = std::filesystem;
using acceptance::NotationHost;
using acceptance::PluginConfig;
using testsupport::Bytes;

// Characters that the plugin's JSON writer escapes appear in the token and the password, so
// that an escaped copy differs from the clear one.
const std::string kApiToken = "tok-SECRET+a1b2&c3<d4e5f6g7";
// A refused credential is as secret as an accepted one, so the wrong token and the wrong password
// are searched for as well. They differ from the right ones after the common prefix, so a failure
// tells which of the two was written.
const std::string kWrongApiToken = "tok-SECRET+wrong&h8<i9j0k1";
const std::string kPassword = "pw-SECRET+m2n3&o4<p5q6r7";
const std::string kWrongPassword = "pw-SECRET+wrong&s8<t9u0";
// tinyproxy's BasicAuth takes only [-a-z0-9._]; the proxy that no one answers gets a password
// that must be percent-encoded in the URL.
const std::string kProxyUser = "proxy-user";
const std::string kProxyPassword = "px-SECRET-v1w2x3y4z5";
const std::string kDeadProxyPassword = "px-SECRET+d1e2&f3<g4";
const std::string kDeadProxyPasswordInUrl = "px-SECRET+d1e2&f3%3Cg4";

// Tokens that can never be sent, since a header value holds no line break and no NUL: one read
// from a token file with CRLF line ends, one that would add a header of its own, one with a NUL.
const std::string kCrToken = "tok-SECRET+cr1&s2<t3\r";
const std::string kCrlfToken = "tok-SECRET+lf4&u5<v6\r\nX-Injected: 1";
// The explicit length is needed because construction from a plain literal would stop at the NUL.
// It counts 21 characters before the NUL, the NUL itself and 4 after it, 26 in all, and must
// change with the text.
const std::string kNulToken = std::string("tok-SECRET+nul7&w8<x9\0y0z1", 26);
// A password in the API URL, and one in a proxy setting written without a scheme.
const std::string kUrlPassword = "url-SECRET+q1&r2<s3";
const std::string kUrlPasswordInUrl = "url-SECRET%2Bq1%26r2%3Cs3";
const std::string kSchemelessProxyPassword = "px-SECRET+h5&i6<j7";
const std::string kSchemelessProxyPasswordInUrl = "px-SECRET%2Bh5%26i6%3Cj7";

// Everything ExpectNoSecret looks for: a new planted credential goes unnoticed until it is listed
// here. The spellings used in URLs have entries of their own, since PercentEncoded need not
// reproduce them: it turns the dead proxy's password into px-SECRET%2Bd1e2%26f3%3Cg4, while the
// URL keeps + and & and encodes only <. The list must stand below the constants it copies, as
// objects at namespace scope are initialized from top to bottom.
const std::vector<std::string> kSecrets = {kApiToken,          kWrongApiToken,
                                           kPassword,          kWrongPassword,
                                           kProxyPassword,     kDeadProxyPassword,
                                           kDeadProxyPasswordInUrl, kCrToken,
                                           kCrlfToken,         kNulToken,
                                           kUrlPassword,       kUrlPasswordInUrl,
                                           kSchemelessProxyPassword, kSchemelessProxyPasswordInUrl};

// As the plugin's JSON writer escapes text, with either letter case of the hexadecimal digits.
std::string Escaped(const std::string& text, bool upperHex) {
  const char* hex = upperHex ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c >= 0x20 && c != 0x7F && std::string_view("\"&'+<>`").find(static_cast<char>(c)) == std::string_view::npos) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out += "\\u00";
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

std::string PercentEncoded(const std::string& text) {
  std::string out;
  // The unsigned type keeps the argument of isalnum in its permitted range and makes c >> 4 an
  // index from 0 to 15 for bytes above 0x7F too.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      // Upper-case digits, so < gives %3C. Everything outside the unreserved characters of URL
      // syntax is encoded, even + and &, which some URL writers leave alone.
      static const char* hex = "0123456789ABCDEF";
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// The Base64 characters that any encoding of data holding `secret` must contain, for each of the
// three alignments of the secret in the data (standard and URL alphabet).
std::vector<std::string> Base64Forms(const std::string& secret) {
  std::vector<std::string> forms;
  for (std::size_t offset = 0; offset < 3; ++offset) {
    // The zero bytes stand in for whatever precedes the secret in the encoded data. Only their
    // number matters, since each group that one of them touches is dropped below.
    Bytes data(offset, 0);
    data.insert(data.end(), secret.begin(), secret.end());
    const std::string encoded = testsupport::Base64Encode(data);
    // Base64 turns 3 bytes into 4 characters, so only groups filled by the secret alone are the
    // same whatever surrounds it. For the 27 characters of kApiToken, offset 0 keeps groups 0 to
    // 8, 36 characters. Offset 1 skips group 0, which holds a foreign byte, and keeps groups 1 to
    // 8, 32 characters; the last byte shares its group with what follows and is left out.
    const std::size_t firstGroup = (offset + 2) / 3;                // first group of secret bytes only
    const std::size_t endGroup = (offset + secret.size()) / 3;      // groups wholly inside the secret
    // A text too short to fill a group gives no form at this offset. Without this test the
    // unsigned subtraction below would wrap, or an empty form would be added, and an empty form is
    // found in every output.
    if (endGroup <= firstGroup) continue;
    std::string pure = encoded.substr(firstGroup * 4, (endGroup - firstGroup) * 4);
    forms.push_back(pure);
    // The standard form is stored before the loop rewrites it in place for the URL alphabet.
    // Without + or / in it the same text is stored twice, which costs only a second search.
    for (char& c : pure) c = c == '+' ? '-' : c == '/' ? '_' : c;
    forms.push_back(pure);
  }
  return forms;
}

// The secret's forms, and those of each stretch of at least eight characters between its control
// characters: a token that lost its final carriage return on the way is still the token.
std::vector<std::string> Forms(const std::string& secret) {
  std::vector<std::string> texts = {secret};
  std::string stretch;
  // The added line break ends the last stretch, so the loop needs no extra step after it.
  for (const char c : secret + '\n') {
    if (static_cast<unsigned char>(c) >= 0x20) {
      stretch.push_back(c);
      continue;
    }
    // A secret without control characters is one stretch equal to itself and is not added again.
    // kCrToken adds its text without the carriage return. kCrlfToken adds both its token part and
    // "X-Injected: 1", so the injected header is searched for by itself. The 4 characters after
    // the NUL in kNulToken are dropped, as so short a text could turn up by chance.
    if (stretch.size() >= 8 && stretch != secret) texts.push_back(stretch);
    stretch.clear();
  }
  std::vector<std::string> forms;
  for (const auto& text : texts) {
    // A text without special characters gives equal forms here; that only repeats a search. A text
    // that is found can therefore be reported more than once.
    for (auto form : {text, Escaped(text, true), Escaped(text, false), PercentEncoded(text)}) forms.push_back(form);
    for (auto& form : Base64Forms(text)) forms.push_back(std::move(form));
  }
  return forms;
}

std::string ReadAll(const fs::path& path) {
  // Binary mode keeps each byte as written, carriage returns and NULs included. A file that cannot
  // be opened reads as empty.
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Fails the test for every secret, in any of its forms, found in `bytes`.
void ExpectNoSecret(const std::string& where, const std::string& bytes) {
  for (const auto& secret : kSecrets)
    for (const auto& form : Forms(secret)) {
      // Only the first place of each form is reported. The failure is not fatal, so the other
      // secrets and forms are still searched for and one run shows all that leaked.
      auto at = bytes.find(form);
      if (at == std::string::npos) continue;
      // The excerpt reaches 120 bytes to either side of the match. The start is held at 0 because
      // the subtraction is unsigned: a match at 50 would otherwise begin far beyond the end. At
      // the far end substr shortens the length by itself.
      auto from = at < 120 ? 0 : at - 120;
      ADD_FAILURE() << where << " holds the secret " << secret << " as '" << form << "': ..."
                    << bytes.substr(from, at - from + form.size() + 120) << "...";
    }
}

std::string ErrorCodeOf(const std::string& stderrText) {
  // The error document is the last thing on standard error, after any log lines.
  auto at = stderrText.rfind("{\n  \"errorCode\": \"");
  if (at == std::string::npos) return {};
  // 18 is the length of the marker searched for above, counting the line break and both spaces, so
  // the code starts right after its opening quote. The two must change together, and both rest on
  // the exact indentation of the error document.
  at += 18;
  return stderrText.substr(at, stderrText.find('"', at) - at);
}

// The mode decides how Run turns a scenario's key into a key id, and whether the API URL and
// organization id are added to the environment.
enum class Mode { Frontend, Backend };

// The scenario tables fill this with designated initializers, which must follow the order of
// declaration: moving a field breaks their compilation. Each field has a default, so a scenario
// names only what makes it special; with no error code given, every command must succeed.
struct Scenario {
  std::string name = {};
  Mode mode = Mode::Frontend;
  // The key id: a frontend "<project>/<policy>", or the name of a prepared channel.
  std::string key = {};
  // These values replace those of Common, and Frontend later fills in only what is still absent.
  testsupport::Environment environment = {};
  std::optional<PluginConfig> pluginConfig = {};
  // A request text used in place of Notation's describe-key and generate-signature requests.
  std::optional<std::string> rawRequest = {};
  // The outcome of describe-key and generate-signature: "" for success, else the error code.
  std::string errorCode = {};
  // describe-key's outcome where it differs (backend mode answers it from the channel alone).
  std::optional<std::string> describeErrorCode = {};
  bool startupFails = false;  // every command fails, get-plugin-metadata too
  // Runs once, before the first command. What it sets on a fake service therefore holds for all
  // commands of both console streams.
  std::function<void()> before = [] {};
};

// Each test gets its own certificate authority, fake services, input directory and unused port, so
// tests can run at the same time. The order of the data members matters: the leaves are issued by
// ca_ and the fakes are built from it, so ca_ must come before them.
class SecretsTest : public ::testing::Test {
 protected:
  SecretsTest() {
    caBundle_ = ca_.WriteCaBundle(inputs_ / "ca.pem");
    // The two policies hand out their certificates in different orders, neither of them leaf to
    // root, while the channel below gets leaf, intermediate, root.
    api_.AddSigningPolicy(testsupport::ApiSigningPolicy::For("secrets", "ec-256", ecLeaf_,
                                                             {ca_.Intermediate().der, ecLeaf_.der, ca_.Root().der}));
    api_.AddSigningPolicy(testsupport::ApiSigningPolicy::For("secrets", "rsa-2048", rsaLeaf_,
                                                             {rsaLeaf_.der, ca_.Root().der, ca_.Intermediate().der}));
    const std::vector<Bytes> chain = {ecLeaf_.der, ca_.Intermediate().der, ca_.Root().der};
    const std::string certificateId = signService_.AddCertificate(ecLeaf_.key);
    auto input = testsupport::ChannelInput(signService_, certificateId, ecLeaf_, chain);
    testsupport::WriteChannelInput(Channel("good"), input);
    // The same input is changed step by step, so each channel inherits what the one before it
    // changed. The right password must be put back before "unreachable" is written, or that
    // scenario would carry the wrong one.
    input["BasicAuthenticationPassword"] = kWrongPassword;
    testsupport::WriteChannelInput(Channel("wrong-password"), input);
    input["BasicAuthenticationPassword"] = kPassword;
    input["ApiUrl"] = "https://127.0.0.1:" + std::to_string(deadPort_) + "/sign-service";
    testsupport::WriteChannelInput(Channel("unreachable"), input);
    // A fresh input, because the one above now points to the dead port. dump() without arguments
    // puts no space after a colon and leaves the +, & and < of the password unescaped, which is
    // what lets the marker below match byte for byte.
    const std::string text = testsupport::ChannelInput(signService_, certificateId, ecLeaf_, chain).dump();
    // Cut right after the password's opening quote plus the password: an unterminated string.
    const std::string marker = "\"BasicAuthenticationPassword\":\"" + kPassword;
    testsupport::WriteChannelInputText(Channel("malformed"), text.substr(0, text.find(marker) + marker.size()));
  }

  fs::path Channel(const std::string& name) const { return inputs_ / "channels" / name; }

  testsupport::Environment Common(const testsupport::TempDir& run, const std::string& stream) const {
    // The environment is built anew for each console stream, with both sinks at trace so that as
    // much text as possible is there to be searched. The CA bundle is what lets the plugin accept
    // the certificates of the fakes.
    auto environment = testsupport::MinimalEnvironment(run);
    environment["SSL_CERT_FILE"] = caBundle_.string();
    environment["TREVASKO_LOG_CONSOLE_LEVEL"] = "trace";
    environment["TREVASKO_LOG_FILE_LEVEL"] = "trace";
    environment["TREVASKO_LOG_CONSOLE_OUTPUT_STREAM"] = stream;
    environment["TREVASKO_LOG_FILE_DIRECTORY"] = (run / "logs").string();
    return environment;
  }

  testsupport::Environment Frontend(testsupport::Environment environment) const {
    // emplace leaves an existing entry alone, so a scenario's own TREVASKO_API_URL, such as the
    // dead port or the URL with a password, survives. Assignment would send those scenarios to the
    // normal address.
    environment.emplace("TREVASKO_API_URL", api_.ApiUrl());
    environment.emplace("TREVASKO_ORGANIZATION_ID", api_.OrganizationId());
    return environment;
  }

  // The authenticating proxy, started by the first scenario step that names it.
  std::string ProxyUrl() {
    // Calling this also makes a demand: once proxy_ holds a value, the test requires that at least
    // one request went through it. Call it only for scenarios that get as far as sending. Later
    // calls reuse the same proxy, so the port stays the same.
    if (!proxy_) proxy_.emplace(testsupport::ProxyCredentials{kProxyUser, kProxyPassword});
    return "http://" + kProxyUser + ":" + kProxyPassword + "@127.0.0.1:" + std::to_string(proxy_->Port());
  }
  std::string DeadProxyUrl() const {
    // The user and password stand in the URL as they would for a live proxy, so the failing
    // connection has a credential at hand to write.
    return "http://" + kProxyUser + ":" + kDeadProxyPasswordInUrl + "@127.0.0.1:" + std::to_string(deadPort_);
  }

  // Runs every command of the scenario with each console stream and checks every byte written.
  void Run(const Scenario& scenario) {
    // The scenario's commands run twice, once for each console stream. After each command its exit
    // code, error code and two output streams are checked, and after the three commands the files
    // they left and the channel's new output.
    SCOPED_TRACE(scenario.name);
    scenario.before();
    for (const std::string stream : {"StdErr", "StdOut"}) {
      // A fresh directory for each stream, so the files scanned at the end come from this pass
      // alone. The inputs that hold planted secrets lie in inputs_, outside it; inside, the scan
      // would report them as leaks.
      testsupport::TempDir run("trevasko-secrets");
      auto environment = Common(run, stream);
      // The order sets the precedence: common values, then the scenario's, then the frontend
      // defaults for what is still missing.
      for (const auto& [name, value] : scenario.environment) environment[name] = value;
      if (scenario.mode == Mode::Frontend) environment = Frontend(environment);
      const std::string keyId = scenario.mode == Mode::Frontend ? scenario.key : Channel(scenario.key).string();
      // The key type is read off the end of the key's name. The prepared channels all use the EC
      // leaf, so they rightly fall to EC-256; an RSA channel would need a name ending in rsa-2048.
      const auto& keyCase = acceptance::KeyCaseFor(scenario.key.ends_with("rsa-2048") ? "RSA-2048" : "EC-256");
      const std::string signingInput = acceptance::JwsSigningInput(keyCase);

      struct Step {
        std::string command, request;
      };
      // A raw request replaces both key requests, so generate-signature gets the same broken text
      // as describe-key. The metadata request stays as it is.
      const std::vector<Step> steps = {
          {"get-plugin-metadata", "{}"},
          {"describe-key", scenario.rawRequest.value_or(NotationHost::DescribeKeyRequest(keyId, scenario.pluginConfig))},
          {"generate-signature",
           scenario.rawRequest.value_or(
               NotationHost::GenerateSignatureRequest(keyId, keyCase, signingInput, scenario.pluginConfig))},
      };
      // The channel outlives the pass, so its output may already hold text from the pass before.
      // Noting it here lets the check at the end look at the new part alone. A frontend key gives
      // a path under the channels directory for which the constructor wrote no channel.
      const auto outputBefore = testsupport::ReadChannelOutputText(Channel(scenario.key));
      for (const auto& step : steps) {
        testsupport::RunOptions options;
        options.argv = {TREVASKO_PLUGIN_PATH, step.command};
        options.environment = environment;
        options.stdinText = step.request;
        const auto result = testsupport::Run(options);
        const std::string where = step.command + " (console on " + stream + ")";
        const bool metadata = step.command == "get-plugin-metadata";
        // The order of the tests matters: a start-up failure comes first since it hits the
        // metadata command too, which otherwise always succeeds. For describe-key an empty string
        // in the optional means success, while no value means the same outcome as signing. The
        // wrong-password channel thus expects "", "" and ACCESS_DENIED for the three commands.
        const std::string expected = scenario.startupFails ? "ERROR"
                                     : metadata          ? ""
                                     : step.command == "describe-key" ? scenario.describeErrorCode.value_or(scenario.errorCode)
                                                                      : scenario.errorCode;
        // The code is compared below only after an expected failure; a success is judged by its
        // exit code.
        EXPECT_EQ(result.exitCode, expected.empty() ? 0 : 1) << where << ": " << testsupport::Describe(result);
        if (!expected.empty()) {
          EXPECT_EQ(ErrorCodeOf(result.stderrText), expected) << where << ": " << result.stderrText;
        }
        // The console sink is really on: log lines reach the chosen stream (not for start-up
        // failures, which come before logging is set up).
        const std::string& console = stream == "StdOut" ? result.stdoutText : result.stderrText;
        if (!scenario.startupFails) {
          EXPECT_TRUE(console.find(" VRB <") != std::string::npos || console.find(" DBG <") != std::string::npos)
              << where << ": no Trace or Debug line on the console: " << console;
        }
        // Both streams are searched whichever one the log goes to, since the response and the
        // error document have streams of their own.
        ExpectNoSecret(where + " standard output", result.stdoutText);
        ExpectNoSecret(where + " standard error", result.stderrText);
      }
      // Everything the plugin left under HOME, TMPDIR and the log directory.
      std::size_t files = 0;
      // Walks the whole tree instead of naming the log file, so a file written in an unexpected
      // place is searched too.
      for (const auto& entry : fs::recursive_directory_iterator(run.Path())) {
        if (!entry.is_regular_file()) continue;
        ++files;
        ExpectNoSecret(entry.path().string(), ReadAll(entry.path()));
      }
      if (!scenario.startupFails) {
        // An empty tree would make the scan above pass for nothing. A start-up failure is exempt,
        // as it ends before logging is set up.
        EXPECT_GT(files, 0u) << "no log file was written";
      }
      const auto output = testsupport::ReadChannelOutputText(Channel(scenario.key));
      // This relies on the output only growing: text shorter than before would make substr throw.
      ExpectNoSecret("the channel's output file", output.substr(outputBefore.size()));
    }
  }

  testsupport::TempDir inputs_{"trevasko-secrets-inputs"};
  testsupport::TestCa ca_;
  fs::path caBundle_;
  testsupport::Certificate ecLeaf_ = ca_.IssueLeaf(testsupport::KeyType::EcP256, "Secrets EC-256");
  testsupport::Certificate rsaLeaf_ = ca_.IssueLeaf(testsupport::KeyType::Rsa2048, "Secrets RSA-2048");
  // Answers that echo the request's Authorization header in the body and in a header.
  static testsupport::ScriptedResponse EchoingProblem(int status) {
    // The answer carries the credential in two places, as the plugin may quote a body and log
    // headers through different code. This one is a structured problem, whereas EchoingPage sends
    // HTML that cannot be read as one.
    return testsupport::ScriptedResponse::Problem(status, "Credentials {Authorization} refused.")
        .WithHeader("X-Echoed-Authorization", "{Authorization}");
  }
  static testsupport::ScriptedResponse EchoingPage(int status) {
    return testsupport::ScriptedResponse::Status(status, "<html><p>{Authorization}</p></html>", "text/html")
        .WithHeader("X-Echoed-Authorization", "{Authorization}");
  }
  void SetApiFallback(const std::optional<testsupport::ScriptedResponse>& response) {
    // Both operations get the response, so it meets whichever of them a command calls first.
    for (auto operation : {testsupport::FakeTrevaskoApi::Operation::MySigningPolicies,
                           testsupport::FakeTrevaskoApi::Operation::SignHash})
      api_.SetFallback(operation, response);
  }

  // An input file of the run, written now.
  std::string Input(const std::string& name, const std::string& content) const {
    // The file goes into inputs_, not into the run's directory, because Run would otherwise find
    // the planted secret there and report it.
    const std::string path = (inputs_ / name).string();
    testsupport::WriteFile(path, content);
    return path;
  }
  std::string ApiUrlWithPassword() const {
    std::string url = api_.ApiUrl();
    return url.insert(url.find("//") + 2, "api-user:" + kUrlPasswordInUrl + "@");
  }
  std::string SchemelessProxy() const {
    return "proxy-user:" + kSchemelessProxyPasswordInUrl + "@127.0.0.1:" + std::to_string(deadPort_);
  }

  // The fakes are given the right credentials, and the scenarios with wrong ones expect
  // ACCESS_DENIED from them.
  testsupport::FakeTrevaskoApi api_{ca_, {.apiToken = kApiToken}};
  testsupport::FakeSignService signService_{ca_, {.password = kPassword}};
  int deadPort_ = testsupport::FreeLoopbackPort();  // nothing listens there
  // Empty unless a scenario calls ProxyUrl; the test body takes a value here as the sign that
  // traffic through the proxy is due.
  std::optional<testsupport::TinyProxy> proxy_;
};

// Declared ahead because the two types need each other: NamedScenario's function takes this class
// by reference, and the class has NamedScenario as its parameter type.
class SecretsScenarioTest;

// One scenario a test, so that ctest runs them side by side: many of them wait for a time-out.
struct NamedScenario {
  const char* name;
  // A function instead of a finished Scenario, since the tables are built before any fixture
  // exists, while ports, temporary paths and the proxy belong to one. Lambdas without captures
  // convert to this pointer.
  Scenario (*make)(SecretsScenarioTest& t);
};

class SecretsScenarioTest : public SecretsTest, public ::testing::WithParamInterface<NamedScenario> {
 public:
  // The tables are static members so that the lambdas in their initializers may use the protected
  // members of the fixture, such as ProxyUrl and signService_.
  static const std::vector<NamedScenario> kBackend;
  static const std::vector<NamedScenario> kFrontend;
};

// googletest finds this by its name and prints the scenario's name with a failure, where it would
// otherwise dump the parameter's bytes.
void PrintTo(const NamedScenario& scenario, std::ostream* os) { *os << scenario.name; }

// googletest accepts only letters, digits and underscores in such names, and the scenario names
// hold spaces and commas. The results must be unique within a table.
std::string TestNameOf(const ::testing::TestParamInfo<NamedScenario>& info) { return testsupport::TestNameOf(info.param.name); }

// One second keeps the time-out scenarios short and stays well below the 3 seconds by which the
// slow answers are delayed.
const testsupport::Environment kShortTimeout = {{"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "1"}};
const testsupport::Environment kToken = {{"TREVASKO_API_TOKEN", kApiToken}};
// Stops just before the value of pluginConfig, so a scenario can append text that no JSON writer
// would produce. The key id is fixed here and matches the key those scenarios name.
const std::string kDescribeHead = "{\"contractVersion\":\"1.0\",\"keyId\":\"secrets/ec-256\",\"pluginConfig\":";

const std::vector<NamedScenario> SecretsScenarioTest::kBackend = {
    {"signed through an authenticating proxy",
     [](SecretsScenarioTest& t) -> Scenario {
       // The API token is planted although signing here uses the Basic password: a setting that a
       // mode does not need must not be written either.
       return {.mode = Mode::Backend, .key = "good",
               .environment = {{"http_proxy", t.ProxyUrl()}, {"TREVASKO_API_TOKEN", kApiToken}}};
     }},
    {"wrong Basic password",
     [](SecretsScenarioTest&) -> Scenario {
       // describe-key reads only the channel and succeeds; the password is first put to use when
       // signing.
       return {.mode = Mode::Backend, .key = "wrong-password", .errorCode = "ACCESS_DENIED", .describeErrorCode = ""};
     }},
    {"sign service unreachable",
     [](SecretsScenarioTest&) -> Scenario {
       return {.mode = Mode::Backend, .key = "unreachable", .environment = kShortTimeout, .errorCode = "TIMEOUT",
               .describeErrorCode = ""};
     }},
    {"proxy unreachable",
     [](SecretsScenarioTest& t) -> Scenario {
       // The sign service itself is up here, and only the way to it is dead, so the failure
       // concerns a URL that holds a password. The time-out is written out because the map needs a
       // second entry.
       return {.mode = Mode::Backend, .key = "good",
               .environment = {{"http_proxy", t.DeadProxyUrl()}, {"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "1"}},
               .errorCode = "TIMEOUT", .describeErrorCode = ""};
     }},
    {"total time-out",
     [](SecretsScenarioTest& t) -> Scenario {
       return {.mode = Mode::Backend, .key = "good", .environment = kShortTimeout, .errorCode = "TIMEOUT",
               .describeErrorCode = "", .before = [&t] {
                 // The answer would be a genuine one, but 3 seconds is past the limit of 1. Unlike
                 // the dead port, the connection succeeds and the credentials have already been
                 // sent. Capturing t by reference is sound because the fixture lives longer than
                 // the scenario.
                 t.signService_.SetFallback(testsupport::ScriptedResponse::Real().After(std::chrono::seconds(3)));
               }};
     }},
    {"sign service echoes the Basic value in a 401 problem and a header",
     [](SecretsScenarioTest& t) -> Scenario {
       // The right password is used, so the echo holds a live secret although the answer is a
       // refusal. Basic authentication sends user and password together in Base64, so it is
       // Base64Forms that recognizes the password here, and its alignment depends on the length of
       // the user name.
       return {.mode = Mode::Backend, .key = "good", .errorCode = "ACCESS_DENIED", .describeErrorCode = "",
               .before = [&t] { t.signService_.SetFallback(EchoingProblem(401)); }};
     }},
    {"sign service echoes the Basic value in a 500 page and a header",
     [](SecretsScenarioTest& t) -> Scenario {
       // The expected code is ERROR, not ACCESS_DENIED: a 500 does not speak about the credentials
       // even when its page repeats them.
       return {.mode = Mode::Backend, .key = "good", .errorCode = "ERROR", .describeErrorCode = "",
               .before = [&t] { t.signService_.SetFallback(EchoingPage(500)); }};
     }},
    {"malformed channel input",
     [](SecretsScenarioTest& t) -> Scenario {
       // No separate outcome for describe-key, since it reads the same broken file. The text ends
       // with the password, so a parser that quotes what it read last would show it.
       return {.mode = Mode::Backend, .key = "malformed", .errorCode = "VALIDATION_ERROR",
               .before = [&t] { t.signService_.SetFallback(std::nullopt); }};
     }},
    {"malformed request",
     [](SecretsScenarioTest& t) -> Scenario {
       // The request breaks off inside the token's string, with neither a closing quote nor a
       // brace, so the token is the last thing the parser sees.
       return {.mode = Mode::Backend, .key = "good",
               .rawRequest = "{\"contractVersion\":\"1.0\",\"keyId\":\"" + t.Channel("good").string() +
                             "\",\"pluginConfig\":{\"ApiToken\":\"" + kApiToken,
               .errorCode = "VALIDATION_ERROR"};
     }},
};

const std::vector<NamedScenario> SecretsScenarioTest::kFrontend = {
    {"token and proxy from the environment",
     [](SecretsScenarioTest& t) -> Scenario {
       return {.mode = Mode::Frontend, .key = "secrets/ec-256",
               .environment = {{"TREVASKO_API_TOKEN", kApiToken}, {"http_proxy", t.ProxyUrl()}}};
     }},
    {"RSA key, token in pluginConfig in odd letter case, proxy in pluginConfig",
     [](SecretsScenarioTest& t) -> Scenario {
       // Success is expected, so the plugin must recognize setting names in any letter case; a
       // filter for secrets that compared them exactly would miss these.
       return {.mode = Mode::Frontend, .key = "secrets/rsa-2048",
               .pluginConfig = PluginConfig{{"aPiToKeN", kApiToken}, {"httpproxy", t.ProxyUrl()}}};
     }},
    {"token and proxy from the configuration file",
     [](SecretsScenarioTest& t) -> Scenario {
       // Put together by hand because a JSON writer cannot produce the comment line, which the
       // configuration reader has to accept. The token and the proxy URL hold no quote or
       // backslash and so need no escaping.
       const std::string config = t.Input("config.json", "{\n  // settings of the secrets test\n  \"ApiToken\": \"" +
                                                             kApiToken + "\",\n  \"HttpProxy\": \"" + t.ProxyUrl() +
                                                             "\"\n}\n");
       return {.mode = Mode::Frontend, .key = "secrets/ec-256", .environment = {{"TREVASKO_CONFIG_FILE", config}}};
     }},
    {"deprecated token variable",
     [](SecretsScenarioTest&) -> Scenario {
       return {.mode = Mode::Frontend, .key = "secrets/ec-256", .environment = {{"TREVASKO_CI_USER_TOKEN", kApiToken}}};
     }},
    {"wrong token in the environment",
     [](SecretsScenarioTest&) -> Scenario {
       return {.mode = Mode::Frontend, .key = "secrets/ec-256", .environment = {{"TREVASKO_API_TOKEN", kWrongApiToken}},
               .errorCode = "ACCESS_DENIED"};
     }},
    {"wrong token in pluginConfig",
     [](SecretsScenarioTest&) -> Scenario {
       // The environment holds the right token, so ACCESS_DENIED also shows that the one in
       // pluginConfig takes precedence. Both are within the plugin's reach and neither may appear.
       return {.mode = Mode::Frontend, .key = "secrets/ec-256", .environment = kToken,
               .pluginConfig = PluginConfig{{"APITOKEN", kWrongApiToken}}, .errorCode = "ACCESS_DENIED"};
     }},
    {"service unreachable",
     [](SecretsScenarioTest& t) -> Scenario {
       return {.mode = Mode::Frontend, .key = "secrets/ec-256",
               .environment = {{"TREVASKO_API_TOKEN", kApiToken},
                               {"TREVASKO_API_URL", "https://127.0.0.1:" + std::to_string(t.deadPort_) + "/api/"},
                               {"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "1"}},
               .errorCode = "TIMEOUT"};
     }},
    {"proxy unreachable",
     [](SecretsScenarioTest& t) -> Scenario {
       // The limit comes from pluginConfig this time, where it is a string like the other
       // settings.
       return {.mode = Mode::Frontend, .key = "secrets/ec-256", .environment = kToken,
               .pluginConfig = PluginConfig{{"HttpProxy", t.DeadProxyUrl()}, {"ServiceUnavailableTimeoutInSeconds", "1"}},
               .errorCode = "TIMEOUT"};
     }},
    {"total time-out",
     [](SecretsScenarioTest& t) -> Scenario {
       return {.mode = Mode::Frontend, .key = "secrets/ec-256",
               .environment = {{"TREVASKO_API_TOKEN", kApiToken}, {"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "1"}},
               .errorCode = "TIMEOUT", .before = [&t] {
                 t.SetApiFallback(testsupport::ScriptedResponse::Real().After(std::chrono::seconds(3)));
               }};
     }},
    {"API echoes the token in a 401 problem and a header",
     [](SecretsScenarioTest& t) -> Scenario {
       // The token is the right one, so what the refusal echoes is a valid credential and not one
       // that was going to fail anyway.
       return {.mode = Mode::Frontend, .key = "secrets/ec-256", .environment = kToken, .errorCode = "ACCESS_DENIED",
               .before = [&t] { t.SetApiFallback(EchoingProblem(401)); }};
     }},
    {"API echoes the token in a 500 page and a header",
     [](SecretsScenarioTest& t) -> Scenario {
       return {.mode = Mode::Frontend, .key = "secrets/ec-256", .environment = kToken, .errorCode = "ERROR",
               .before = [&t] { t.SetApiFallback(EchoingPage(500)); }};
     }},
    {"malformed request with the token",
     [](SecretsScenarioTest& t) -> Scenario {
       return {.mode = Mode::Frontend, .key = "secrets/ec-256",
               .rawRequest = kDescribeHead + "{\"ApiToken\":\"" + kApiToken, .errorCode = "VALIDATION_ERROR",
               .before = [&t] { t.SetApiFallback(std::nullopt); }};
     }},
    {"token ending in a carriage return (a token file with CRLF line ends) in the environment",
     [](SecretsScenarioTest&) -> Scenario {
       // The error code also tells that the token is refused and not trimmed: without its carriage
       // return it would be sent and, not being the API's token, end in ACCESS_DENIED. The
       // metadata command still succeeds, so this is no start-up failure.
       return {.mode = Mode::Frontend, .key = "secrets/ec-256", .environment = {{"TREVASKO_API_TOKEN", kCrToken}},
               .errorCode = "VALIDATION_ERROR"};
     }},
    {"token with CR LF and a header of its own in the environment",
     [](SecretsScenarioTest&) -> Scenario {
       return {.mode = Mode::Frontend, .key = "secrets/ec-256", .environment = {{"TREVASKO_API_TOKEN", kCrlfToken}},
               .errorCode = "VALIDATION_ERROR"};
     }},
    {"token ending in a carriage return in pluginConfig",
     [](SecretsScenarioTest&) -> Scenario {
       // The good token in the environment does not rescue the request: a bad one in pluginConfig
       // is an error, not a reason to fall back.
       return {.mode = Mode::Frontend, .key = "secrets/ec-256", .environment = kToken,
               .pluginConfig = PluginConfig{{"apiToken", kCrToken}}, .errorCode = "VALIDATION_ERROR"};
     }},
    {"token with a NUL in pluginConfig",
     [](SecretsScenarioTest&) -> Scenario {
       return {.mode = Mode::Frontend, .key = "secrets/ec-256", .pluginConfig = PluginConfig{{"ApiToken", kNulToken}},
               .errorCode = "VALIDATION_ERROR"};
     }},
    {"token with CR LF in pluginConfig, beside an unknown key",
     [](SecretsScenarioTest&) -> Scenario {
       // Two faults at once, so whichever one the plugin reports, its message must not bring the
       // token along.
       return {.mode = Mode::Frontend, .key = "secrets/ec-256",
               .pluginConfig = PluginConfig{{"ApiToken", kCrlfToken}, {"Bogus", "x"}}, .errorCode = "VALIDATION_ERROR"};
     }},
    {"token with a NUL in the configuration file",
     [](SecretsScenarioTest& t) -> Scenario {
       const std::string nulConfig = t.Input("nul.json", nlohmann::json{{"ApiToken", kNulToken}}.dump());
       return {.mode = Mode::Frontend, .key = "secrets/ec-256", .environment = {{"TREVASKO_CONFIG_FILE", nulConfig}},
               .errorCode = "VALIDATION_ERROR"};
     }},
    {"deprecated token ending in a carriage return in the configuration file",
     [](SecretsScenarioTest& t) -> Scenario {
       const std::string crConfig = t.Input("cr.json", nlohmann::json{{"CIUserToken", kCrToken}}.dump());
       return {.mode = Mode::Frontend, .key = "secrets/ec-256", .environment = {{"TREVASKO_CONFIG_FILE", crConfig}},
               .errorCode = "VALIDATION_ERROR"};
     }},
    {"password in the API URL",
     [](SecretsScenarioTest& t) -> Scenario {
       return {.mode = Mode::Frontend, .key = "secrets/ec-256",
               .environment = {{"TREVASKO_API_TOKEN", kApiToken}, {"TREVASKO_API_URL", t.ApiUrlWithPassword()}}};
     }},
    {"password in the API URL of pluginConfig, refused with a wrong token",
     [](SecretsScenarioTest& t) -> Scenario {
       // Puts two secrets on a failure path: the refusal may name the URL that was called and must
       // do so without its password.
       return {.mode = Mode::Frontend, .key = "secrets/ec-256",
               .pluginConfig = PluginConfig{{"ApiUrl", t.ApiUrlWithPassword()}, {"ApiToken", kWrongApiToken}},
               .errorCode = "ACCESS_DENIED"};
     }},
    {"proxy without a scheme in pluginConfig",
     [](SecretsScenarioTest& t) -> Scenario {
       return {.mode = Mode::Frontend, .key = "secrets/ec-256", .environment = kToken,
               .pluginConfig = PluginConfig{{"HttpProxy", t.SchemelessProxy()}}, .errorCode = "VALIDATION_ERROR"};
     }},
    {"proxy without a scheme in the environment",
     [](SecretsScenarioTest& t) -> Scenario {
       // The same setting fails at another point than in pluginConfig: from the environment it is
       // read at start-up, so every command ends in ERROR, get-plugin-metadata too. In
       // pluginConfig it spoils only the commands that carry it, with VALIDATION_ERROR.
       return {.mode = Mode::Frontend, .key = "secrets/ec-256",
               .environment = {{"TREVASKO_API_TOKEN", kApiToken}, {"http_proxy", t.SchemelessProxy()}},
               .startupFails = true};
     }},
    {"token of the wrong JSON type",
     [](SecretsScenarioTest&) -> Scenario {
       // Well-formed JSON, so the failure comes from reading the value as a string, after parsing,
       // where a message might print the offending value.
       return {.mode = Mode::Frontend, .key = "secrets/ec-256",
               .rawRequest = kDescribeHead + "{\"apitoken\":[\"" + kApiToken + "\"]}}", .errorCode = "VALIDATION_ERROR"};
     }},
    {"token with a trailing comma",
     [](SecretsScenarioTest&) -> Scenario {
       // Here the token is complete and the parser fails just after it, so the token lies in the
       // text around the error position.
       return {.mode = Mode::Frontend, .key = "secrets/ec-256",
               .rawRequest = kDescribeHead + "{\"ApiToken\":\"" + kApiToken + "\",}}", .errorCode = "VALIDATION_ERROR"};
     }},
    {"token beside an unknown pluginConfig key",
     [](SecretsScenarioTest&) -> Scenario {
       return {.mode = Mode::Frontend, .key = "secrets/ec-256",
               .pluginConfig = PluginConfig{{"ApiToken", kApiToken}, {"Bogus", "x"}}, .errorCode = "VALIDATION_ERROR"};
     }},
    {"token beside a malformed organization id",
     [](SecretsScenarioTest&) -> Scenario {
       return {.mode = Mode::Frontend, .key = "secrets/ec-256",
               .pluginConfig = PluginConfig{{"ApiToken", kApiToken}, {"OrganizationId", "not-a-guid"}},
               .errorCode = "VALIDATION_ERROR"};
     }},
    {"token refused as DPAPI-encrypted",
     [](SecretsScenarioTest&) -> Scenario {
       // The token follows the prefix unchanged, so a message that quotes the whole value is
       // caught by the search for the plain token.
       return {.mode = Mode::Frontend, .key = "secrets/ec-256",
               .pluginConfig = PluginConfig{{"ApiToken", "encrypted:" + kApiToken}}, .errorCode = "VALIDATION_ERROR"};
     }},
    {"token twice in different letter case",
     [](SecretsScenarioTest&) -> Scenario {
       // The two spellings are distinct JSON keys and both reach the plugin, where they name one
       // setting. The expected code is ERROR, unlike the other bad configurations in pluginConfig.
       return {.mode = Mode::Frontend, .key = "secrets/ec-256",
               .pluginConfig = PluginConfig{{"ApiToken", kApiToken}, {"apitoken", kWrongApiToken}}, .errorCode = "ERROR"};
     }},
    {"malformed configuration file with the token",
     [](SecretsScenarioTest& t) -> Scenario {
       // A configuration file that cannot be parsed stops every command at start-up, in contrast
       // to one that parses but holds an unusable token.
       const std::string brokenConfig = t.Input("broken.json", "{\"ApiToken\": \"" + kApiToken);
       return {.mode = Mode::Frontend, .key = "secrets/ec-256", .environment = {{"TREVASKO_CONFIG_FILE", brokenConfig}},
               .startupFails = true};
     }},
};

// Every command of the scenario in both console streams; a scenario that names the proxy sends
// through it.
TEST_P(SecretsScenarioTest, WritesNoSecret) {
  // The scenario is made here, when the fixture with its ports and directories exists. Making it
  // may already write input files or start the proxy.
  Scenario scenario = GetParam().make(*this);
  scenario.name = GetParam().name;
  Run(scenario);
  // Without this a scenario could pass because the plugin ignored the proxy setting, and then the
  // proxy password would never have been put to the test.
  if (proxy_) {
    EXPECT_GT(proxy_->RequestCount(), 0u) << "the proxy carried nothing:\n" << proxy_->Log();
  }
}

// The prefixes keep the two tables apart, as both hold a "proxy unreachable" and a "total
// time-out".
INSTANTIATE_TEST_SUITE_P(BackendMode, SecretsScenarioTest, ::testing::ValuesIn(SecretsScenarioTest::kBackend), TestNameOf);
INSTANTIATE_TEST_SUITE_P(FrontendMode, SecretsScenarioTest, ::testing::ValuesIn(SecretsScenarioTest::kFrontend), TestNameOf);

// The deprecated token setting's warning stands on standard error only after a success: Notation
// reads the whole of standard error as the error document when the plugin fails.
TEST_F(SecretsTest, DeprecationWarningStandsOnStandardErrorOnlyAfterASuccess) {
  // These texts are compared with the plugin's output byte for byte. They differ in how they name
  // the source of the token, so each case must be given the one that fits its configuration.
  const std::string fromEnvironment =
      "Configuration warning: environment variable 'TREVASKO_CI_USER_TOKEN' is deprecated. Use environment "
      "variable 'TREVASKO_API_TOKEN' or JSON property 'ApiToken' instead.";
  const std::string fromFile =
      "Configuration warning: configuration file 'CIUserToken' is deprecated. Use environment variable "
      "'TREVASKO_API_TOKEN' or JSON property 'ApiToken' instead.";
  const std::string config = (inputs_ / "deprecated.json").string();
  testsupport::WriteFile(config, nlohmann::json{{"CIUserToken", kApiToken}}.dump());
  enum class Outcome { Success, Failure, StartupFailure };
  // The cases below fill this by position, so the order of the fields is part of their meaning.
  // The last two fields are read only after a failure.
  struct Case {
    std::string name;
    std::string command;
    Mode mode;
    std::string key;
    testsupport::Environment environment;
    Outcome outcome;
    std::string warning;          // the warning expected
    std::string errorCode = {};   // after a failure
    bool logged = true;           // after a failure: the warning in the log file at Warning
  };
  const testsupport::Environment deprecated = {{"TREVASKO_CI_USER_TOKEN", kApiToken}};
  const testsupport::Environment wrong = {{"TREVASKO_CI_USER_TOKEN", kWrongApiToken}};
  // The warning is due whenever the deprecated setting is present, whether or not the command uses
  // the token: the metadata command and the backend case expect it too.
  const std::vector<Case> cases = {
      {"metadata", "get-plugin-metadata", Mode::Frontend, "", deprecated, Outcome::Success, fromEnvironment},
      {"describe-key signed off by the service", "describe-key", Mode::Frontend, "secrets/ec-256", deprecated,
       Outcome::Success, fromEnvironment},
      {"generate-signature, token from the configuration file", "generate-signature", Mode::Frontend, "secrets/rsa-2048",
       {{"TREVASKO_CONFIG_FILE", config}}, Outcome::Success, fromFile},
      {"describe-key refused by the service", "describe-key", Mode::Frontend, "secrets/ec-256", wrong, Outcome::Failure,
       fromEnvironment, "ACCESS_DENIED"},
      {"generate-signature refused by the service", "generate-signature", Mode::Frontend, "secrets/ec-256", wrong,
       Outcome::Failure, fromEnvironment, "ACCESS_DENIED"},
      {"generate-signature refused by the sign service", "generate-signature", Mode::Backend, "wrong-password", deprecated,
       Outcome::Failure, fromEnvironment, "ACCESS_DENIED"},
      {"a request that is no JSON, token from the configuration file", "describe-key", Mode::Frontend, "",
       {{"TREVASKO_CONFIG_FILE", config}}, Outcome::Failure, fromFile, "VALIDATION_ERROR"},
      {"a failure with the log file off", "describe-key", Mode::Frontend, "secrets/ec-256",
       {{"TREVASKO_CI_USER_TOKEN", kWrongApiToken}, {"TREVASKO_LOG_FILE_LEVEL", "none"}}, Outcome::Failure,
       fromEnvironment, "ACCESS_DENIED", false},
      {"a start-up failure after the warning, before logging", "describe-key", Mode::Frontend, "secrets/ec-256",
       {{"TREVASKO_CI_USER_TOKEN", "registry:x"}}, Outcome::StartupFailure, fromEnvironment, "ERROR", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir run("trevasko-deprecated");
    // Unlike Common, this sets no console logging, because the checks below compare the whole of
    // standard error. A case may override the log settings, as the one with the log file off does.
    auto environment = testsupport::MinimalEnvironment(run);
    environment["SSL_CERT_FILE"] = caBundle_.string();
    environment["TREVASKO_LOG_FILE_DIRECTORY"] = (run / "logs").string();
    for (const auto& [name, value] : c.environment) environment[name] = value;
    if (c.mode == Mode::Frontend) environment = Frontend(environment);
    const std::string keyId = c.mode == Mode::Frontend ? c.key : Channel(c.key).string();
    const auto& keyCase = acceptance::KeyCaseFor(c.key.ends_with("rsa-2048") ? "RSA-2048" : "EC-256");
    testsupport::RunOptions options;
    options.argv = {TREVASKO_PLUGIN_PATH, c.command};
    options.environment = environment;
    // An empty key marks the case whose request is no JSON. The metadata case has an empty key as
    // well but is excluded by its command; it falls to the last branch and must succeed whatever
    // the request says.
    options.stdinText = c.key.empty() && c.command != "get-plugin-metadata" ? "not json"
                        : c.command == "describe-key"
                            ? NotationHost::DescribeKeyRequest(keyId, std::nullopt)
                            : NotationHost::GenerateSignatureRequest(keyId, keyCase, acceptance::JwsSigningInput(keyCase),
                                                                     std::nullopt);
    const auto result = testsupport::Run(options);
    const fs::path logFile = run / "logs" / "Trevasko.CryptoProviders.Notation.txt";
    // A missing log file counts as an empty one, so the searches below simply find nothing when
    // logging is off or never began.
    const std::string log = fs::exists(logFile) ? ReadAll(logFile) : std::string();
    if (c.outcome == Outcome::Success) {
      EXPECT_EQ(result.exitCode, 0) << testsupport::Describe(result);
      EXPECT_FALSE(result.stdoutText.empty());
      // Equality, not a search: the warning must stand there once, with nothing before or after
      // it. After a success it must not be in the log as well, which the next check covers.
      EXPECT_EQ(result.stderrText, c.warning + "\n");
      EXPECT_EQ(log.find("deprecated"), std::string::npos) << log;
      continue;
    }
    EXPECT_EQ(result.exitCode, 1) << testsupport::Describe(result);
    EXPECT_EQ(result.stdoutText, "");
    // Standard error holds exactly one JSON document, the error document, as Notation reads it.
    nlohmann::json document;
    // The parser rejects text before or after the document, so a warning line left on standard
    // error would make it throw. The assertion is fatal and ends the test, skipping the remaining
    // cases, because the checks that follow need the parsed document.
    ASSERT_NO_THROW(document = nlohmann::json::parse(result.stderrText)) << result.stderrText;
    EXPECT_EQ(document.size(), 2u) << result.stderrText;
    EXPECT_EQ(document.value("errorCode", ""), c.errorCode) << result.stderrText;
    EXPECT_TRUE(document.contains("errorMessage")) << result.stderrText;
    const bool logged = log.find(" WRN <") != std::string::npos &&
                        log.find(" Trevasko.CryptoProviders.Notation.Program - " + c.warning + "\n") != std::string::npos;
    // Compared with the expected value instead of required to be true, so the two cases that
    // cannot log also prove that the warning is absent.
    EXPECT_EQ(logged, c.logged) << log;
    if (c.outcome == Outcome::StartupFailure) {
      // A start-up failure comes before logging is set up, so there must be no file at all, not
      // merely one without the warning.
      EXPECT_FALSE(fs::exists(logFile));
    }
  }
}

}  // namespace
