/*
 * Maps each file read-only over a large address reserve, so reads copy straight from memory, and,
 * between BeginWrites and EndWrites, lets writes copy into a writable mapping. While writable, the
 * file is grown ahead in GrowthStep steps with ftruncate, and Trim cuts it back to length_, the
 * end actually written. Every copy runs guarded (bus_guard.h), so a fault becomes an error: on
 * reads a file cut by another program, on writes a lack of disk blocks. A false return means the
 * caller falls back to pread or pwrite.
 */
#include "platform/linux/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/bus_guard.h"

namespace regform {
namespace {

constexpr int64_t SmallestReserve = int64_t{1} << 28;  // 256 MiB

int64_t PageSize() {
  static const int64_t size = sysconf(_SC_PAGESIZE);
  return size;
}

}  // namespace

bool MappedFile::InReserve(int64_t offset, size_t size) const {
  // Size is checked first, so reserved_ - size cannot go negative and offset + size never
  // overflows.
  return offset >= 0 && size <= size_t(reserved_) && offset <= reserved_ - int64_t(size);
}

bool MappedFile::Map(int fd) {
  InstallBusGuard();
  void* base = MAP_FAILED;
  // Each failed mmap divides the size by 16; below SmallestReserve it gives up. reserved_ ends at
  // the size that succeeded.
  for (int64_t size = Reserve; base == MAP_FAILED && size >= SmallestReserve; size /= 16) {
    base = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED | MAP_NORESERVE, fd, 0);
    reserved_ = size;
  }
  if (base == MAP_FAILED) return false;
  base_ = static_cast<char*>(base);
  fd_ = fd;
  length_ = 0;
  // Without a known length the mapping is dropped, never kept half set up.
  if (LookUpLength() != 0) {
    Unmap();
    return false;
  }
  return true;
}

void MappedFile::Unmap() {
  if (base_ != nullptr) ::munmap(base_, size_t(reserved_));
  base_ = nullptr;
  reserved_ = 0;
  fd_ = -1;
  length_ = 0;
  writable_ = false;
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
  if (base_ == nullptr || !InReserve(offset, size)) return false;
  // Growth or a cut by another program shows in the last page first.
  const int64_t last_page = length_ - length_ % PageSize();
  if (!writable_ && offset + int64_t(size) > last_page) {
    if ((*error = LookUpLength()) != 0) return true;
  }
  // The first pass uses the known length; after a fault the length is refreshed once and the copy
  // retried.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Length 100, offset 90, size 20: 10 bytes are copied.
    const int64_t available = std::clamp<int64_t>(length_ - offset, 0, int64_t(size));
    // At or past the end: a short read with error 0.
    if (available == 0) return true;
    if (GuardedCopy(to, base_ + offset, size_t(available))) {
      *moved = size_t(available);
      return true;
    }
    // A page past the end: the file was cut meanwhile.
    if (writable_) break;
    if ((*error = LookUpLength()) != 0) return true;
  }
  // Still failing within the file's length: the system cannot read the page.
  *error = EIO;
  return true;
}

void MappedFile::Prefetch(int64_t offset, size_t size) const {
  constexpr int64_t Line = 64;
  if (base_ == nullptr || !InReserve(offset, size) || offset + int64_t(size) > length_) return;
  for (int64_t at = offset & ~(Line - 1); at < offset + int64_t(size); at += Line) {
    __builtin_prefetch(base_ + at);
  }
}

int MappedFile::BeginWrites() {
  if (base_ == nullptr) return ENODEV;
  if (writable_) return 0;
  if (const int error = LookUpLength()) return error;
  if (::mprotect(base_, size_t(reserved_), PROT_READ | PROT_WRITE) != 0) return errno;
  writable_ = true;
  // Growth is counted from the file's present length.
  allocated_ = length_;
  return 0;
}

int MappedFile::GrowTo(int64_t end) {
  if (end <= allocated_) return 0;
  // Rounds the end up to a whole step, capped at the reserve.
  const int64_t grown = std::min(reserved_, (end + GrowthStep - 1) / GrowthStep * GrowthStep);
  if (::ftruncate(fd_, off_t(grown)) != 0) return errno;
  allocated_ = grown;
  return 0;
}

// Reserving the blocks of the range answers with the system's own error for
// the want of room; a file system that cannot reserve is asked whether it
// has any block left for this process.
int MappedFile::BackingError(int64_t offset, size_t size) const {
  // FALLOC_FL_KEEP_SIZE reserves blocks without changing the file's length.
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(size)) != 0) {
    if (errno == ENOSPC || errno == EDQUOT) return errno;
    struct statvfs space;
    const bool full = ::fstatvfs(fd_, &space) == 0 &&
                      (::geteuid() == 0 ? space.f_bfree == 0 : space.f_bavail == 0);
    if (full) return ENOSPC;
  }
  return EIO;
}

int MappedFile::Trim() {
  if (!writable_ || allocated_ == length_) return 0;
  if (::ftruncate(fd_, off_t(length_)) != 0) return errno;
  allocated_ = length_;
  return 0;
}

int MappedFile::EndWrites() {
  if (!writable_) return 0;
  const int error = Trim();
  ::mprotect(base_, size_t(reserved_), PROT_READ);
  writable_ = false;
  return error;
}

namespace {

struct FillCall {
  uint8_t* bytes;
  void (*fill)(uint8_t*, void*);
  void* context;
};

void CallFill(void* argument) {
  const FillCall& call = *static_cast<FillCall*>(argument);
  call.fill(call.bytes, call.context);
}

}  // namespace

bool MappedFile::WriteInPlace(int64_t offset, size_t size, void (*fill)(uint8_t*, void*),
                              void* context, int* error) {
  *error = 0;
  if (!writable_ || !InReserve(offset, size)) return false;
  const int64_t end = offset + int64_t(size);
  // The file is lengthened before the pages are touched, since a mapped page past the file's end
  // faults.
  if ((*error = GrowTo(end)) != 0) return true;
  FillCall call{reinterpret_cast<uint8_t*>(base_ + offset), fill, context};
  if (!GuardedCall(CallFill, &call, call.bytes, size)) {
    *error = BackingError(offset, size);
    return true;
  }
  Wrote(end);
  return true;
}

namespace {

struct CopyFrom {
  const void* from;
  size_t size;
};

void Copy(uint8_t* to, void* argument) {
  const CopyFrom& copy = *static_cast<CopyFrom*>(argument);
  std::memcpy(to, copy.from, copy.size);
}

}  // namespace

bool MappedFile::Write(int64_t offset, const void* from, size_t size, size_t* moved, int* error) {
  *moved = 0;
  CopyFrom copy{from, size};
  // False when not writable or outside the reserve; the caller then uses pwrite.
  if (!WriteInPlace(offset, size, Copy, &copy, error)) return false;
  // All bytes move or none do.
  if (*error == 0) *moved = size;
  return true;
}

}  // namespace regform
