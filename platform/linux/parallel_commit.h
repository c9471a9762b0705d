// Commits of several files at the same time. Each file's fsync runs on its
// own thread (the caller's for the first), so that the file system can
// serve them with one flush of its journal and of the disk's cache rather
// than one after the other. The threads are started once, at the first
// commit of more than one file, wait on a semaphore between commits, and
// block every signal, so that the program's signal handlers keep running on
// its main thread. When the system gives no thread, the files are committed
// one after the other.
#pragma once

#include <pthread.h>
#include <semaphore.h>
#include <sys/types.h>

namespace regform {

class ParallelCommit {
 public:
  static constexpr int MaxFiles = 4;  // committed together at most

  ParallelCommit() = default;
  ParallelCommit(const ParallelCommit&) = delete;
  ParallelCommit& operator=(const ParallelCommit&) = delete;
  ~ParallelCommit();

  // fsync of each of count (1 to MaxFiles) descriptors; results[i] is 0 or
  // the errno of fds[i]. Returns when every one has finished.
  void Run(const int* fds, int count, int* results);

 private:
  struct Worker {
    pthread_t thread;
    sem_t start;
    sem_t* done = nullptr;
    int fd = -1;
    int result = 0;
    bool stop = false;
  };
  static void* WorkerLoop(void* worker);
  // False when no thread could be had (commits then run one by one).
  bool Started();
  void Stop();

  Worker workers_[MaxFiles - 1];
  sem_t done_;
  int running_ = 0;       // workers started
  pid_t started_in_ = 0;  // the process that started them (a forked child has none)
};

}  // namespace regform
