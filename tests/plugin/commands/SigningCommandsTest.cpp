#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Activity.hpp"
#include "platform/Exception.hpp"
#include "platform/json/Json.hpp"
#include "platform/logging/Logger.hpp"
#include "plugin/Commands/DescribeKey/DescribeKeyCommand.hpp"
#include "plugin/Commands/GenerateSignature/GenerateSignatureCommand.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"
#include "tests/support/TempDir.hpp"

namespace {

namespace json = platform::json;
using namespace Trevasko::CryptoProviders::Notation::Commands;
using namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey;
using namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature;
using Trevasko::CryptoProviders::Notation::ErrorHandling::ErrorCodes;
using Trevasko::CryptoProviders::Notation::ErrorHandling::NotationException;
using platform::logging::ILogger;
using platform::logging::LogLevel;
using platform::logging::LogValue;

// Runs `body` with standard input reading `input` and standard output going to a file, and
// returns what was written. Both descriptors are restored before the caller checks anything.
struct StdioRun {
  std::string stdoutText;
  std::exception_ptr failure;
};

StdioRun RunWithStdio(const std::string& input, const std::function<void()>& body) {
  std::fflush(stdout);
  testsupport::TempDir dir("trevasko-stdio");
  const auto inPath = dir.Write("stdin", input);
  const auto outPath = dir / "stdout";
  int in = ::open(inPath.c_str(), O_RDONLY);
  int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int savedIn = ::dup(STDIN_FILENO);
  int savedOut = ::dup(STDOUT_FILENO);
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::close(in);
  ::close(out);
  StdioRun run;
  try {
    body();
  } catch (...) {
    run.failure = std::current_exception();
  }
  ::dup2(savedIn, STDIN_FILENO);
  ::dup2(savedOut, STDOUT_FILENO);
  ::close(savedIn);
  ::close(savedOut);
  run.stdoutText = dir.Read("stdout");
  return run;
}

struct LogEntry {
  LogLevel level;
  std::string messageTemplate;
  std::vector<std::string> args;  // text arguments as given
  std::string activity;           // the current activity when the line was written
};

class RecordingLogger final : public ILogger {
 public:
  bool IsEnabled(LogLevel level) const override { return level >= LogLevel::Trace; }
  void Log(LogLevel level, const std::exception_ptr&, std::string_view messageTemplate,
           const std::vector<LogValue>& args) override {
    LogEntry entry{level, std::string(messageTemplate), {}, platform::Activity::Current() ? platform::Activity::Current()->Name() : ""};
    for (const auto& a : args) entry.args.push_back(a.As<std::string>() ? *a.As<std::string>() : "<non-text>");
    entries.push_back(std::move(entry));
  }
  std::string AllText() const {
    std::string all;
    for (const auto& e : entries) {
      all += e.messageTemplate + "\n";
      for (const auto& a : e.args) all += a + "\n";
    }
    return all;
  }
  std::vector<LogEntry> entries;
};

class FakeKeyDescriber final : public IKeyDescriber {
 public:
  explicit FakeKeyDescriber(std::function<DescribeKeyCommandOutputDto(const DescribeKeyCommandInputDto&)> answer)
      : answer_(std::move(answer)) {}
  DescribeKeyCommandOutputDto Execute(const DescribeKeyCommandInputDto& input) override {
    inputs.push_back(input);
    return answer_(input);
  }
  std::vector<DescribeKeyCommandInputDto> inputs;

 private:
  std::function<DescribeKeyCommandOutputDto(const DescribeKeyCommandInputDto&)> answer_;
};

class FakeSignatureGenerator final : public ISignatureGenerator {
 public:
  explicit FakeSignatureGenerator(std::function<SigningResult(const GenerateSignatureCommandInputDto&)> answer)
      : answer_(std::move(answer)) {}
  SigningResult Execute(const GenerateSignatureCommandInputDto& input) override {
    inputs.push_back(input);
    return answer_(input);
  }
  std::vector<GenerateSignatureCommandInputDto> inputs;

 private:
  std::function<SigningResult(const GenerateSignatureCommandInputDto&)> answer_;
};

std::string FailureText(const std::exception_ptr& failure) {
  if (!failure) return "none";
  try {
    std::rethrow_exception(failure);
  } catch (const NotationException& e) {
    return "notation:" + std::to_string(static_cast<int>(e.ErrorCode())) + ":" + e.Message();
  } catch (const platform::ArgumentNullException& e) {
    return "null:" + e.Message();
  } catch (const platform::JsonException&) {
    return "json";
  } catch (const platform::Exception& e) {
    return std::string(e.TypeName()) + ":" + e.Message();
  }
}

TEST(DescribeKeyCommandTest, ConstructorTestsItsArgumentsInOrder) {
  auto describer = std::make_shared<FakeKeyDescriber>([](const auto& i) { return DescribeKeyCommandOutputDto(i.KeyId(), KeySpec::Rsa2048); });
  auto log = std::make_shared<RecordingLogger>();
  auto param = [](auto&& make) {
    try {
      make();
      return std::string("ok");
    } catch (const platform::ArgumentNullException& e) {
      return e.ParamName();
    }
  };
  EXPECT_EQ(param([&] { DescribeKeyCommand(nullptr, nullptr, nullptr); }), "frontendKeyDescriber");
  EXPECT_EQ(param([&] { DescribeKeyCommand(describer, nullptr, nullptr); }), "backendKeyDescriber");
  EXPECT_EQ(param([&] { DescribeKeyCommand(describer, describer, nullptr); }), "log");
  auto generator = std::make_shared<FakeSignatureGenerator>([](const auto&) { return SigningResult(std::vector<std::uint8_t>{}, std::vector<std::string>{}); });
  EXPECT_EQ(param([&] { GenerateSignatureCommand(nullptr, nullptr, nullptr); }), "frontendSignatureGenerator");
  EXPECT_EQ(param([&] { GenerateSignatureCommand(generator, nullptr, nullptr); }), "backendSignatureGenerator");
  EXPECT_EQ(param([&] { GenerateSignatureCommand(generator, generator, nullptr); }), "log");
}

TEST(DescribeKeyCommandTest, AnswersThroughTheDescriberOfTheMode) {
  testsupport::TempDir channel("trevasko-channel");
  const std::string channelPath = channel.Path().string();
  struct Case {
    std::string keyId;
    bool backend;
  };
  const std::vector<Case> cases = {{"project/policy", false}, {channelPath, true}, {"relative/dir", false}};
  for (const auto& c : cases) {
    auto frontend = std::make_shared<FakeKeyDescriber>([](const auto& i) { return DescribeKeyCommandOutputDto(i.KeyId(), KeySpec::Rsa3072); });
    auto backend = std::make_shared<FakeKeyDescriber>([](const auto& i) { return DescribeKeyCommandOutputDto(i.KeyId(), KeySpec::Ec384); });
    auto log = std::make_shared<RecordingLogger>();
    DescribeKeyCommand command(frontend, backend, log);
    std::string keyIdJson;
    json::AppendQuoted(keyIdJson, c.keyId);
    const std::string request = R"({"contractVersion":"1.0","keySpec":"EC-256","keyId":)" + keyIdJson + "}";
    StdioRun run = RunWithStdio(request, [&] { command.Execute(); });
    ASSERT_EQ(FailureText(run.failure), "none") << c.keyId;
    EXPECT_EQ(run.stdoutText, "{\n  \"keyId\": " + keyIdJson + ",\n  \"keySpec\": \"" + (c.backend ? "EC-384" : "RSA-3072") + "\"\n}");
    EXPECT_EQ(frontend->inputs.size(), c.backend ? 0u : 1u);
    EXPECT_EQ(backend->inputs.size(), c.backend ? 1u : 0u);
    const auto& chosen = c.backend ? backend->inputs : frontend->inputs;
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], DescribeKeyCommandInputDto("1.0", c.keyId, std::nullopt));

    ASSERT_EQ(log->entries.size(), 3u);
    EXPECT_EQ(log->entries[0].level, LogLevel::Trace);
    EXPECT_EQ(log->entries[0].messageTemplate, "Input JSON: {InputJson}");
    EXPECT_EQ(log->entries[1].level, LogLevel::Debug);
    EXPECT_EQ(log->entries[1].messageTemplate, "Using contract version '{ContractVersion}'");
    EXPECT_EQ(log->entries[1].args, std::vector<std::string>{"1.0"});
    EXPECT_EQ(log->entries[2].level, LogLevel::Debug);
    EXPECT_EQ(log->entries[2].messageTemplate, "Output JSON: {OutputJson}");
    EXPECT_EQ(log->entries[2].args, std::vector<std::string>{run.stdoutText});
    for (const auto& e : log->entries) EXPECT_EQ(e.activity, "Notation.DescribeKey");
  }
  EXPECT_EQ(platform::Activity::Current(), nullptr);  // stopped when the command ended
}

TEST(DescribeKeyCommandTest, FailuresLeaveStandardOutputEmpty) {
  struct Case {
    std::string request;
    std::string failure;
    bool describerCalled;
  };
  const std::vector<Case> cases = {
      {"null", "notation:0:Input JSON empty.", false},
      {R"({"contractVersion":"2.0","keyId":"p/s"})", "notation:1:Contract version '2.0' not supported.", false},
      {"", "json", false},
      {R"({"contractVersion":"1.0","keyId":"p/s"} x)", "json", false},
      {R"({"contractVersion":"1.0","keyId":7})", "json", false},
      {R"({"contractVersion":"1.0"})", "null:[NullGuard] KeyId is null. (Parameter 'KeyId')", false},
      {R"({"contractVersion":"1.0","keyId":"p/fail"})", "notation:0:describer refused", true},
  };
  for (const auto& c : cases) {
    auto frontend = std::make_shared<FakeKeyDescriber>([](const auto&) -> DescribeKeyCommandOutputDto {
      throw NotationException("describer refused", ErrorCodes::ValidationError);
    });
    auto backend = std::make_shared<FakeKeyDescriber>([](const auto& i) { return DescribeKeyCommandOutputDto(i.KeyId(), KeySpec::Ec384); });
    DescribeKeyCommand command(frontend, backend, std::make_shared<RecordingLogger>());
    StdioRun run = RunWithStdio(c.request, [&] { command.Execute(); });
    EXPECT_EQ(FailureText(run.failure), c.failure) << c.request;
    EXPECT_EQ(run.stdoutText, "") << c.request;
    EXPECT_EQ(frontend->inputs.size(), c.describerCalled ? 1u : 0u) << c.request;
    EXPECT_TRUE(backend->inputs.empty());
  }
  EXPECT_EQ(platform::Activity::Current(), nullptr);
}

std::shared_ptr<FakeSignatureGenerator> Signer(std::string signature) {
  return std::make_shared<FakeSignatureGenerator>([signature](const GenerateSignatureCommandInputDto&) {
    return SigningResult(std::vector<std::uint8_t>(signature.begin(), signature.end()),
                         std::vector<std::string>{"TEVBRg==", "Uk9PVA=="});
  });
}

TEST(GenerateSignatureCommandTest, ReportsTheAlgorithmOfKeySpecAndHash) {
  struct Case {
    std::string members;  // keySpec and hashAlgorithm members of the request
    std::string algorithm;
  };
  const std::vector<Case> cases = {
      {"", "RSASSA-PSS-SHA-256"},
      {R"("keySpec":"EC-384","hashAlgorithm":"SHA-512",)", "ECDSA-SHA-512"},
      {R"("keySpec":"RSA-4096","hashAlgorithm":"SHA-256",)", "RSASSA-PSS-SHA-256"},
      {R"("keySpec":"RSA-2048","hashAlgorithm":"SHA-384",)", "RSASSA-PSS-SHA-384"},
      {R"("keySpec":5,"hashAlgorithm":"0",)", "ECDSA-SHA-256"},
  };
  for (const auto& c : cases) {
    auto frontend = Signer("sig");
    auto backend = Signer("other");
    auto log = std::make_shared<RecordingLogger>();
    GenerateSignatureCommand command(frontend, backend, log);
    const std::string request = R"({"contractVersion":"1.0","keyId":"p/s",)" + c.members + R"("payload":"YWJj"})";
    StdioRun run = RunWithStdio(request, [&] { command.Execute(); });
    ASSERT_EQ(FailureText(run.failure), "none") << request;
    EXPECT_EQ(run.stdoutText, "{\n  \"keyId\": \"p/s\",\n  \"signature\": \"c2ln\",\n  \"signingAlgorithm\": \"" + c.algorithm +
                                  "\",\n  \"certificateChain\": [\n    \"TEVBRg==\",\n    \"Uk9PVA==\"\n  ]\n}")
        << request;
    ASSERT_EQ(frontend->inputs.size(), 1u);
    EXPECT_TRUE(backend->inputs.empty());
    EXPECT_EQ(frontend->inputs[0].Payload(), "YWJj");
    ASSERT_EQ(log->entries.size(), 3u);
    EXPECT_EQ(log->entries[2].messageTemplate, "Output JSON: {OutputJson}");
    EXPECT_EQ(log->entries[2].args, std::vector<std::string>{run.stdoutText});
    for (const auto& e : log->entries) EXPECT_EQ(e.activity, "Notation.GenerateSignatureCommand");
  }
}

TEST(GenerateSignatureCommandTest, EchoesTheKeyIdByteForByte) {
  testsupport::TempDir channel("trevasko-channel");
  const std::vector<std::pair<std::string, bool>> keyIds = {
      {channel.Path().string(), true},
      {channel.Path().string() + "/", true},
      {"pr\xC3\xB8ject/<p>o'l\"i&c\\y \xF0\x9F\x98\x80", false},
      {" p / s ", false},
  };
  for (const auto& [keyId, backendMode] : keyIds) {
    auto frontend = Signer("front");
    auto backend = Signer("back");
    GenerateSignatureCommand command(frontend, backend, std::make_shared<RecordingLogger>());
    std::string quoted;
    json::AppendQuoted(quoted, keyId);
    StdioRun run = RunWithStdio(R"({"contractVersion":"1.0","payload":"","keyId":)" + quoted + "}", [&] { command.Execute(); });
    ASSERT_EQ(FailureText(run.failure), "none") << keyId;
    const json::Value response = json::Parse(run.stdoutText);
    EXPECT_EQ(response.Find("keyId")->Text(), keyId);
    EXPECT_EQ(response.Find("signature")->Text(), backendMode ? "YmFjaw==" : "ZnJvbnQ=");
    EXPECT_EQ(backend->inputs.size(), backendMode ? 1u : 0u);
    EXPECT_EQ(frontend->inputs.size(), backendMode ? 0u : 1u);
  }
}

TEST(GenerateSignatureCommandTest, FailuresLeaveStandardOutputEmpty) {
  struct Case {
    std::string request;
    std::string failure;
    bool signed_;  // the generator was called
  };
  const std::vector<Case> cases = {
      // the key spec is mapped only after the signature was made
      {R"({"contractVersion":"1.0","keyId":"p/s","keySpec":9,"hashAlgorithm":"SHA-256","payload":"YWJj"})",
       "notation:0:Notation doesn't support key spec '9'.", true},
      {R"({"contractVersion":"1.0","keyId":"p/s","hashAlgorithm":7,"payload":"YWJj"})",
       "notation:0:Notation doesn't support hash algorithm '7'.", true},
      {R"({"contractVersion":"1.0","keyId":"p/s","payload":"fail"})", "notation:3:generator failed", true},
      {R"({"contractVersion":"1.0","keyId":"p/s"})", "null:[NullGuard] Payload is null. (Parameter 'Payload')", false},
      {R"({"contractVersion":"1.0","payload":"YWJj"})", "null:[NullGuard] KeyId is null. (Parameter 'KeyId')", false},
      {R"({"contractVersion":"1.0","keyId":"p/s","keySpec":null,"payload":"YWJj"})", "json", false},
      {R"({"contractVersion":"1.0","keyId":"p/s","keySpec":"rsa-2048","payload":"YWJj"})", "json", false},
      {R"({"contractVersion":"1.0 ","keyId":"p/s","payload":"YWJj"})", "notation:1:Contract version '1.0 ' not supported.", false},
      {"null", "notation:0:Input JSON empty.", false},
  };
  for (const auto& c : cases) {
    auto frontend = std::make_shared<FakeSignatureGenerator>([](const GenerateSignatureCommandInputDto& input) {
      if (input.Payload() == "fail") throw NotationException("generator failed", ErrorCodes::Timeout);
      return SigningResult(std::vector<std::uint8_t>{1, 2}, std::vector<std::string>{});
    });
    auto backend = Signer("never");
    GenerateSignatureCommand command(frontend, backend, std::make_shared<RecordingLogger>());
    StdioRun run = RunWithStdio(c.request, [&] { command.Execute(); });
    EXPECT_EQ(FailureText(run.failure), c.failure) << c.request;
    EXPECT_EQ(run.stdoutText, "") << c.request;
    EXPECT_EQ(frontend->inputs.size(), c.signed_ ? 1u : 0u) << c.request;
    EXPECT_TRUE(backend->inputs.empty());
  }
  EXPECT_EQ(platform::Activity::Current(), nullptr);
}

TEST(SigningCommandsTest, TheTraceLineNeverShowsTheApiToken) {
  const std::string secret = "s3cr3t-T0KEN";
  const std::vector<std::string> configs = {
      R"({"ApiToken":"s3cr3t-T0KEN"})",
      R"({"apitoken":"s3cr3t-T0KEN","ApiUrl":"https://x.example/"})",
      R"({"APITOKEN":"s3cr3t-T0KEN","ApiToken":"s3cr3t-T0KEN"})",          // two keys differing in case
      R"({"ApiToken":"first","ApiToken":"s3cr3t-T0KEN"})",                 // duplicate keys
      R"({"Api\u0054oken":"s3cr3t-T0KEN"})",                               // escape in the key name
      R"({"ApiToken":"s3cr3t-\u0054\u0030KEN"})",                          // escapes in the value
  };
  for (const auto& config : configs) {
    for (int command = 0; command < 2; ++command) {
      for (const std::string& tail : {std::string(""), std::string(",\"pluginConfig\":") + config}) {
        const std::string request = R"({"contractVersion":"1.0","keyId":"p/s","payload":"YWJj","pluginConfig":)" + config + tail + "}";
        auto log = std::make_shared<RecordingLogger>();
        StdioRun run;
        if (command == 0) {
          auto d = std::make_shared<FakeKeyDescriber>([](const auto& i) { return DescribeKeyCommandOutputDto(i.KeyId(), KeySpec::Rsa2048); });
          DescribeKeyCommand c(d, d, log);
          run = RunWithStdio(request, [&] { c.Execute(); });
        } else {
          auto g = Signer("sig");
          GenerateSignatureCommand c(g, g, log);
          run = RunWithStdio(request, [&] { c.Execute(); });
        }
        ASSERT_EQ(FailureText(run.failure), "none") << request;
        ASSERT_FALSE(log->entries.empty());
        EXPECT_EQ(log->entries[0].messageTemplate, "Input JSON: {InputJson}");
        EXPECT_EQ(log->AllText().find("s3cr3t"), std::string::npos) << request;
        EXPECT_EQ(log->AllText().find("first"), std::string::npos) << request;
        EXPECT_NE(log->entries[0].args[0].find("<RedactedApiToken>"), std::string::npos) << request;
        // Everything else of the request is still shown.
        EXPECT_NE(log->entries[0].args[0].find("\"keyId\":\"p/s\""), std::string::npos) << request;
      }
    }
  }
}

}  // namespace
