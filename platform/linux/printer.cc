#include "platform/linux/printer.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace regform {
namespace {

constexpr const char* DefaultPrinter = "/dev/lp0";
constexpr const char* PrintSystemCommand = "lp";

// Where relative printer paths and commands are taken from; empty: the
// current directory.
std::string printer_directory;

constexpr int WaitRoundMilliseconds = 100;
// How long a command that was sent SIGTERM may take to end before what is
// left of its process group is sent SIGKILL.
constexpr int StopGraceMilliseconds = 1000;

bool Exists(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0;
}

// True when an executable `name` is in one of the PATH's directories.
bool OnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= directories.size()) {
    size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    // An empty entry stands for the current directory.
    const std::string directory =
        end > start ? directories.substr(start, end - start) : std::string(".");
    const std::string candidate = directory + "/" + name;
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::string FromPrinterDirectory(const std::string& path) {
  if (printer_directory.empty() || path.empty() || path[0] == '/') return path;
  return printer_directory + "/" + path;
}

// A pidfd of a child process, readable once it has ended; -1 where the
// kernel has none (the waits then look again every round).
int OpenEndNotice(pid_t pid) {
#ifdef SYS_pidfd_open
  return int(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

int PrintTimeLimitSeconds() {
  const char* setting = std::getenv("REGFORM_PRINT_TIMEOUT");
  if (setting == nullptr || setting[0] == '\0') return DefaultPrintTimeLimit;
  if (std::strspn(setting, "0123456789") != std::strlen(setting)) return DefaultPrintTimeLimit;
  if (std::strlen(setting) > 9) return DefaultPrintTimeLimit;
  const int seconds = std::atoi(setting);
  return seconds >= 1 ? seconds : DefaultPrintTimeLimit;
}

PrinterTarget ChoosePrinterTarget() {
  PrinterTarget target;
  const char* setting = std::getenv("REGFORM_PRINTER");
  if (setting != nullptr && setting[0] != '\0') {
    target.named = true;
    target.command = setting[0] == '|';
    target.text = target.command ? setting + 1 : setting;
  } else if (!Exists(DefaultPrinter) && OnPath(PrintSystemCommand)) {
    target.command = true;
    target.text = PrintSystemCommand;
  } else {
    target.text = DefaultPrinter;
  }
  return target;
}

void KeepPrinterDirectory() {
  char directory[PATH_MAX];
  if (::getcwd(directory, sizeof directory) != nullptr) printer_directory = directory;
}

LinuxPrinter::~LinuxPrinter() {
  // Only a program that ends in the middle of a printout (a hang-up while
  // the printer waits) still has a command running: it is ended, not
  // waited for.
  if (command_ >= 0) StopCommand();
  if (fd_ >= 0) ::close(fd_);
}

bool LinuxPrinter::Open() {
  if (open_) return true;
  target_ = ChoosePrinterTarget();
  // A command is started for each printout, by its first line.
  open_ = target_.command || OpenPath(FromPrinterDirectory(target_.text));
  return open_;
}

// A device or pipe is opened and kept non-blocking: opening must not hang
// when nothing is there to take the output, and a write that would wait
// for the printer waits in WaitRound instead, where it can be given up.
bool LinuxPrinter::OpenPath(const std::string& path) {
  struct stat info;
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (!exists && !target_.named) return false;
  if (!exists || S_ISREG(info.st_mode)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    return fd_ >= 0;
  }
  fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  return fd_ >= 0;
}

bool LinuxPrinter::WriteLine(const uint8_t* text, size_t length) {
  if (!open_) return false;
  if (!in_printout_) {
    in_printout_ = true;
    deadline_ = Clock::now() + std::chrono::seconds(PrintTimeLimitSeconds());
  }
  if (target_.command && command_ < 0 && !StartCommand()) {
    in_printout_ = false;
    return false;
  }
  static const char line_end[] = "\r\n";
  iovec pieces[2] = {{const_cast<uint8_t*>(text), length}, {const_cast<char*>(line_end), 2}};
  if (WriteWhole(pieces, 2)) return true;
  // A command that stopped reading, or that was given up, has ended the
  // printout; the next attempt starts it again.
  if (target_.command) {
    ::close(fd_);
    fd_ = -1;
    StopCommand();
  }
  in_printout_ = false;
  return false;
}

bool LinuxPrinter::FinishPrintout() {
  in_printout_ = false;
  if (!target_.command) return true;
  return command_ >= 0 ? EndCommand() : command_ok_;
}

// Writes the pieces whole, going on after partial writes and interrupts and
// waiting while the output takes nothing; false when a write failed or the
// printout was given up.
bool LinuxPrinter::WriteWhole(iovec* pieces, int count) {
  while (count > 0) {
    const ssize_t n = ::writev(fd_, pieces, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitRound(fd_, POLLOUT)) return false;
      continue;
    }
    if (n <= 0) return false;
    size_t left = size_t(n);
    while (count > 0 && left >= pieces->iov_len) {
      left -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
  return true;
}

// One round of a wait: until `fd` is ready for `events`, at most a tenth of
// a second (an fd of -1 just sleeps that long). Then false when the
// printout's time is up or the watch gives it up.
bool LinuxPrinter::WaitRound(int fd, short events) {
  pollfd ready{fd, events, 0};
  const bool is_ready = ::poll(&ready, 1, WaitRoundMilliseconds) > 0;
  if (Clock::now() >= deadline_) return false;
  return is_ready || watch_ == nullptr || !watch_->GiveUp();
}

// Starts the command with a pipe as its standard input, its output and
// errors going to /dev/null (they would write over the form), SIGPIPE back
// at its default, in the printer directory, as the leader of a process group
// of its own (so that giving it up ends all it started).
bool LinuxPrinter::StartCommand() {
  std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (!printer_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, printer_directory.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  char shell[] = "/bin/sh", name[] = "sh", option[] = "-c";
  char* arguments[] = {name, option, target_.text.data(), nullptr};
  pid_t pid = -1;
  const int result = ::posix_spawn(&pid, shell, &actions, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[0]);
  if (result != 0) {
    ::close(ends[1]);
    command_ok_ = false;
    return false;
  }
  const int flags = ::fcntl(ends[1], F_GETFL);
  if (flags >= 0) ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
  fd_ = ends[1];
  command_ = pid;
  command_end_ = OpenEndNotice(pid);
  return true;
}

// Closes the command's input and waits for it; true when it exited with 0.
// A command given up while it runs is stopped.
bool LinuxPrinter::EndCommand() {
  ::close(fd_);
  fd_ = -1;
  int status = 0;
  if (!AwaitCommand(&status)) {
    StopCommand();
    return false;
  }
  ForgetCommand();
  command_ok_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return command_ok_;
}

// Waits for the command to end and reaps it; false when the printout was
// given up first (the command still runs then). A command that cannot be
// waited for counts as ended with a failure.
bool LinuxPrinter::AwaitCommand(int* status) {
  for (;;) {
    const pid_t ended = ::waitpid(command_, status, WNOHANG);
    if (ended == command_) return true;
    if (ended < 0 && errno != EINTR) {
      *status = -1;
      return true;
    }
    if (ended == 0 && !WaitRound(command_end_, POLLIN)) return false;
  }
}

// Ends the command's process group: SIGTERM (and SIGCONT, for a member that
// is stopped), up to StopGraceMilliseconds for the command itself to end,
// then SIGKILL for whatever of the group is left. The command is reaped only
// after that, so its process group cannot have been reused meanwhile.
void LinuxPrinter::StopCommand() {
  ::kill(-command_, SIGTERM);
  ::kill(-command_, SIGCONT);
  for (int waited = 0; waited < StopGraceMilliseconds; waited += WaitRoundMilliseconds) {
    siginfo_t info{};
    if (::waitid(P_PID, id_t(command_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) break;
    if (info.si_pid == command_) break;
    pollfd ended{command_end_, POLLIN, 0};
    ::poll(&ended, 1, WaitRoundMilliseconds);
  }
  ::kill(-command_, SIGKILL);
  int status = 0;
  while (::waitpid(command_, &status, 0) < 0 && errno == EINTR) {
  }
  ForgetCommand();
  command_ok_ = false;
}

void LinuxPrinter::ForgetCommand() {
  if (command_end_ >= 0) ::close(command_end_);
  command_end_ = -1;
  command_ = -1;
}

}  // namespace regform
