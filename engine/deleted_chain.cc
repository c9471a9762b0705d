// The deleted-chain walk (see deleted_chain.h for its steps).
#include "engine/deleted_chain.h"

#include "engine/file_format.h"

namespace regform {
namespace {

// Record slots run from 1 to slot_count - 1, because slot 0 is the header; with slot_count 5, only
// 1 to 4 pass, so a link of 0 is never followed.
bool IsRecordSlot(int32_t slot, int32_t slot_count) {
  return slot >= 1 && slot < slot_count;
}

ChainWalk EndWalk(ChainWalk walk, ChainEnd end, int32_t bad_link, int32_t holder) {
  walk.end = end;
  walk.bad_link = bad_link;
  walk.holder = holder;
  return walk;
}

}  // namespace

bool IsSoundChainLink(int32_t link, int32_t slot_count) {
  return link == EndOfChain || IsRecordSlot(link, slot_count);
}

ChainWalk WalkDeletedChain(ChainSlots& slots, int32_t first_free, int32_t slot_count,
                           int32_t max_length) {
  ChainWalk walk;
  // 0 stands for the header's first_free until the first step; afterwards holder is the slot whose
  // link named the current slot.
  int32_t holder = 0;
  int32_t slot = first_free;
  while (slot != EndOfChain) {
    if (!IsRecordSlot(slot, slot_count)) return EndWalk(walk, ChainEnd::BadLink, slot, holder);
    // This is checked before the read, so a caller whose Taken always answers false still stops
    // after at most max_length + 1 reads.
    if (walk.length == max_length) return EndWalk(walk, ChainEnd::TooLong, 0, holder);
    int32_t link = 0;
    if (!slots.ReadLink(slot, link)) return EndWalk(walk, ChainEnd::BadLink, slot, holder);
    if (!IsSoundChainLink(link, slot_count)) return EndWalk(walk, ChainEnd::BadLink, link, slot);
    slots.Take(slot);
    ++walk.length;
    // The slot is taken first, so length counts the slot whose link closes the cycle.
    if (link != EndOfChain && slots.Taken(link)) return EndWalk(walk, ChainEnd::Cycle, link, slot);
    holder = slot;
    slot = link;
  }
  return walk;
}

}  // namespace regform
