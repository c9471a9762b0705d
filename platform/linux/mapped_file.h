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
//
// For heavy rewriting (an index built anew) the mapping can also take the
// writes, without a system call each: between BeginWrites and EndWrites it
// is writable, writes copy into it, and the file is made longer ahead of
// them in steps of GrowthStep bytes (holes that read as zeros, as a gap left
// by a positioned write does). Meanwhile the length that counts is the one
// the writes gave the file, and reads and the length look no further;
// EndWrites cuts the file back to it. A page the system cannot back (a full
// disk) faults, and the guard turns that into a failed write, with the
// error the system gives when asked to reserve the page's blocks (ENOSPC or
// EDQUOT for a full disk or quota; EIO when it has no better word). Until
// EndWrites the file may be longer than its contents, with zeros at its end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regform {

class MappedFile {
 public:
  // The address space asked for; where the system grants less (a limit on
  // address space, a tool that watches memory), smaller reserves are tried.
  static constexpr int64_t Reserve = int64_t{1} << 36;  // 64 GiB

  // Maps the file open on fd. False, leaving the file unmapped, when the
  // system will not.
  bool Map(int fd);
  void Unmap();

  // Reads up to size bytes at offset: true with the bytes moved (fewer at
  // the end of the file) and the error (0, or the system's error number);
  // false when the range is not in the mapping.
  bool Read(int64_t offset, void* to, size_t size, size_t* moved, int* error);
  // Asks the processor to bring [offset, offset + size) of the mapping into
  // its caches, where it lies within the file's length as last known (a
  // prefetch never faults: a page not yet mapped in is skipped).
  void Prefetch(int64_t offset, size_t size) const;
  // A write through this handle ended at `end`.
  void Wrote(int64_t end) {
    if (end > length_) length_ = end;
  }

  // Writes into the mapping from now on; 0 or the system's error number (the
  // file then stays as it was, written with pwrite).
  int BeginWrites();
  bool Writable() const { return writable_; }
  // Like Read, for a write (a WriteInPlace that copies from `from`); false
  // when the range is not in the mapping or the mapping takes no writes.
  bool Write(int64_t offset, const void* from, size_t size, size_t* moved, int* error);
  // The file's length as the writes gave it (while writable).
  int64_t Length() const { return length_; }
  // FileSystem::WriteInPlace on the mapping, while it takes the writes.
  bool WriteInPlace(int64_t offset, size_t size, void (*fill)(uint8_t*, void*), void* context,
                    int* error);
  // Cuts the file to the length the writes gave it; 0 or the error number.
  int Trim();
  // Trim, and reads only again.
  int EndWrites();

  static constexpr int64_t GrowthStep = int64_t{1} << 20;

 private:
  // Whether [offset, offset + size) lies within the reserve.
  bool InReserve(int64_t offset, size_t size) const;
  int LookUpLength();
  // Why the pages of [offset, offset + size) could not be backed.
  int BackingError(int64_t offset, size_t size) const;
  // Makes the file at least end bytes long on disk, a growth step at a time,
  // while the mapping takes the writes; 0 or the error number.
  int GrowTo(int64_t end);

  char* base_ = nullptr;
  int64_t reserved_ = 0;  // bytes of address space mapped
  int fd_ = -1;
  int64_t length_ = 0;  // the file's length as last known, or as the writes made it
  bool writable_ = false;
  int64_t allocated_ = 0;  // while writable: the file's length on disk, >= length_
};

}  // namespace regform
