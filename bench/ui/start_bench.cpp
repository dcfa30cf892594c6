// How fast the window starts: from launch to its first painted window, the
// converter's window program against a minimal Qt Widgets program that loads
// one layout file (QUiLoader), launched in turns. Both tell their first paint
// themselves through PELMAR_FIRST_PAINT_FD. The window runs in private
// HOME/XDG/TMPDIR folders made for the run and removed after it.
//
//   xvfb-run -a build/bench/ui/start_bench [--pairs=10] [--window=PROGRAM]
#include <QCoreApplication>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/ui/private_folders.h"
#include "platform/files.h"
#include "platform/process.h"
#include "ui/instance_request.h"
#include "ui/startup.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kHungMs = 60000;

// What the programs print, for a start that fails.
std::string ProgramsLog(const bench::PrivateFolders& folders) {
  return folders.root() + "/programs.log";
}

// Waits up to ms for the child to end; true when it did (and was reaped).
bool WaitEnd(pid_t pid, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    if (Clock::now() > end) return false;
    usleep(10000);
  }
}

struct Launch {
  double ms = -1;     // launch to first paint; -1 when none came
  double cpuMs = -1;  // the program's time on a processor until then
};

// The time the process's threads have run on a processor, in ms (their
// schedstat, in ns): unlike the wall time, it hardly moves with the load of
// the machine.
double CpuMs(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double ns = 0;
  if (DIR* d = opendir(tasks.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string stat;
      if (platform::ReadFile(tasks + "/" + e->d_name + "/schedstat", &stat))
        ns += atof(stat.c_str());
    }
    closedir(d);
  }
  return ns / 1e6;
}

// Starts argv with the write end of a pipe as its first-paint descriptor,
// times the byte, then ends the program with `end`.
Launch TimeOne(const std::vector<std::string>& argv, const std::string& log,
               bool (*end)(pid_t)) {
  Launch result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  const int high = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);  // never fd 3 itself
  close(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_adddup2(&actions, high, 3);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  setenv("PELMAR_FIRST_PAINT_FD", "3", 1);
  pid_t pid = -1;
  const Clock::time_point start = Clock::now();
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  unsetenv("PELMAR_FIRST_PAINT_FD");
  posix_spawn_file_actions_destroy(&actions);
  close(high);
  if (spawned != 0) {
    fprintf(stderr, "start_bench: %s cannot be started: %s\n", args[0], strerror(spawned));
    close(fds[0]);
    return result;
  }
  pollfd p{fds[0], POLLIN, 0};
  char byte;
  if (poll(&p, 1, kHungMs) == 1 && read(fds[0], &byte, 1) == 1) {
    result.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    result.cpuMs = CpuMs(pid);
  }
  close(fds[0]);
  if (!end(pid) || !WaitEnd(pid, 10000)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return result;
}

// The converter's window closes as its close button would, so that its next
// start finds nothing of a killed run to clean up.
bool CloseWindow(pid_t) {
  return ui::AskRunningInstance(ui::InstanceName(), {ui::kVerbClose, {}}, nullptr, kHungMs);
}

bool TerminateProgram(pid_t pid) { return kill(pid, SIGTERM) == 0; }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 10;
  std::string windowProgram = std::string(PELMAR_BIN_DIR) + "/pelmar-video-converter";
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--pairs=", 8) == 0) pairs = std::max(1, atoi(argv[i] + 8));
    // Another build of the window program (with its data beside it), to compare two.
    if (strncmp(argv[i], "--window=", 9) == 0) windowProgram = argv[i] + 9;
  }
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
    fprintf(stderr, "start_bench: run on a display (xvfb-run -a)\n");
    return 2;
  }
  bench::PrivateFolders folders;
  if (!folders.Make("pelmar-start-bench")) {
    fprintf(stderr, "start_bench: no private folders could be made\n");
    return 1;
  }
  setenv("LC_ALL", "C.UTF-8", 1);
  QCoreApplication qt(argc, argv);  // for the close request's local socket
  const std::vector<std::string> window = {windowProgram};
  const std::vector<std::string> minimal = {platform::ProgramDir() + "/minimal_window",
                                            PELMAR_MINIMAL_UI};
  // A first start of each, not counted: the first start makes the program's
  // folders, and both get their files into the page cache.
  if (TimeOne(window, ProgramsLog(folders), CloseWindow).ms < 0 ||
      TimeOne(minimal, ProgramsLog(folders), TerminateProgram).ms < 0) {
    fprintf(stderr, "start_bench: a program never painted; its output:\n");
    std::string log;
    platform::ReadFile(ProgramsLog(folders), &log);
    fputs(log.c_str(), stderr);
    return 1;
  }
  std::vector<double> windowMs, minimalMs, ratios, windowCpu, minimalCpu, cpuRatios;
  for (int pair = 1; pair <= pairs; ++pair) {
    Launch w, m;
    // The order turns each pair, so that neither always follows the other.
    if (pair % 2) {
      w = TimeOne(window, ProgramsLog(folders), CloseWindow);
      m = TimeOne(minimal, ProgramsLog(folders), TerminateProgram);
    } else {
      m = TimeOne(minimal, ProgramsLog(folders), TerminateProgram);
      w = TimeOne(window, ProgramsLog(folders), CloseWindow);
    }
    if (w.ms < 0 || m.ms < 0) {
      fprintf(stderr, "start_bench: pair %d: a program never painted\n", pair);
      return 1;
    }
    windowMs.push_back(w.ms);
    minimalMs.push_back(m.ms);
    ratios.push_back(w.ms / m.ms);
    windowCpu.push_back(w.cpuMs);
    minimalCpu.push_back(m.cpuMs);
    cpuRatios.push_back(w.cpuMs / m.cpuMs);
    printf("pair %d: window %.1f ms (CPU %.1f ms), minimal %.1f ms (CPU %.1f ms), ratios: wall %.2f,"
           " CPU %.2f\n",
           pair, w.ms, w.cpuMs, m.ms, m.cpuMs, w.ms / m.ms, w.cpuMs / m.cpuMs);
    fflush(stdout);
  }
  printf("median wall: window %.1f ms, minimal %.1f ms, ratio %.2f (aim: at most 1.5)\n",
         Median(windowMs), Median(minimalMs), Median(ratios));
  printf("median CPU: window %.1f ms, minimal %.1f ms, ratio %.2f\n", Median(windowCpu),
         Median(minimalCpu), Median(cpuRatios));
  return 0;
}
