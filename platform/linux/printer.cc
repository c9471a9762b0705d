#include "platform/linux/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace regform {
namespace {

constexpr const char* DefaultPrinter = "/dev/lp0";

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

}  // namespace

const char* PrinterPath() {
  const char* path = std::getenv("REGFORM_PRINTER");
  return (path != nullptr && path[0] != '\0') ? path : DefaultPrinter;
}

LinuxPrinter::~LinuxPrinter() {
  if (fd_ >= 0) ::close(fd_);
}

bool LinuxPrinter::Open() {
  if (fd_ >= 0) return true;
  const char* path = PrinterPath();
  const bool named = path != DefaultPrinter;
  struct stat info;
  const bool exists = ::stat(path, &info) == 0;
  if (!exists && !named) return false;
  if (!exists || S_ISREG(info.st_mode)) {
    fd_ = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    return fd_ >= 0;
  }
  // A device or pipe: opening must not hang when nothing is there to take
  // the output, but the writes wait for the printer as usual.
  fd_ = ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return false;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

bool LinuxPrinter::WriteLine(const uint8_t* text, size_t length) {
  if (fd_ < 0) return false;
  static const char line_end[] = "\r\n";
  iovec pieces[2] = {{const_cast<uint8_t*>(text), length}, {const_cast<char*>(line_end), 2}};
  return WriteAll(fd_, pieces, 2);
}

}  // namespace regform
