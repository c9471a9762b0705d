// The walk of a record file's deleted chain, the one walk that the engine's
// check at open, the utilities that leave deleted slots out and the database
// checker share. It follows the links from first_free and says how the chain
// ends; reading a slot's link, and what becomes of the slots on the way, is
// the caller's (ChainSlots), so that each caller keeps its own way of reading
// and of reacting: the engine stops the program, the utilities stop it too,
// the checker reports and goes on.
//
// For each slot in chain order, the walk:
// 1. ends with BadLink when the slot is no record slot (1..slot_count-1):
//    bad_link is the slot, holder the slot whose link named it (0 for the
//    header's first_free);
// 2. ends with TooLong when max_length slots are on the chain already
//    (holder is the last slot taken);
// 3. reads the slot's link; one that cannot be read ends the walk as in 1;
// 4. ends with BadLink when the link is neither -1 nor a record slot:
//    bad_link is the link, holder the slot (which is not taken);
// 5. takes the slot onto the chain (length counts it);
// 6. ends with Cycle when the link names a slot already taken: bad_link is
//    the link, holder the slot;
// 7. ends with Terminated on a link of -1, else goes on with the link.
//
// Promises: no allocation; every link is checked before it is followed; the
// walk ends after at most max_length + 1 reads.
#pragma once

#include <cstdint>

namespace regform {

enum class ChainEnd : uint8_t { Terminated, BadLink, Cycle, TooLong };

struct ChainWalk {
  ChainEnd end = ChainEnd::Terminated;
  int32_t length = 0;    // slots taken
  int32_t bad_link = 0;  // the link that ended a BadLink or Cycle walk
  int32_t holder = 0;    // the slot that holds it; 0: the header's first_free
};

class ChainSlots {
 public:
  // The link in slot's first four bytes; false when it cannot be read.
  virtual bool ReadLink(int32_t slot, int32_t& link) = 0;
  // The slot is on the chain.
  virtual void Take(int32_t slot) { (void)slot; }
  // Whether the slot was taken already. A caller that keeps no record of the
  // slots answers false and bounds the walk by max_length instead.
  virtual bool Taken(int32_t slot) const {
    (void)slot;
    return false;
  }

 protected:
  ~ChainSlots() = default;
};

// A link that may stand in a header or a deleted slot: -1, or a record slot.
bool IsSoundChainLink(int32_t link, int32_t slot_count);

ChainWalk WalkDeletedChain(ChainSlots& slots, int32_t first_free, int32_t slot_count,
                           int32_t max_length);

}  // namespace regform
