#include "bench/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bench/job_clock.h"
#include "bench/process_memory.h"

namespace regform::bench {
namespace {

// In the child: the files in place of standard input and output, then the
// program. Only async-signal-safe calls; a failure ends the child with 127.
[[noreturn]] void StartChild(char* const* argv, const std::string& input,
                             const std::string& output) {
  const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
  const int out =
      open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) {
    _exit(127);
  }
  execv(argv[0], argv);
  _exit(127);
}

// In the child: the terminal's other end as the controlling terminal and
// standard input, output and error, then the program.
[[noreturn]] void StartOnTerminal(char* const* argv, const std::string& directory,
                                  const char* terminal) {
  if (setsid() < 0) _exit(127);
  const int fd = open(terminal, O_RDWR);
  if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) < 0 || dup2(fd, 0) < 0 || dup2(fd, 1) < 0 ||
      dup2(fd, 2) < 0 || chdir(directory.c_str()) != 0) {
    _exit(127);
  }
  setenv("TERM", "xterm", 1);
  execv(argv[0], argv);
  _exit(127);
}

// Whether process `pid` runs the program `name` (as the kernel keeps a
// process's name: its first 15 characters); a child of the benchmark that
// has not yet started the program runs the benchmark's copy.
bool Runs(pid_t pid, const std::string& name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char comm[32];
  const ssize_t size = read(fd, comm, sizeof comm);
  close(fd);
  return size > 0 && std::string(comm, static_cast<size_t>(size)) == name.substr(0, 15) + "\n";
}

// The memory of a running child, read by a thread of its own until Stop,
// once the child runs `program` (the memory of the benchmark's copy before
// it does is not the program's).
class Sampler {
 public:
  Sampler(pid_t child, const std::string& program)
      : thread_([this, child, name = std::filesystem::path(program).filename().string()] {
          const timespec interval{0, ProgramSamplingIntervalMs * 1000L * 1000L};
          bool running = false;
          while (running_.load()) {
            running = running || Runs(child, name);
            if (running) TakeLargerPeak(peak_, ProcessMemory(child));
            nanosleep(&interval, nullptr);
          }
        }) {}
  MemoryUse Stop() {
    running_.store(false);
    thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> running_{true};
  MemoryUse peak_;
  std::thread thread_;
};

// The program's arguments as execv takes them; they point into `arguments`.
std::vector<char*> Argv(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The measure of a program that ended: the time taken, its processor time
// and its exit code.
void Ended(ProgramRun& run, const Stopwatch& watch, int status, const rusage& usage) {
  run.measure.seconds = watch.Seconds();
  run.measure.user_seconds = CpuSeconds(usage.ru_utime);
  run.measure.system_seconds = CpuSeconds(usage.ru_stime);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
}

// Waits for the child's end: its status and processor time; false when it
// did not end.
bool Reap(pid_t child, int& status, rusage& usage) {
  pid_t ended = -1;
  do {
    ended = wait4(child, &status, 0, &usage);
  } while (ended < 0 && errno == EINTR);
  return ended == child;
}

// Reads what the terminal shows until `shown` is among it or `seconds`
// pass; false then.
bool ReadUntil(int terminal, const std::string& shown, double seconds, std::string& screen) {
  Stopwatch waited;
  waited.Start();
  for (;;) {
    if (!shown.empty() && screen.find(shown) != std::string::npos) return true;
    waited.Stop();
    const double left = seconds - waited.Seconds();
    if (left <= 0) return shown.empty();
    pollfd wait{terminal, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) return false;  // the program ended (or closed its terminal)
    screen.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

TerminalRun RunOnTerminal(const std::vector<std::string>& arguments, const std::string& directory,
                          const std::string& shown, const std::string& keys,
                          double timeout_seconds) {
  TerminalRun result;
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return result;
  const winsize size{25, 80, 0, 0};
  ioctl(terminal, TIOCSWINSZ, &size);
  const std::string other_end = ptsname(terminal);
  std::vector<char*> argv = Argv(arguments);
  Stopwatch watch;
  watch.Start();
  const pid_t child = fork();
  if (child < 0) {
    close(terminal);
    return result;
  }
  if (child == 0) StartOnTerminal(argv.data(), directory, other_end.c_str());
  result.run.started = true;
  Sampler sampler(child, arguments[0]);
  result.shown = ReadUntil(terminal, shown, timeout_seconds, result.screen);
  watch.Stop();
  if (result.shown) {
    if (write(terminal, keys.data(), keys.size()) < 0) {
      // The program is gone; its end is reaped below.
    }
    ReadUntil(terminal, "", timeout_seconds, result.screen);
  }
  // A program still running after its time (it never showed `shown`, or
  // did not end on the keys) is ended here.
  int status = 0;
  rusage usage{};
  bool ended = false;
  Stopwatch ending;
  ending.Start();
  for (;;) {
    const pid_t reaped = wait4(child, &status, WNOHANG, &usage);
    if (reaped == child || (reaped < 0 && errno != EINTR)) {
      ended = reaped == child;
      break;
    }
    ending.Stop();
    if (ending.Seconds() > timeout_seconds) {
      kill(child, SIGKILL);
      Reap(child, status, usage);
      result.shown = false;
      break;
    }
    const timespec pause{0, 10 * 1000L * 1000L};
    nanosleep(&pause, nullptr);
  }
  result.run.measure.peak = sampler.Stop();
  close(terminal);
  if (ended && result.shown) Ended(result.run, watch, status, usage);
  return result;
}

ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& input,
                      const std::string& output) {
  ProgramRun run;
  std::vector<char*> argv = Argv(arguments);
  Stopwatch watch;
  watch.Start();
  const pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) StartChild(argv.data(), input, output);
  run.started = true;
  // The memory is read by a thread of its own, so that the wait below sees
  // the end at once.
  Sampler sampler(child, arguments[0]);
  int status = 0;
  rusage usage{};
  const bool ended = Reap(child, status, usage);
  watch.Stop();
  run.measure.peak = sampler.Stop();
  if (ended) Ended(run, watch, status, usage);
  return run;
}

}  // namespace regform::bench
