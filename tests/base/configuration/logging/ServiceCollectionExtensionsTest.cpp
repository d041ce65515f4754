/*
 * Runs the logging set-up against real files and real standard streams and checks what arrives
 * there. Most tests build options, hand them to a LoggingSetUp that registers the logging and
 * resolves the factory, log through a logger of that factory and read back the log file or the
 * captured stream. A capture has to stand before the set-up whose output it collects. The last
 * tests call the extension functions directly, for the registration, null arguments, the level
 * mapping and the joining of paths.
 */
#include "base/configuration/Logging/ServiceCollectionExtensions.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex.h>

#include "platform/Activity.hpp"
#include "platform/logging/SharedRollingFileSink.hpp"
#include "tests/platform/logging/LogTestSupport.hpp"

namespace {

namespace fs = std::filesystem;
using logging_test::ReadFile;
using logging_test::TempDir;
using platform::logging::ILoggerFactory;
using platform::logging::LogEventLevel;
using platform::logging::LogLevel;
using Trevasko::CryptoProviders::BaseLibrary::Configuration::CryptoProviderOptions;
using Trevasko::CryptoProviders::BaseLibrary::Configuration::LogConsoleOutputStream;
using Trevasko::CryptoProviders::BaseLibrary::Logging::ServiceCollectionExtensions;

constexpr const char* kLogFileName = "Trevasko.CryptoProviders.Notation.txt";
constexpr const char* kProgram = "Trevasko.CryptoProviders.Notation.Program";

// With the default console level of None a test that names just a file level gets file output
// alone.
std::shared_ptr<CryptoProviderOptions> Options(const std::string& directory, LogLevel fileLevel,
                                               LogLevel consoleLevel = LogLevel::None,
                                               LogConsoleOutputStream stream = LogConsoleOutputStream::StdErr) {
  auto options = std::make_shared<CryptoProviderOptions>();
  options->SetLogFileDirectory(directory);
  options->SetLogFileLevel(fileLevel);
  options->SetLogConsoleLevel(consoleLevel);
  options->SetLogConsoleOutputStream(stream);
  return options;
}

// Holds the provider for as long as the factory is used. Members go in reverse order, so the
// factory reference is released before the provider, whose end closes the sinks.
struct LoggingSetUp {
  explicit LoggingSetUp(const std::shared_ptr<CryptoProviderOptions>& options) {
    platform::ServiceCollection services;
    ServiceCollectionExtensions::AddCryptoProviderLogging(services, kLogFileName, options);
    provider = services.BuildServiceProvider();
    factory = provider->GetRequiredService<ILoggerFactory>();
  }
  std::unique_ptr<platform::ServiceProvider> provider;
  std::shared_ptr<ILoggerFactory> factory;
};

// Sends a standard stream to a file for the life of the object.
class StreamCapture {
 public:
  // saved_ is duplicated in the initialiser list, before the body puts the file in the stream's
  // place; the other way round it would save the file. O_TRUNC lets several captures in turn use
  // one file name, each starting empty.
  StreamCapture(int fd, const fs::path& file) : fd_(fd), file_(file), saved_(::dup(fd)) {
    const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(target, fd);
    ::close(target);
  }
  ~StreamCapture() { Restore(); }
  // The stream is put back before the file is read, so a failing assertion after this call prints
  // to the real stream.
  std::string Take() {
    Restore();
    return ReadFile(file_);
  }

 private:
  void Restore() {
    // Makes a second call do nothing: after Take the destructor finds -1 and leaves the descriptor
    // alone.
    if (saved_ < 0) return;
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }
  int fd_;
  fs::path file_;
  int saved_;
};

// Splits at line feeds without adding an empty line for the last one: "a\nb\n" and "a\nb" both
// give two lines, "a\n\n" gives "a" and an empty line, and an empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Without a further line feed end is npos, and npos minus start is still no less than what is
    // left, so substr takes the rest.
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Whole-text match with a POSIX extended expression.
bool Matches(const std::string& text, const std::string& pattern) {
  regex_t re;
  // Without REG_NEWLINE the anchors hold only at the ends of the whole text, so a line feed at the
  // end of the text has to be part of the pattern. A pattern that does not compile counts as no
  // match.
  if (::regcomp(&re, ("^" + pattern + "$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
  const bool matched = ::regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
  ::regfree(&re);
  return matched;
}

// Puts a backslash before each character that is special in an extended expression, so literal
// text can be joined to a pattern: "(status code: 401)." becomes "\(status code: 401\)\.".
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Covers the date and the time down to the milliseconds after the comma, and ends with the opening
// bracket, so whatever is appended has to begin with the process id.
const std::string kHead = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3} \\[";

TEST(LoggingSetUpTest, WritesTheLineLayoutToTheFile) {
  TempDir tmp;
  const std::string pid = std::to_string(::getpid());
  {
    // The directory "logs" does not exist yet; the set-up has to create it.
    LoggingSetUp setUp(Options(tmp / "logs", LogLevel::Trace));
    auto log = setUp.factory->CreateLogger(kProgram);
    log->LogInformation("no activity");
    // Started after the first line on purpose: that line must show an empty trace id, "<>", and
    // the later ones the id of this activity.
    platform::Activity activity("Notation");
    log->LogInformation("Executing command '{CommandType}'", "GetPluginMetadataCommand");

    platform::InvalidOperationException failure("The call failed.",
                                                std::make_exception_ptr(platform::IOException("disk gone")));
    failure.Data().Set("HttpStatusCode", 401);
    failure.Data().Set("HttpResponse", "Unauthorized \"token\"");
    failure.Data().Set("LastHttpStatusCode", std::nullopt);
    log->LogCritical(std::make_exception_ptr(failure), "Trevasko API call failed (status code: {StatusCode}).", 401);
    log->LogError(std::make_exception_ptr(platform::Exception("no data")), "plain failure");
    log->LogWarning("multi\nline");

    // Read while the set-up is still alive, so the lines have to reach the file without waiting
    // for disposal.
    const std::string text = ReadFile(tmp.Path() / "logs" / kLogFileName);
    const auto lines = Lines(text);
    // Five calls give ten lines: one for each information call, four for the critical one
    // (message, exception, inner exception, data entries), two for the error and two for the
    // warning with a line feed in its message.
    ASSERT_EQ(lines.size(), 10u) << text;
    const std::string trace = activity.TraceId();
    const std::string thread = ":1\\] ";
    auto head = [&](const char* level, const std::string& traceId) {
      return kHead + pid + thread + level + " <" + traceId + "> " + Escaped(kProgram) +
             " - ";
    };
    EXPECT_TRUE(Matches(lines[0], head("INF", "") + "no activity")) << lines[0];
    EXPECT_TRUE(Matches(lines[1], head("INF", trace) + "Executing command 'GetPluginMetadataCommand'"))
        << lines[1];
    EXPECT_TRUE(Matches(lines[2], head("FTL", trace) + Escaped("Trevasko API call failed (status code: 401).")))
        << lines[2];
    EXPECT_EQ(lines[3], "platform::InvalidOperationException: The call failed.");
    EXPECT_EQ(lines[4], " ---> platform::IOException: disk gone");
    EXPECT_EQ(lines[5],
              R"([("HttpStatusCode": 401), ("HttpResponse": "Unauthorized \u0022token\u0022"), ("LastHttpStatusCode": null)])");
    EXPECT_TRUE(Matches(lines[6], head("ERR", trace) + "plain failure")) << lines[6];
    // This exception has no data, so no entries line follows and the next line is already the
    // warning's.
    EXPECT_EQ(lines[7], "platform::Exception: no data");
    EXPECT_TRUE(Matches(lines[8], head("WRN", trace) + "multi")) << lines[8];
    EXPECT_EQ(lines[9], "line");
    // Lines gives the same result with or without a final line feed, so the feed is checked on the
    // text itself.
    EXPECT_EQ(text.back(), '\n');
  }
}

TEST(LoggingSetUpTest, LevelLettersAndTheAbstractionsMinimum) {
  TempDir tmp;
  struct Case {
    LogLevel console;
    LogLevel file;
    std::vector<std::string> expectedLetters;  // what the file receives of Trace..Critical
  };
  const std::vector<Case> cases = {
      {LogLevel::None, LogLevel::Trace, {"VRB", "DBG", "INF", "WRN", "ERR", "FTL"}},
      {LogLevel::None, LogLevel::Information, {"INF", "WRN", "ERR", "FTL"}},
      {LogLevel::None, LogLevel::Critical, {"FTL"}},
      {LogLevel::Debug, LogLevel::Warning, {"WRN", "ERR", "FTL"}},
  };
  int index = 0;
  for (const auto& c : cases) {
    // Each case writes to its own directory, so the letters read back come from this case alone.
    const std::string dir = tmp / std::to_string(index++);
    StreamCapture capture(STDERR_FILENO, tmp / "stderr.txt");
    LoggingSetUp setUp(Options(dir, c.file, c.console));
    auto log = setUp.factory->CreateLogger("Trevasko.Some.Class");
    // The logger is enabled from the lower of the two levels, with None counting as the highest.
    // Console Debug and file Warning give Debug: a Debug line is enabled for the console although
    // the file does not take it.
    const LogLevel minimum = std::min(c.console, c.file);
    for (int level = 0; level <= 6; ++level)
      EXPECT_EQ(log->IsEnabled(static_cast<LogLevel>(level)), level >= static_cast<int>(minimum) && level < 6);
    // Values 0 to 5 are Trace to Critical, so six lines are offered and each sink picks its own.
    for (int level = 0; level <= 5; ++level) log->Log(static_cast<LogLevel>(level), nullptr, "line", {});

    std::vector<std::string> letters;
    // The level letters are the three characters after the first "] ", which closes the process
    // and thread part.
    for (const auto& line : Lines(ReadFile(fs::path(dir) / kLogFileName))) letters.push_back(line.substr(line.find("] ") + 2, 3));
    EXPECT_EQ(letters, c.expectedLetters);
    const std::string console = capture.Take();
    // The one case with a console has it at Debug, which takes five of the six lines, Debug to
    // Critical.
    EXPECT_EQ(Lines(console).size(), c.console == LogLevel::None ? 0u : 5u) << console;
  }
}

TEST(LoggingSetUpTest, FrameworkLinesAreKeptOutOfSinksAboveDebug) {
  struct Case {
    LogLevel fileLevel;
    std::string category;
    LogLevel level;
    bool written;
  };
  // For a file level above Debug, Information lines of the framework categories are held back and
  // Warning and higher pass. The prefix is matched from the start and with its case, so
  // "Platform.resilience.Retry" and "app.platform.system" are ordinary categories. With the file
  // at Debug or Trace the framework lines are written too.
  const std::vector<Case> cases = {
      {LogLevel::Information, "platform.extensions.http.LogicalHandler", LogLevel::Information, false},
      {LogLevel::Information, "platform.system.net.http", LogLevel::Information, false},
      {LogLevel::Information, "platform.resilience.Retry", LogLevel::Information, false},
      {LogLevel::Information, "platform.resilience.Retry", LogLevel::Warning, true},
      {LogLevel::Information, "platform.resilience.Retry", LogLevel::Error, true},
      {LogLevel::Information, "Platform.resilience.Retry", LogLevel::Information, true},
      {LogLevel::Information, "app.platform.system", LogLevel::Information, true},
      {LogLevel::Information, kProgram, LogLevel::Information, true},
      {LogLevel::Warning, "platform.system.net.http", LogLevel::Warning, true},
      {LogLevel::Debug, "platform.extensions.http.LogicalHandler", LogLevel::Information, true},
      {LogLevel::Debug, "platform.system.net.http", LogLevel::Debug, true},
      {LogLevel::Trace, "platform.resilience.Retry", LogLevel::Trace, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.category + " at " + std::to_string(static_cast<int>(c.level)) + " for file level " +
                 std::to_string(static_cast<int>(c.fileLevel)));
    TempDir tmp;
    LoggingSetUp setUp(Options(tmp.Path().string(), c.fileLevel));
    setUp.factory->CreateLogger(c.category)->Log(c.level, nullptr, "framework line", {});
    // The marker shows that the sink works in this case, so a missing framework line is due to the
    // filter and not to an unwritten file.
    setUp.factory->CreateLogger(kProgram)->LogCritical(nullptr, "marker");
    const std::string text = ReadFile(tmp.Path() / kLogFileName);
    EXPECT_EQ(text.find("framework line") != std::string::npos, c.written) << text;
    EXPECT_NE(text.find("marker"), std::string::npos);
  }
}

TEST(LoggingSetUpTest, BothLevelsNoneWriteNothingAnywhere) {
  TempDir tmp;
  StreamCapture out(STDOUT_FILENO, tmp / "stdout.txt");
  StreamCapture err(STDERR_FILENO, tmp / "stderr.txt");
  {
    LoggingSetUp setUp(Options(tmp / "logs", LogLevel::None, LogLevel::None));
    auto log = setUp.factory->CreateLogger(kProgram);
    EXPECT_FALSE(log->IsEnabled(LogLevel::Critical));
    log->LogCritical(nullptr, "nothing");
    // None is a level for switching off, not for lines: logging at it must write nothing either.
    log->Log(LogLevel::None, nullptr, "nothing either", {});
  }
  // Taken after the set-up is gone, so output written during disposal would show up as well.
  EXPECT_EQ(out.Take(), "");
  EXPECT_EQ(err.Take(), "");
  // With the file sink off not even its directory may be created.
  EXPECT_FALSE(fs::exists(tmp.Path() / "logs"));
}

TEST(LoggingSetUpTest, ConsoleLinesGoToTheChosenStream) {
  struct Case {
    LogConsoleOutputStream stream;
    int fd;
  };
  for (const Case c : {Case{LogConsoleOutputStream::StdOut, STDOUT_FILENO}, Case{LogConsoleOutputStream::StdErr, STDERR_FILENO}}) {
    TempDir tmp;
    // Both streams are captured in each case, since the one that was not chosen has to stay empty.
    StreamCapture out(STDOUT_FILENO, tmp / "stdout.txt");
    StreamCapture err(STDERR_FILENO, tmp / "stderr.txt");
    {
      // The file takes Information and the console only Warning, so the first line below goes to
      // the file alone and the second to both.
      LoggingSetUp setUp(Options(tmp / "logs", LogLevel::Information, LogLevel::Warning, c.stream));
      auto log = setUp.factory->CreateLogger(kProgram);
      log->LogInformation("file only");
      log->LogWarning("both {Where}", "sinks");
    }
    const std::string stdoutText = out.Take();
    const std::string stderrText = err.Take();
    const std::string& console = c.fd == STDOUT_FILENO ? stdoutText : stderrText;
    const std::string& other = c.fd == STDOUT_FILENO ? stderrText : stdoutText;
    EXPECT_EQ(other, "");
    ASSERT_EQ(Lines(console).size(), 1u) << console;
    EXPECT_TRUE(Matches(console, kHead + "[0-9]+:1\\] WRN <> " + Escaped(kProgram) + " - both sinks\n"))
        << console;
    EXPECT_EQ(console.find('\x1b'), std::string::npos) << "no colour";
    const auto fileLines = Lines(ReadFile(tmp.Path() / "logs" / kLogFileName));
    ASSERT_EQ(fileLines.size(), 2u);
    // Compares both sinks from the "] " on, which leaves out the timestamp and ids. Lines has
    // already removed the line feed from the file's line, so the length here drops the last
    // character of the console text.
    EXPECT_EQ(fileLines[1].substr(fileLines[1].find("] ")), console.substr(console.find("] "), console.size() - console.find("] ") - 1));
  }
}

TEST(LoggingSetUpTest, AnUncreatableDirectoryCostsOnlyTheFileLines) {
  TempDir tmp;
  { std::ofstream(tmp.Path() / "regular") << "x"; }
  StreamCapture err(STDERR_FILENO, tmp / "stderr.txt");
  {
    // "regular" is a file, so no directory can be made below it. The file sink gets nowhere, but
    // logging must not throw and the console lines must still arrive.
    LoggingSetUp setUp(Options(tmp / "regular/logs", LogLevel::Trace, LogLevel::Information));
    auto log = setUp.factory->CreateLogger(kProgram);
    EXPECT_NO_THROW(log->LogInformation("first"));
    EXPECT_NO_THROW(log->LogCritical(nullptr, "second"));
  }
  const auto lines = Lines(err.Take());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(" - first"));
  EXPECT_TRUE(lines[1].ends_with(" - second"));
}

TEST(LoggingSetUpTest, TwoSetUpsShareTheFileAndDisposalClosesTheSinks) {
  TempDir tmp;
  auto options = Options(tmp.Path().string(), LogLevel::Information);
  std::shared_ptr<platform::logging::ILogger> kept;
  {
    LoggingSetUp startUp(options);
    // The logger is kept beyond its set-up, to log once more after the sinks are closed.
    kept = startUp.factory->CreateLogger(kProgram);
    kept->LogInformation("start-up");
    {
      LoggingSetUp request(options);
      request.factory->CreateLogger("Trevasko.CryptoProviders.BaseLibrary.Clients.Frontend.Client")->LogInformation("request");
    }
    // The inner set-up has been disposed of by now. Its end must not close the file for the outer
    // one, which still writes to it.
    kept->LogInformation("after the request");
  }
  kept->LogInformation("after disposal");  // dropped, without harm
  const auto lines = Lines(ReadFile(tmp.Path() / kLogFileName));
  // Three lines and not four: the one logged after disposal never reached the file.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with(" - start-up"));
  EXPECT_TRUE(lines[1].ends_with("Frontend.Client - request"));
  EXPECT_TRUE(lines[2].ends_with(" - after the request"));
}

TEST(LoggingSetUpTest, ReplacesEarlierLoggerFactories) {
  TempDir tmp;
  platform::ServiceCollection services;
  // Registered first, so the set-up has an earlier factory to displace.
  services.AddSingleton<ILoggerFactory>([](platform::ServiceProvider&) -> std::shared_ptr<ILoggerFactory> {
    return std::make_shared<platform::logging::NullLoggerFactory>();
  });
  ServiceCollectionExtensions::AddCryptoProviderLogging(services, kLogFileName, Options(tmp.Path().string(), LogLevel::Information));
  int registrations = 0;
  // Each matching registration adds one, so a set-up that only appended its own would give 2.
  for (const auto& r : services.Registrations()) registrations += r.type == typeid(ILoggerFactory);
  EXPECT_EQ(registrations, 1);
  auto provider = services.BuildServiceProvider();
  auto factory = provider->GetRequiredService<ILoggerFactory>();
  // Resolving twice gives the same object: the factory is registered as a singleton.
  EXPECT_EQ(factory, provider->GetRequiredService<ILoggerFactory>());
  EXPECT_NE(dynamic_cast<platform::logging::StructuredLoggerFactory*>(factory.get()), nullptr);
}

TEST(LoggingSetUpTest, RefusesAbsentOptionsAndSinkStep) {
  platform::ServiceCollection services;
  try {
    ServiceCollectionExtensions::AddCryptoProviderLogging(services, kLogFileName, nullptr);
    // Reached only when nothing was thrown; an exception of another type leaves the test and fails
    // it too.
    FAIL();
  } catch (const platform::ArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "options");
  }
  platform::logging::LoggerConfiguration builder;
  try {
    ServiceCollectionExtensions::ConfigureLogger(builder, LogLevel::Information, nullptr);
    FAIL();
  } catch (const platform::ArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "loggerSinkConfiguration");
  }
}

TEST(LoggingSetUpTest, MapsLevels) {
  const std::vector<std::pair<LogLevel, LogEventLevel>> cases = {
      {LogLevel::Trace, LogEventLevel::Verbose},  {LogLevel::Debug, LogEventLevel::Debug},
      {LogLevel::Information, LogEventLevel::Information}, {LogLevel::Warning, LogEventLevel::Warning},
      {LogLevel::Error, LogEventLevel::Error},     {LogLevel::Critical, LogEventLevel::Fatal},
      {LogLevel::None, LogEventLevel::Off},
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(ServiceCollectionExtensions::MapLogLevelToLogEventLevel(from), to);
  // The values just outside the range of 0 (Trace) to 6 (None) on either side.
  for (int bad : {-1, 7}) {
    try {
      ServiceCollectionExtensions::MapLogLevelToLogEventLevel(static_cast<LogLevel>(bad));
      FAIL() << bad;
    } catch (const platform::ArgumentOutOfRangeException& e) {
      EXPECT_EQ(e.ParamName(), "logLevel");
    }
  }
}

TEST(LoggingSetUpTest, JoinsDirectoryAndName) {
  struct Case {
    std::string directory, name, expected;
  };
  // Exactly one slash stands at the seam, whether the directory ends with one, the name starts
  // with one or neither does. A name with a leading slash stays below the directory, unlike with
  // the / operator of std::filesystem, and an empty directory gives the bare name, not a path from
  // the root.
  const std::vector<Case> cases = {
      {"/tmp/TrevaskoLogs", "Trevasko.CryptoProviders.Notation.txt", "/tmp/TrevaskoLogs/Trevasko.CryptoProviders.Notation.txt"},
      {"/tmp/TrevaskoLogs/", "Trevasko.CryptoProviders.Notation.txt", "/tmp/TrevaskoLogs/Trevasko.CryptoProviders.Notation.txt"},
      {"/tmp/TrevaskoLogs", "/x.txt", "/tmp/TrevaskoLogs/x.txt"},
      {"", "Trevasko.CryptoProviders.Notation.txt", "Trevasko.CryptoProviders.Notation.txt"},
      {"logs", "a.txt", "logs/a.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(ServiceCollectionExtensions::JoinLogFilePath(c.directory, c.name), c.expected);
}

}  // namespace
