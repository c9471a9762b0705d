// One open file read through a shared mapping instead of a system call per
// read.
//
// The file is mapped once, read-only and shared, over a reserve of address
// space far larger than any database file, so that it never needs mapping
// again as it grows: pages the file grows into become readable by
// themselves. A read copies from the mapping after checking the range
// against the file's length as last known. That length follows the
// writes made through this handle; it is looked up again (fstat) when a read
// reaches into its last page or past it, where another program's growth or
// cut would show. A cut elsewhere makes the pages past the new end raise
// SIGBUS, which the bus guard turns into a failed copy: the length is then
// looked up again, and the read comes out short, as a read through the
// system would.
//
// When the system will not map the file, or a range lies past the reserve,
// the caller reads through the system as before.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regform {

class MappedFile {
 public:
  static constexpr int64_t Reserve = int64_t{1} << 36;  // 64 GiB of address space

  // Maps the file open on fd. False, leaving the file unmapped, when the
  // system will not.
  bool Map(int fd);
  void Unmap();
  bool Mapped() const { return base_ != nullptr; }

  // Reads up to size bytes at offset: true with the bytes moved (fewer at
  // the end of the file) and the error (0, or the system's error number);
  // false when the range is not in the mapping.
  bool Read(int64_t offset, void* to, size_t size, size_t* moved, int* error);
  // A write through this handle ended at `end`.
  void Wrote(int64_t end) {
    if (end > length_) length_ = end;
  }

 private:
  int LookUpLength();

  char* base_ = nullptr;
  int fd_ = -1;
  int64_t length_ = 0;  // the file's length as last known
};

}  // namespace regform
