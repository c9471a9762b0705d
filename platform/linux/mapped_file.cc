#include "platform/linux/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/bus_guard.h"

namespace regform {
namespace {

int64_t PageSize() {
  static const int64_t size = sysconf(_SC_PAGESIZE);
  return size;
}

}  // namespace

bool MappedFile::Map(int fd) {
  InstallBusGuard();
  void* base = ::mmap(nullptr, size_t(Reserve), PROT_READ, MAP_SHARED | MAP_NORESERVE, fd, 0);
  if (base == MAP_FAILED) return false;
  base_ = static_cast<char*>(base);
  fd_ = fd;
  length_ = 0;
  if (LookUpLength() != 0) {
    Unmap();
    return false;
  }
  return true;
}

void MappedFile::Unmap() {
  if (base_ != nullptr) ::munmap(base_, size_t(Reserve));
  base_ = nullptr;
  fd_ = -1;
  length_ = 0;
}

int MappedFile::LookUpLength() {
  struct stat info;
  if (::fstat(fd_, &info) != 0) return errno;
  length_ = int64_t(info.st_size);
  return 0;
}

bool MappedFile::Read(int64_t offset, void* to, size_t size, size_t* moved, int* error) {
  *moved = 0;
  *error = 0;
  if (base_ == nullptr || offset < 0 || size > size_t(Reserve) ||
      offset > Reserve - int64_t(size)) {
    return false;
  }
  // Growth or a cut by another program shows in the last page first.
  const int64_t last_page = length_ - length_ % PageSize();
  if (offset + int64_t(size) > last_page) {
    if ((*error = LookUpLength()) != 0) return true;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int64_t available = std::clamp<int64_t>(length_ - offset, 0, int64_t(size));
    if (available == 0) return true;
    if (GuardedCopy(to, base_ + offset, size_t(available))) {
      *moved = size_t(available);
      return true;
    }
    // A page past the end: the file was cut meanwhile.
    if ((*error = LookUpLength()) != 0) return true;
  }
  // Still failing within the file's length: the system cannot read the page.
  *error = EIO;
  return true;
}

}  // namespace regform
