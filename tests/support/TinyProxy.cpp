#include "tests/support/TinyProxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/Ports.hpp"

extern char** environ;

namespace testsupport {
namespace {

constexpr const char* kTinyproxy = "/usr/bin/tinyproxy";
constexpr const char* kRequestMarker = "]: Request (file descriptor ";

std::string UserName() {
  if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
  throw std::runtime_error("testsupport: no name for the current user");
}

std::string GroupName() {
  if (const group* gr = ::getgrgid(::getegid())) return gr->gr_name;
  throw std::runtime_error("testsupport: no name for the current group");
}

bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

TinyProxy::TinyProxy(std::optional<ProxyCredentials> credentials) : credentials_(std::move(credentials)) {
  if (::access(kTinyproxy, X_OK) != 0)
    throw std::runtime_error("testsupport: /usr/bin/tinyproxy is missing (scripts/install-deps installs it)");
  // The port may be taken between picking and binding it: try a few.
  for (int attempt = 0; attempt < 5; ++attempt)
    if (TryStart()) return;
  throw std::runtime_error("testsupport: tinyproxy did not start:\n" + Log());
}

TinyProxy::~TinyProxy() { Stop(); }

bool TinyProxy::TryStart() {
  port_ = FreeLoopbackPort();
  std::ostringstream config;
  config << "User " << UserName() << "\n"
         << "Group " << GroupName() << "\n"
         << "Port " << port_ << "\n"
         << "Listen 127.0.0.1\n"
         << "Timeout 60\n"
         << "MaxClients 200\n"
         << "Allow 127.0.0.1\n"
         << "LogFile \"" << (dir_ / "tinyproxy.log").string() << "\"\n"
         << "LogLevel Info\n";
  if (credentials_) config << "BasicAuth " << credentials_->username << " " << credentials_->password << "\n";
  auto configPath = dir_.Write("tinyproxy.conf", config.str());
  std::filesystem::remove(dir_ / "tinyproxy.log");

  std::string out = (dir_ / "tinyproxy.out").string();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t sa;
  posix_spawnattr_init(&sa);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&sa, &all);
  posix_spawnattr_setsigmask(&sa, &none);
  posix_spawnattr_setflags(&sa, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string program = kTinyproxy, foreground = "-d", configFlag = "-c", configArg = configPath.string();
  char* argv[] = {program.data(), foreground.data(), configFlag.data(), configArg.data(), nullptr};
  int rc = ::posix_spawn(&pid_, kTinyproxy, &fa, &sa, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&sa);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("testsupport: cannot start tinyproxy");
  }

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // exited: most likely the port was taken
      pid_ = -1;
      return false;
    }
    if (Accepts(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Stop();
  return false;
}

void TinyProxy::Stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

std::string TinyProxy::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> TinyProxy::Requests() const {
  std::vector<std::string> requests;
  std::ifstream log(dir_ / "tinyproxy.log");
  std::string line;
  while (std::getline(log, line)) {
    auto at = line.find(kRequestMarker);
    if (at == std::string::npos) continue;
    auto colon = line.find("): ", at);
    if (colon != std::string::npos) requests.push_back(line.substr(colon + 3));
  }
  return requests;
}

std::string TinyProxy::Log() const {
  std::string text;
  for (const char* name : {"tinyproxy.out", "tinyproxy.log"}) {
    std::ifstream in(dir_ / name);
    std::stringstream content;
    content << in.rdbuf();
    text += std::string("--- ") + name + " ---\n" + content.str();
  }
  return text;
}

}  // namespace testsupport
