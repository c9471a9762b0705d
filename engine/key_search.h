// Key order, lookups and stepping through an index.
#pragma once

#include <cstdint>

#include "engine/key_index.h"

namespace regform {

// Keys are length-prefixed: key[0] is the length, key[1..] the characters.
// Every public operation shortens the caller's key to key_length in place.
void FindExactKey(KeyIndex& index, RecordNumber& record_number, uint8_t* key);
void FindNearestKey(KeyIndex& index, RecordNumber& record_number, uint8_t* key);
void StepNextKey(KeyIndex& index, RecordNumber& record_number, uint8_t* key);
void StepPrevKey(KeyIndex& index, RecordNumber& record_number, uint8_t* key);
// Whether two length-prefixed keys are equal.
bool SameKey(const uint8_t* a, const uint8_t* b);

// The index's position, for a caller that has to set it again after the
// file changed under it (another program's work): ReadCurrentKey copies the
// item at the position (false when there is none); SeekKeyItem sets the
// position to the item with this key and record number (true), or, when
// there is no such item, to the last item before the place it would have
// (no position when there is none), so that StepNextKey gives the first
// item after that place. Neither changes LastOpOk's meaning for the caller.
bool ReadCurrentKey(KeyIndex& index, RecordNumber& record_number, uint8_t* key);
bool SeekKeyItem(KeyIndex& index, RecordNumber record_number, const uint8_t* key);

}  // namespace regform
