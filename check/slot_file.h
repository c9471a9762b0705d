// Read-only view of a record file through the platform's FileSystem, for the
// database checker: the header, the number of whole slots, any slot's bytes,
// the deleted chain followed with every link checked, and the faults of the
// file's length, header and chain as findings. Nothing here trusts the file:
// any length, header or link is handled without crashing or looping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/findings.h"
#include "engine/deleted_chain.h"
#include "engine/file_format.h"
#include "platform/files.h"

namespace regform {

// The deleted chain as far as it can be trusted: slots holds, in chain order,
// each slot whose own link is sound or cuts a cycle; walk tells how the chain
// ended (Terminated, BadLink or Cycle). A slot whose own link names no slot
// is not taken as deleted: it most likely holds a record written over a slot
// that was on the chain.
struct DeletedChain {
  std::vector<int32_t> slots;
  ChainWalk walk;
};

class SlotFile {
 public:
  // Opens `name` read-only with slots of `slot_length` bytes. False (with
  // error() set) when the file cannot be opened.
  bool Open(FileSystem& files, const char* name, uint32_t slot_length);
  ~SlotFile();

  int error() const { return error_; }
  int64_t length() const { return length_; }
  // Whole slots in the file, header included.
  int32_t slot_count() const { return slot_count_; }
  bool has_header() const { return slot_count_ >= 1; }
  const RecordFileHeader& header() const { return header_; }

  // Reads slot n into `bytes` (resized to the slot length). False on a short
  // read or when n is out of range.
  bool ReadSlot(int32_t n, std::vector<uint8_t>& bytes);
  // Reads slot n into `bytes`, which has room for the slot length. False on
  // a short read or when n is out of range.
  bool ReadSlot(int32_t n, uint8_t* bytes);
  // A hint that ReadPart(n, offset, size) comes soon (FileSystem::Prefetch).
  void Prefetch(int32_t n, uint32_t offset, uint32_t size);
  // Reads `size` bytes of slot n from its byte `offset` on into `bytes`:
  // a field of a record, without the rest of the slot. False on a short
  // read, when n is out of range, or when the bytes lie beyond the slot.
  bool ReadPart(int32_t n, uint32_t offset, uint32_t size, uint8_t* bytes);
  // The int32 in the first four bytes of slot n; false when unreadable.
  bool ReadLink(int32_t n, int32_t& link);

  // Follows the chain from the header's first_free, every link checked.
  DeletedChain FollowChain();

 private:
  FileSystem* files_ = nullptr;
  FileHandle handle_ = NoFile;
  int error_ = 0;
  int64_t length_ = 0;
  uint32_t slot_length_ = 0;
  int32_t slot_count_ = 0;
  RecordFileHeader header_;
};

// The finding for a file that cannot be opened.
std::string OpenFailure(const char* name, int error);

// The finding for a file too short to hold its header slot.
std::string ShorterThanOneSlot(const char* name, int64_t length, uint32_t slot_length);

// The faults of a record file's length (a partial slot), of its header
// (record_length; root_page too when check_root) and of its deleted chain (a
// bad link, a cycle, a free_count other than the chain's length), each a
// finding that begins with name.
void CheckSlotFile(SlotFile& file, const char* name, uint32_t slot_length, bool check_root,
                   const DeletedChain& chain, Findings& findings);

}  // namespace regform
