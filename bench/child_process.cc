/*
 * Runs one side's jobs in a child process and hands the child's SideResult back to the parent;
 * RunInChild is the only entry point.
 */
#include "bench/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace regform::bench {
namespace {

bool WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes is treated as a failure rather than retried forever.
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

size_t ReadAll(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, bytes + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    // End of file, or an error, stops the loop; the caller compares the count with the size it
    // wanted.
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

void DescribeEnd(SideResult& result, int status) {
  if (WIFEXITED(status)) {
    Fail(result, "the child process exited with code %d", WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    Fail(result, "the child process was killed by signal %d", WTERMSIG(status));
  } else {
    Fail(result, "the child process ended with status %d", status);
  }
}

}  // namespace

// Runs one side's jobs in a forked child and returns its SideResult to the parent through a pipe
// as raw bytes. This works because the child is a copy of this same program, so the struct layout
// matches on both ends. The parent reads until it has the whole struct or the pipe closes, then
// reaps the child. A short read replaces the result with a description of how the child ended. A
// full read from a child that did not exit with 0 keeps the measures but is marked failed.
SideResult RunInChild(SideJobs jobs, const RunConfig& config) {
  SideResult result;
  int channel[2];
  if (pipe(channel) != 0) {
    Fail(result, "pipe: %s", std::strerror(errno));
    return result;
  }
  // Buffered output is flushed before fork, so that it is not written a second time by the child.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    Fail(result, "fork: %s", std::strerror(errno));
    close(channel[0]);
    close(channel[1]);
    return result;
  }
  if (child == 0) {
    close(channel[0]);
    const SideResult own = jobs(config);
    const bool sent = WriteAll(channel[1], &own, sizeof own);
    // The child flushes its own output, because _exit skips stdio's flushing at exit.
    std::fflush(nullptr);
    _exit(sent ? 0 : 1);
  }
  close(channel[1]);
  const size_t got = ReadAll(channel[0], &result, sizeof result);
  close(channel[0]);
  int status = 0;
  // waitpid is retried when interrupted, so that the child is always reaped.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (got != sizeof result) {
    // Partial bytes are thrown away and only the description of how the child ended is kept.
    result = SideResult{};
    DescribeEnd(result, status);
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    DescribeEnd(result, status);
  }
  return result;
}

}  // namespace regform::bench
