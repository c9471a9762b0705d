// The deleted slots' bitmap (deleted_slots.h).
#include "register/deleted_slots.h"

#include <cstdint>

#include "engine/file_format.h"
#include "register/record_layout.h"

namespace regform {

// A link outside the file, or one back to a slot already on the chain (a
// chain longer than the file), is damage: reported for the slot that holds
// it (0 for the header).
DeletedSlots::DeletedSlots(RecordFile& data) : data_(data) {
  const RecordNumber slot_count = RecordFileSize(data_);
  // An empty chain, or a data file that is not open (no slots at all, and
  // nothing to walk): no slot is left out.
  if (data_.first_free == EndOfChain || slot_count < 1) return;
  deleted_.assign(static_cast<size_t>(slot_count), false);
  const ChainWalk walk = WalkDeletedChain(*this, data_.first_free, slot_count, INT32_MAX);
  if (walk.end != ChainEnd::Terminated) ReportDamagedFile(data_, walk.holder);
}

bool DeletedSlots::ReadLink(int32_t slot, int32_t& link) {
  RegisterRecord slot_bytes;
  ReadRecord(data_, slot, &slot_bytes);
  link = DecodeChainLink(slot_bytes.bytes);
  return true;
}

}  // namespace regform
