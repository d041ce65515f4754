/* Runs one command and reports its wall time and peak memory:
 *
 *   bench_launch REPORT-FILE PROGRAM [ARGS...]    REPORT-FILE gets "<ns> <maxrss KiB> <exit code> <cpu us>"
 *
 * A child's ru_maxrss starts at the peak of the memory it was forked from, so a child of a big
 * process (the bench with its fake servers) would report the parent's size. Forked from this
 * small program instead, the child's figure is its own. Standard streams and the environment
 * pass through. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 125;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return 126;
  clock_gettime(CLOCK_MONOTONIC, &end);
  long long ns = (long long)(end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
  FILE* report = fopen(argv[1], "w");
  if (!report) return 126;
  long long cpu = (long long)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
                  usage.ru_stime.tv_usec;
  fprintf(report, "%lld %ld %d %lld\n", ns, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1, cpu);
  return fclose(report) == 0 ? 0 : 126;
}
