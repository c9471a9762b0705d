// The data file's deleted slots as a bitmap of its slots.
//
// The data file marks a deleted slot only by its place on the deleted chain
// that starts in the header (first_free, then the link in bytes 0..3 of each
// deleted slot, -1 at the end). The rebuild and the dump follow that chain
// once, into this bitmap, and leave those slots out: an index never gets a
// key for a deleted slot, and a dump never hands one to a later load. A
// chain that leaves the file or runs longer than the file has slots is a
// damaged file: error 1006 through ReportDamagedFile, which ends the program
// in the engine's fatal error.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/deleted_chain.h"
#include "engine/record_file.h"

namespace regform {

// Slots 1..slot_count-1 that lie on the deleted chain. Stays empty when the
// chain is empty, so a file without deleted slots costs no memory.
class DeletedSlots final : private ChainSlots {
 public:
  explicit DeletedSlots(RecordFile& data);
  bool Contains(RecordNumber slot) const {
    return !deleted_.empty() && deleted_[static_cast<size_t>(slot)];
  }
  const std::vector<bool>& Slots() const { return deleted_; }

 private:
  bool ReadLink(int32_t slot, int32_t& link) override;
  void Take(int32_t slot) override { deleted_[static_cast<size_t>(slot)] = true; }
  bool Taken(int32_t slot) const override { return deleted_[static_cast<size_t>(slot)]; }

  RecordFile& data_;
  std::vector<bool> deleted_;
};

}  // namespace regform
