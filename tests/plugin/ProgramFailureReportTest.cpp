/*
 * These tests check what the program reports for each kind of failure: the JSON error document on
 * standard error and the log lines that go with it. For each case a new Program is built with a
 * recording logger and a backend that must not be used, and HandleFailure runs while CaptureStderr
 * redirects the descriptor into a pipe. The captured text is then compared with a document built
 * by Document, and the recorded lines with the expected list.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "base/clients/Backend/ICryptoProviderBackendClient.hpp"
#include "base/clients/ClientExceptions.hpp"
#include "base/configuration/CryptoProviderOptions.hpp"
#include "platform/Exception.hpp"
#include "plugin/Commands/CommandProvider.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"
#include "plugin/Program.hpp"
#include "service_api/ProblemDetails.hpp"

namespace {

using namespace Trevasko::CryptoProviders;
using namespace Trevasko::CryptoProviders::BaseLibrary::Clients;
using Notation::ErrorHandling::ErrorCodes;
using Notation::ErrorHandling::NotationException;

class RecordingLogger : public platform::logging::ILogger {
 public:
  // Enabled for each level, so a line logged at an unexpected level is recorded and shows up as a
  // mismatch.
  bool IsEnabled(platform::logging::LogLevel) const override { return true; }
  void Log(platform::logging::LogLevel level, const std::exception_ptr& failure, std::string_view messageTemplate,
           const std::vector<platform::logging::LogValue>& args) override {
    // A recorded line is the level number, then "+" if an exception was attached or a blank if
    // not, then the rendered message. "5+No command specified." is thus a level 5 entry with its
    // exception.
    lines.push_back(std::to_string(static_cast<int>(level)) + (failure ? "+" : " ") +
                    platform::logging::RenderTemplate(messageTemplate, args));
  }
  std::vector<std::string> lines;
};

// Fills the place of the backend client that CommandProvider takes. Reporting a failure signs
// nothing, so a call throws instead of returning a made-up signature.
class NoBackend : public Backend::ICryptoProviderBackendClient {
  Backend::BackendSignature SignHash(const Backend::SignServiceConnectionInfo&, const platform::Guid&,
                                     const std::vector<std::uint8_t>&, Backend::SignServiceSignatureAlgorithm,
                                     std::optional<Backend::SignServiceHashAlgorithm>) override {
    throw platform::NotSupportedException("unused");
  }
};

// The handler's error document, captured from standard error.
std::string CaptureStderr(const std::function<void()>& action) {
  int pipeFds[2];
  EXPECT_EQ(::pipe(pipeFds), 0);
  // Keeps a second descriptor for the real standard error, from which it is restored after the
  // action.
  int saved = ::dup(STDERR_FILENO);
  ::dup2(pipeFds[1], STDERR_FILENO);
  ::close(pipeFds[1]);
  // Nothing reads the pipe until the action has returned, so its output must fit into the pipe's
  // buffer or the write would block. The action must also return normally, because the restoring
  // calls come after it.
  action();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  // Both write ends are closed by now: one explicitly, the other when standard error was restored
  // over it. Without that, the read loop would wait for more data and never see the end.
  std::string text;
  char buffer[4096];
  // Signed, because read returns -1 on an error, which ends the loop just as 0 does at the end of
  // the data.
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  return text;
}

// The message is inserted as it is, so callers must pass it already escaped for JSON. The layout
// is exact: two blanks of indentation and no line break at the end.
std::string Document(const std::string& code, const std::string& message) {
  return "{\n  \"errorCode\": \"" + code + "\",\n  \"errorMessage\": \"" + message + "\"\n}";
}

TEST(ProgramFailureReportTest, EachKindLogsAtCriticalAndWritesItsDocument) {
  auto problem = std::make_shared<Trevasko::Application::Clients::ApiClient::ProblemDetails>();
  problem->Title = "Forbidden";
  platform::TimeoutRejectedException total429("timed out", 600);
  total429.Data().Set("LastHttpStatusCode", 429);
  platform::TimeoutRejectedException total503("timed out", 600);
  total503.Data().Set("LastHttpStatusCode", 503);
  platform::TimeoutRejectedException totalNone("timed out", 600);

  struct Case {
    std::exception_ptr failure;
    std::string document;
    // Compared as a whole, so the number and order of the log lines count as well as their text.
    std::vector<std::string> lines;
  };
  // The document and the log differ on purpose in these expectations. Quotes and angle brackets
  // are escaped in the document but plain in the log. A last status of 429 changes the document to
  // THROTTLED, while its log line still speaks of the total timeout; 503 gives TIMEOUT. A client
  // failure without a response logs two lines, and its own message appears only in the document.
  // For the null argument, the log has just a general sentence.
  const std::vector<Case> cases = {
      {std::make_exception_ptr(NotationException("No command specified.", ErrorCodes::ValidationError)),
       Document("VALIDATION_ERROR", "No command specified."), {"5+No command specified."}},
      {std::make_exception_ptr(NotationException("It's <odd>", ErrorCodes::UnsupportedContractVersion)),
       Document("UNSUPPORTED_CONTRACT_VERSION", "It\\u0027s \\u003Codd\\u003E"), {"5+It's <odd>"}},
      {std::make_exception_ptr(platform::FormatException("bad {Base64}")), Document("VALIDATION_ERROR", "bad {Base64}"),
       {"5+bad {Base64}"}},
      {std::make_exception_ptr(CryptoProviderClientConfigurationException("no token")),
       Document("VALIDATION_ERROR", "Configuration exception: no token"), {"5+Configuration exception: no token"}},
      {std::make_exception_ptr(CryptoProviderClientProblemDetailsException("Forbidden", 403, {}, problem, R"({"title":"Forbidden"})")),
       Document("ACCESS_DENIED", "Trevasko API call failed with status code 403."),
       {R"(5+Trevasko API call failed (status code: 403), ProblemDetails: {"title":"Forbidden"}).)"}},
      {std::make_exception_ptr(CryptoProviderClientResponseException("Boom", 500, {})),
       Document("ERROR", "Trevasko API call failed with status code 500."), {"5+Trevasko API call failed (status code: 500)."}},
      {std::make_exception_ptr(CryptoProviderClientException("connection refused")), Document("ERROR", "connection refused"),
       {"5+Trevasko API call failed (status code: null).", "5+Trevasko API call failed."}},
      {std::make_exception_ptr(total429), Document("THROTTLED", "Trevasko API call has been throttled with status code 429."),
       {"5+Trevasko API call failed because the total timeout has been reached (last HTTP status code: 429)."}},
      {std::make_exception_ptr(total503),
       Document("TIMEOUT", "Trevasko API call failed because the total timeout has been reached (last HTTP status code: 503)."),
       {"5+Trevasko API call failed because the total timeout has been reached (last HTTP status code: 503)."}},
      {std::make_exception_ptr(totalNone),
       Document("TIMEOUT",
                "Trevasko API call failed because the total timeout has been reached (last HTTP status code: \\u003Cnone yet\\u003E)."),
       {"5+Trevasko API call failed because the total timeout has been reached (last HTTP status code: <none yet>)."}},
      {std::make_exception_ptr(platform::ArgumentNullException("KeyId")),
       Document("ERROR", "[NullGuard] KeyId is null. (Parameter \\u0027KeyId\\u0027)"), {"5+An unexpected error occurred."}},
  };
  for (const auto& c : cases) {
    // A new logger for each case keeps the lines of earlier cases out of the comparison.
    auto log = std::make_shared<RecordingLogger>();
    auto provider = std::make_shared<Notation::Commands::CommandProvider>(
        std::make_shared<BaseLibrary::Configuration::CryptoProviderOptions>(),
        std::make_shared<Notation::Commands::FrontendApiClientFactory>(), std::make_shared<NoBackend>(),
        std::make_shared<platform::logging::NullLoggerFactory>());
    Notation::Program program(provider, log);
    // The action has to run before the next check, since it is what fills the logger's lines.
    EXPECT_EQ(CaptureStderr([&] { program.HandleFailure(c.failure); }), c.document);
    EXPECT_EQ(log->lines, c.lines) << c.document;
  }
}

}  // namespace
