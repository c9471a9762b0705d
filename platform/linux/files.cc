// Files on Linux. The files the program creates hold personal data (the
// database, the transfer file, the error log): a new file is readable and
// writable by its owner only; a file that is replaced keeps its mode. Every
// descriptor is opened close-on-exec; transfers loop until the whole block has
// moved, the file ends (a short read, error 0) or the system reports an error
// (its errno). Commit is fsync; a created, renamed or removed file also has its
// directory synced so that the change of the entry survives a crash. Rename is
// rename(2), which replaces the target in one step.
//
// Create opens with O_NOFOLLOW and without O_TRUNC: the file is cut only once
// it is known to be a regular file of the program's own user, so that a
// symbolic link or another user's file under the name is refused untouched.
// Rename looks at the entry it would replace (lstat) the same way.
#include "platform/linux/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace regform {
namespace {

// Splits `name` into its directory ("." when none) and its last component.
void SplitPath(const char* name, char* directory, size_t size, const char** base) {
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) {
    std::snprintf(directory, size, ".");
    *base = name;
    return;
  }
  const size_t length = slash == name ? 1 : size_t(slash - name);
  std::snprintf(directory, size, "%.*s", int(length), name);
  *base = slash + 1;
}

int SyncDirectoryOf(const char* name) {
  char directory[PATH_MAX];
  const char* base = nullptr;
  SplitPath(name, directory, sizeof directory, &base);
  return SyncDirectory(directory);
}

// Opens a regular file. The open itself does not wait (a FIFO would, for
// its other end), and anything but a regular file is given back at once.
int OpenRegular(const char* path, int flags, int* fd) {
  *fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (*fd < 0) return errno;
  struct stat info;
  int result = ::fstat(*fd, &info) != 0 ? errno : 0;
  if (result == 0 && !S_ISREG(info.st_mode)) result = NotRegularFile;
  if (result == 0 && ::fcntl(*fd, F_SETFL, ::fcntl(*fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    result = errno;
  }
  if (result != 0) {
    ::close(*fd);
    *fd = -1;
  }
  return result;
}

// Whether an existing file may be cut or replaced: a regular file of the
// program's own user. 0 or the reason (files.h).
int OwnRegularFile(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return SymbolicLink;
  if (!S_ISREG(info.st_mode)) return NotRegularFile;
  if (info.st_uid != ::geteuid()) return NotOwnFile;
  return 0;
}

}  // namespace

int RefusalOf(const char* path, int error) {
  if (error != EACCES && error != EPERM && error != ELOOP) return error;
  struct stat info;
  if (::lstat(path, &info) != 0) return error;
  const int refusal = OwnRegularFile(info);
  return refusal != 0 ? refusal : error;
}

namespace {

int OpenWithFlags(const char* name, int flags, FileHandle* handle) {
  *handle = NoFile;
  char path[PATH_MAX];
  if (!FindCaseBlind(name, path, sizeof path)) return ENOENT;
  int fd = -1;
  if (const int error = OpenRegular(path, flags, &fd)) return error;
  *handle = fd;
  return 0;
}

}  // namespace

int SyncDirectory(const char* directory) {
  const int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return result;
}

bool FindCaseBlind(const char* name, char* found, size_t size) {
  struct stat info;
  if (::stat(name, &info) == 0) {
    return std::snprintf(found, size, "%s", name) < int(size);
  }
  char directory[PATH_MAX];
  const char* base = nullptr;
  SplitPath(name, directory, sizeof directory, &base);
  DIR* dir = ::opendir(directory);
  if (dir == nullptr) return false;
  // Of several entries that match, the first in byte order wins, so the
  // choice does not depend on the directory's order.
  char best[NAME_MAX + 1] = "";
  while (const dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, base) != 0) continue;
    if (best[0] == '\0' || std::strcmp(entry->d_name, best) < 0) {
      std::snprintf(best, sizeof best, "%s", entry->d_name);
    }
  }
  ::closedir(dir);
  if (best[0] == '\0') return false;
  const bool has_directory = std::strchr(name, '/') != nullptr;
  const int length = has_directory
                         ? std::snprintf(found, size, "%.*s%s", int(base - name), name, best)
                         : std::snprintf(found, size, "%s", best);
  return length < int(size);
}

int LinuxFileSystem::Create(const char* name, FileHandle* handle) {
  *handle = NoFile;
  char path[PATH_MAX];
  if (!FindCaseBlind(name, path, sizeof path)) {
    if (std::snprintf(path, sizeof path, "%s", name) >= int(sizeof path)) return ENAMETOOLONG;
  }
  int fd = -1;
  if (const int error = OpenRegular(path, O_RDWR | O_CREAT | O_NOFOLLOW, &fd)) {
    return RefusalOf(path, error);
  }
  struct stat info;
  int error = ::fstat(fd, &info) != 0 ? errno : OwnRegularFile(info);
  if (error == 0 && ::ftruncate(fd, 0) != 0) error = errno;
  if (error == 0) error = SyncDirectoryOf(path);
  if (error != 0) {
    ::close(fd);
    return error;
  }
  *handle = fd;
  Track(fd);
  return 0;
}

LinuxFileSystem::~LinuxFileSystem() {
  for (OpenFile& file : open_) file.mapping.Unmap();
}

void LinuxFileSystem::Track(FileHandle handle) {
  if (!Tracked(handle)) return;
  OpenFile& file = open_[handle];
  file.position = 0;
  file.mapping.Unmap();  // left by a descriptor of that number that the system closed
  file.mapping.Map(handle);
}

int LinuxFileSystem::Open(const char* name, FileHandle* handle) {
  const int result = OpenWithFlags(name, O_RDWR, handle);
  if (result == 0) Track(*handle);
  return result;
}

int LinuxFileSystem::OpenReadOnly(const char* name, FileHandle* handle) {
  const int result = OpenWithFlags(name, O_RDONLY, handle);
  if (result == 0) Track(*handle);
  return result;
}

int LinuxFileSystem::Seek(FileHandle handle, int64_t offset) {
  if (!Tracked(handle)) return ::lseek(handle, off_t(offset), SEEK_SET) < 0 ? errno : 0;
  if (offset < 0) return EINVAL;
  open_[handle].position = offset;
  return 0;
}

void LinuxFileSystem::Prefetch(FileHandle handle, int64_t offset, size_t size) {
  if (Tracked(handle)) open_[handle].mapping.Prefetch(offset, size);
}

size_t LinuxFileSystem::Read(FileHandle handle, void* buffer, size_t size, int* error) {
  *error = 0;
  size_t moved = 0;
  if (Tracked(handle)) {
    OpenFile& file = open_[handle];
    if (file.mapping.Read(file.position, buffer, size, &moved, error)) {
      file.position += int64_t(moved);
      return moved;
    }
  }
  while (moved < size) {
    char* at = static_cast<char*>(buffer) + moved;
    const ssize_t n = Tracked(handle) ? ::pread(handle, at, size - moved, open_[handle].position)
                                      : ::read(handle, at, size - moved);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      break;
    }
    if (n == 0) break;  // end of file: a short read
    moved += size_t(n);
    if (Tracked(handle)) open_[handle].position += n;
  }
  return moved;
}

size_t LinuxFileSystem::Write(FileHandle handle, const void* buffer, size_t size, int* error) {
  *error = 0;
  size_t moved = 0;
  if (Tracked(handle)) {
    OpenFile& file = open_[handle];
    if (file.mapping.Write(file.position, buffer, size, &moved, error)) {
      file.position += int64_t(moved);
      return moved;
    }
  }
  while (moved < size) {
    const char* at = static_cast<const char*>(buffer) + moved;
    const ssize_t n = Tracked(handle) ? ::pwrite(handle, at, size - moved, open_[handle].position)
                                      : ::write(handle, at, size - moved);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : EIO;
      break;
    }
    moved += size_t(n);
    if (Tracked(handle)) {
      open_[handle].position += n;
      open_[handle].mapping.Wrote(open_[handle].position);
    }
  }
  return moved;
}

int64_t LinuxFileSystem::Length(FileHandle handle, int* error) {
  if (Tracked(handle) && open_[handle].mapping.Writable()) {
    *error = 0;
    return open_[handle].mapping.Length();
  }
  struct stat info;
  if (::fstat(handle, &info) != 0) {
    *error = errno;
    return -1;
  }
  *error = 0;
  return int64_t(info.st_size);
}

// A file under bulk writes is committed at the length its writes gave it.
int LinuxFileSystem::Commit(FileHandle handle) {
  if (Tracked(handle)) {
    if (const int error = open_[handle].mapping.Trim()) return error;
  }
  return ::fsync(handle) == 0 ? 0 : errno;
}

// The files go to the parallel commit in rounds of at most MaxFiles, each
// trimmed first as Commit does.
void LinuxFileSystem::CommitAll(const FileHandle* handles, int count, int* results) {
  int trimmed[ParallelCommit::MaxFiles];
  while (count > 0) {
    const int round = count < ParallelCommit::MaxFiles ? count : ParallelCommit::MaxFiles;
    for (int i = 0; i < round; ++i) {
      trimmed[i] = Tracked(handles[i]) ? open_[handles[i]].mapping.Trim() : 0;
    }
    parallel_commit_.Run(handles, round, results);
    for (int i = 0; i < round; ++i) {
      if (trimmed[i] != 0) results[i] = trimmed[i];
    }
    handles += round;
    results += round;
    count -= round;
  }
}

int LinuxFileSystem::BeginBulkWrites(FileHandle handle) {
  if (!Tracked(handle)) return EBADF;
  return open_[handle].mapping.BeginWrites();
}

int LinuxFileSystem::EndBulkWrites(FileHandle handle) {
  if (!Tracked(handle)) return EBADF;
  return open_[handle].mapping.EndWrites();
}

bool LinuxFileSystem::WriteInPlace(FileHandle handle, int64_t offset, size_t size,
                                   WriteVisitor fill, void* context, int* error) {
  return Tracked(handle) && open_[handle].mapping.WriteInPlace(offset, size, fill, context, error);
}

int LinuxFileSystem::Close(FileHandle handle) {
  int trimmed = 0;
  if (Tracked(handle)) {
    trimmed = open_[handle].mapping.EndWrites();
    open_[handle].mapping.Unmap();
  }
  // The descriptor is gone even when close reports an error; do not retry.
  const int closed = ::close(handle) == 0 ? 0 : errno;
  return closed != 0 ? closed : trimmed;
}

bool LinuxFileSystem::FindName(const char* name, char* found, size_t size) {
  return FindCaseBlind(name, found, size);
}

int LinuxFileSystem::Rename(const char* from, const char* to) {
  char source[PATH_MAX];
  char target[PATH_MAX];
  if (!FindCaseBlind(from, source, sizeof source)) return ENOENT;
  if (!FindCaseBlind(to, target, sizeof target)) {
    if (std::snprintf(target, sizeof target, "%s", to) >= int(sizeof target)) return ENAMETOOLONG;
  }
  struct stat replaced;
  if (::lstat(target, &replaced) == 0) {
    if (const int error = OwnRegularFile(replaced)) return error;
  }
  if (::rename(source, target) != 0) return errno;
  return SyncDirectoryOf(target);
}

int LinuxFileSystem::Remove(const char* name) {
  char path[PATH_MAX];
  if (!FindCaseBlind(name, path, sizeof path)) return ENOENT;
  if (::unlink(path) != 0) return errno;
  return SyncDirectoryOf(path);
}

int LinuxFileSystem::Truncate(const char* name, int64_t length) {
  int fd = NoFile;
  if (const int error = OpenWithFlags(name, O_WRONLY, &fd)) return error;
  int result = ::ftruncate(fd, length) == 0 ? 0 : errno;
  if (result == 0 && ::fsync(fd) != 0) result = errno;
  ::close(fd);
  return result;
}

}  // namespace regform
