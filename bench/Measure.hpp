#pragma once

// Small helpers of the bench programs: run a child with its standard streams on files and
// collect its wall time and peak memory, and summarise the samples.
//
//   bench::Child child{{"/usr/bin/true"}, env, "/dev/null", out, err};
//   bench::Sample s = bench::RunChild(child);   // wall time, ru_maxrss, exit status

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

struct Child {
  Child(std::vector<std::string> arguments, std::map<std::string, std::string> env, std::string stdinFrom = "/dev/null")
      : argv(std::move(arguments)), environment(std::move(env)), stdinPath(std::move(stdinFrom)) {}

  std::vector<std::string> argv;  // argv[0] is looked up in PATH when it has no '/'
  std::map<std::string, std::string> environment;
  std::string stdinPath = "/dev/null";
  std::string stdoutPath = "/dev/null";
  std::string stderrPath = "/dev/null";
  unsigned timeoutSeconds = 30;  // killed (SIGKILL) after this
  // When set, the child runs under bench_launch, which writes the child's own wall time, peak
  // memory and exit status to `reportPath` (see launch.c). Without it the wall time is measured
  // here and the peak memory includes this process's.
  std::string launcher;
  std::string reportPath;
};

struct Sample {
  double milliseconds = 0;  // wall time
  double cpuMilliseconds = 0;  // user + system time of the child
  long maxRssKiB = 0;  // the child's peak resident set
  int exitCode = -1;   // -1 when a signal ended it
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline double CpuMilliseconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The 1-minute load average and the processor count, for the header of a report: figures
// from a busy machine are to be read as ratios.
inline std::string MachineLoad() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  char text[96];
  std::snprintf(text, sizeof text, "load average %.1f on %ld processors", load, sysconf(_SC_NPROCESSORS_ONLN));
  return text;
}

namespace detail {
inline void OnAlarm(int) {}
}  // namespace detail

// Starts the child with posix_spawn (no descriptor but 0-2 inherited) and waits for it with
// wait4. Throws std::runtime_error when it cannot be started.
inline Sample RunChild(const Child& child) {
  std::vector<std::string> envText;
  for (const auto& [name, value] : child.environment) envText.push_back(name + "=" + value);
  std::vector<std::string> command = child.argv;
  if (!child.launcher.empty()) command.insert(command.begin(), {child.launcher, child.reportPath});
  std::vector<char*> argv, envp;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, child.stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, child.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, child.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  // A SIGALRM without SA_RESTART cuts wait4 short when the child overstays.
  struct sigaction action {};
  action.sa_handler = detail::OnAlarm;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = command[0].find('/') == std::string::npos
                     ? posix_spawnp(&pid, command[0].c_str(), &actions, &attributes, argv.data(), envp.data())
                     : posix_spawn(&pid, command[0].c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) throw std::runtime_error("cannot start " + child.argv[0] + ": " + std::strerror(rc));

  alarm(child.timeoutSeconds);
  int status = 0;
  rusage usage{};
  pid_t waited = 0;
  bool killed = false;
  while ((waited = wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
    if (!killed) ::kill(-pid, SIGKILL);
    killed = true;
  }
  alarm(0);
  const auto end = std::chrono::steady_clock::now();
  if (waited != pid) throw std::runtime_error("wait4 failed for " + child.argv[0]);

  Sample sample;
  sample.milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
  sample.maxRssKiB = usage.ru_maxrss;
  sample.cpuMilliseconds = CpuMilliseconds(usage);
  sample.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!child.launcher.empty()) {
    if (sample.exitCode != 0) throw std::runtime_error("bench_launch failed for " + child.argv[0]);
    std::istringstream report(ReadText(child.reportPath));
    long long ns = 0, cpuUs = 0;
    if (!(report >> ns >> sample.maxRssKiB >> sample.exitCode >> cpuUs))
      throw std::runtime_error("no report from bench_launch");
    sample.milliseconds = static_cast<double>(ns) / 1e6;
    sample.cpuMilliseconds = static_cast<double>(cpuUs) / 1e3;
  }
  return sample;
}

// The value at quantile q (0..1) of the samples, nearest rank.
inline double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

struct Summary {
  double medianMs = 0, p90Ms = 0;
  double medianCpuMs = 0;
  long maxRssKiB = 0;  // the largest peak over the runs
};

inline Summary Summarise(const std::vector<Sample>& samples) {
  std::vector<double> times, cpu;
  Summary summary;
  for (const auto& s : samples) {
    times.push_back(s.milliseconds);
    cpu.push_back(s.cpuMilliseconds);
    summary.maxRssKiB = std::max(summary.maxRssKiB, s.maxRssKiB);
  }
  summary.medianMs = Quantile(times, 0.5);
  summary.p90Ms = Quantile(times, 0.9);
  summary.medianCpuMs = Quantile(cpu, 0.5);
  return summary;
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A count of runs from the environment variable, else the default (bounded to 1..100000).
inline int RunsFrom(const char* variable, int fallback) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return fallback;
  const long value = std::strtol(text, nullptr, 10);
  return static_cast<int>(std::clamp(value, 1L, 100000L));
}

}  // namespace bench
