#include "platform/linux/printer.h"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

extern char** environ;

namespace regform {
namespace {

constexpr const char* DefaultPrinter = "/dev/lp0";
constexpr const char* PrintSystemCommand = "lp";

// Where relative printer paths and commands are taken from; empty: the
// current directory.
std::string printer_directory;

// Writes both pieces whole, going on after partial writes and interrupts.
bool WriteAll(int fd, iovec* pieces, int count) {
  while (count > 0) {
    const ssize_t n = ::writev(fd, pieces, count);
    if (n < 0 && errno == EINTR) continue;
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

}  // namespace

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
  if (command_ >= 0) EndCommand();
  if (fd_ >= 0) ::close(fd_);
}

bool LinuxPrinter::Open() {
  if (open_) return true;
  target_ = ChoosePrinterTarget();
  // A command is started for each printout, by its first line.
  open_ = target_.command || OpenPath(FromPrinterDirectory(target_.text));
  return open_;
}

bool LinuxPrinter::OpenPath(const std::string& path) {
  struct stat info;
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (!exists && !target_.named) return false;
  if (!exists || S_ISREG(info.st_mode)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    return fd_ >= 0;
  }
  // A device or pipe: opening must not hang when nothing is there to take
  // the output, but the writes wait for the printer as usual.
  fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return false;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

bool LinuxPrinter::WriteLine(const uint8_t* text, size_t length) {
  if (!open_) return false;
  if (target_.command && command_ < 0 && !StartCommand()) return false;
  static const char line_end[] = "\r\n";
  iovec pieces[2] = {{const_cast<uint8_t*>(text), length}, {const_cast<char*>(line_end), 2}};
  if (WriteAll(fd_, pieces, 2)) return true;
  // A command that stopped reading has ended the printout; the next
  // attempt starts it again.
  if (target_.command) EndCommand();
  return false;
}

bool LinuxPrinter::FinishPrintout() {
  if (!target_.command) return true;
  return command_ >= 0 ? EndCommand() : command_ok_;
}

// Starts the command with a pipe as its standard input, its output and
// errors going to /dev/null (they would write over the form), SIGPIPE back
// at its default, in the printer directory.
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
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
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
  fd_ = ends[1];
  command_ = pid;
  return true;
}

// Closes the command's input and waits for it; true when it exited with 0.
bool LinuxPrinter::EndCommand() {
  ::close(fd_);
  fd_ = -1;
  int status = 0;
  pid_t ended;
  do {
    ended = ::waitpid(command_, &status, 0);
  } while (ended < 0 && errno == EINTR);
  command_ = -1;
  command_ok_ = ended >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return command_ok_;
}

}  // namespace regform
