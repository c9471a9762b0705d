/*
 * Runs the fsyncs of up to MaxFiles descriptors at once: Run starts writeback on all of them,
 * hands each file past the first to its own worker thread through that worker's start semaphore,
 * and syncs the first on the caller's thread. Each worker posts the shared done_ semaphore when
 * its fsync ends. Started creates the workers lazily, and Stop joins them.
 */
#include "platform/linux/parallel_commit.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace regform {
namespace {

// A worker only waits on semaphores and calls fsync, so a small stack is enough.
constexpr size_t WorkerStackSize = 64 * 1024;

int Sync(int fd) {
  return ::fsync(fd) == 0 ? 0 : errno;
}

void WaitFor(sem_t* semaphore) {
  // Waits again when a signal interrupts the wait; any other failure returns at once.
  while (::sem_wait(semaphore) != 0 && errno == EINTR) {
  }
}

}  // namespace

ParallelCommit::~ParallelCommit() {
  Stop();
}

void* ParallelCommit::WorkerLoop(void* argument) {
  Worker& worker = *static_cast<Worker*>(argument);
  for (;;) {
    WaitFor(&worker.start);
    // Stop sets this flag before posting start, so the worker sees it after waking and ends
    // instead of syncing.
    if (worker.stop) return nullptr;
    worker.result = Sync(worker.fd);
    ::sem_post(worker.done);
  }
}

bool ParallelCommit::Started() {
  if (running_ > 0 && started_in_ == ::getpid()) return true;
  if (running_ > 0) running_ = 0;               // started by the parent of a fork: none here
  // running_ is 0 here, so an earlier attempt in this same process failed; it is not tried again.
  if (started_in_ == ::getpid()) return false;  // tried here before, in vain
  started_in_ = ::getpid();
  ::sem_init(&done_, 0, 0);
  sigset_t all, previous;
  sigfillset(&all);
  // New threads inherit the creating thread's signal mask, so every signal is blocked while they
  // are created and the caller's own mask is put back afterwards.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, WorkerStackSize);
  for (Worker& worker : workers_) {
    worker.stop = false;
    worker.done = &done_;
    ::sem_init(&worker.start, 0, 0);
    if (pthread_create(&worker.thread, &attributes, WorkerLoop, &worker) != 0) break;
    ++running_;
  }
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // When fewer than all MaxFiles - 1 workers start, the ones that did are joined, running_ drops
  // to 0, and commits run one by one.
  if (running_ < MaxFiles - 1) Stop();
  return running_ > 0;
}

void ParallelCommit::Stop() {
  // Threads do not survive a fork, so a child has none to join.
  if (started_in_ != ::getpid()) return;
  for (int i = 0; i < running_; ++i) {
    workers_[i].stop = true;
    ::sem_post(&workers_[i].start);
    pthread_join(workers_[i].thread, nullptr);
  }
  running_ = 0;
}

void ParallelCommit::Run(const int* fds, int count, int* results) {
  if (count == 1 || !Started()) {
    for (int i = 0; i < count; ++i) results[i] = Sync(fds[i]);
    return;
  }
  // Start every file's writeback first, so that their data goes to the disk
  // together and the fsyncs meet in one commit of the journal.
  for (int i = 0; i < count; ++i) ::sync_file_range(fds[i], 0, 0, SYNC_FILE_RANGE_WRITE);
  // Worker i - 1 syncs fds[i]; for a count of 3, workers 0 and 1 take fds[1] and fds[2].
  for (int i = 1; i < count; ++i) {
    workers_[i - 1].fd = fds[i];
    ::sem_post(&workers_[i - 1].start);
  }
  results[0] = Sync(fds[0]);
  // Each worker posts done_ once, so count - 1 waits mean that every worker has stored its result.
  for (int i = 1; i < count; ++i) WaitFor(&done_);
  for (int i = 1; i < count; ++i) results[i] = workers_[i - 1].result;
}

}  // namespace regform
