#include "bench/program_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "bench/job_clock.h"
#include "bench/process_memory.h"

namespace regform::bench {
namespace {

// In the child: the files in place of standard input and output, then the
// program. Only async-signal-safe calls; a failure ends the child with 127.
[[noreturn]] void StartChild(char* const* argv, const std::string& directory,
                             const std::string& input, const std::string& output) {
  const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
  const int out =
      open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || chdir(directory.c_str()) != 0) {
    _exit(127);
  }
  execv(argv[0], argv);
  _exit(127);
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& directory,
                      const std::string& input, const std::string& output) {
  ProgramRun run;
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  Stopwatch watch;
  watch.Start();
  const pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) StartChild(argv.data(), directory, input, output);
  run.started = true;
  // The memory is read by a thread of its own, so that the wait below sees
  // the end at once.
  std::atomic<bool> running{true};
  MemoryUse peak;
  std::thread sampler([&] {
    const timespec interval{0, SamplingIntervalMs * 1000L * 1000L};
    while (running.load()) {
      TakeLargerPeak(peak, ProcessMemory(child));
      nanosleep(&interval, nullptr);
    }
  });
  int status = 0;
  rusage usage{};
  pid_t ended = -1;
  do {
    ended = wait4(child, &status, 0, &usage);
  } while (ended < 0 && errno == EINTR);
  watch.Stop();
  running.store(false);
  sampler.join();
  run.measure.peak = peak;
  if (ended != child) return run;
  run.measure.seconds = watch.Seconds();
  run.measure.user_seconds = CpuSeconds(usage.ru_utime);
  run.measure.system_seconds = CpuSeconds(usage.ru_stime);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace regform::bench
