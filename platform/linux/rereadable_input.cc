/*
 * Lets an input be read twice. A regular file is read again by seeking back to its offset at Open.
 * Any other input is copied during the first reading into an unnamed temporary file, and the
 * second reading comes from that copy. The first reading's length caps the second. Errors stick in
 * error_, so every later Read returns 0.
 */
#include "platform/linux/rereadable_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace regform {
namespace {

// An unnamed file for reading and writing in `directory`; -1 with errno.
int UnnamedFile(const char* directory) {
  const int fd = ::open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Only when O_TMPFILE is unsupported does the code fall back to mkstemp; any other failure is
  // returned as it is.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string path = std::string(directory) + "/regform-XXXXXX";
  const int named = ::mkstemp(path.data());
  // The name is removed at once, so the file goes away when the descriptor is closed.
  if (named >= 0) ::unlink(path.c_str());
  return named;
}

// The whole of `size` bytes written; 0 or the error.
int WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // A write that takes nothing would loop forever, so it counts as a full disk.
    if (written == 0) return ENOSPC;
    bytes += written;
    size -= size_t(written);
  }
  return 0;
}

}  // namespace

RereadableInput::~RereadableInput() {
  if (copy_ >= 0) ::close(copy_);
}

int RereadableInput::Open(int fd, bool twice) {
  input_ = fd;
  twice_ = twice;
  if (!twice) return 0;
  struct stat info;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  // A regular file with a known offset needs no copy: Rewind seeks back to start_.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && at >= 0) {
    start_ = at;
    return 0;
  }
  const char* tmp = std::getenv("TMPDIR");
  copy_ = UnnamedFile(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
  return copy_ < 0 ? errno : 0;
}

bool RereadableInput::Keep(const char* bytes, size_t size) {
  if (copy_ < 0) return true;
  error_ = WriteAll(copy_, bytes, size);
  keeping_failed_ = error_ != 0;
  return error_ == 0;
}

size_t RereadableInput::Read(char* buffer, size_t size) {
  if (error_ != 0) return 0;
  const int from = second_ && copy_ >= 0 ? copy_ : input_;
  // For example, when the first reading took 1000 bytes and the second has taken 600, a request
  // for 4096 bytes is cut to 400.
  if (second_ && int64_t(size) > first_length_ - read_again_) {
    size = size_t(first_length_ - read_again_);
  }
  if (size == 0) return 0;
  ssize_t got;
  do {
    got = ::read(from, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    error_ = errno;
    return 0;
  }
  if (second_) {
    read_again_ += got;
    return size_t(got);
  }
  // A failed copy sets error_, so this read and every later one return 0.
  if (!Keep(buffer, size_t(got))) return 0;
  first_length_ += got;
  return size_t(got);
}

int RereadableInput::Rewind() {
  if (!twice_) return EINVAL;
  if (error_ != 0) return error_;
  second_ = true;
  read_again_ = 0;
  const int fd = copy_ >= 0 ? copy_ : input_;
  // The copy starts at 0, while the input itself goes back to where it stood at Open.
  if (::lseek(fd, copy_ >= 0 ? 0 : start_, SEEK_SET) < 0) error_ = errno;
  return error_;
}

}  // namespace regform
