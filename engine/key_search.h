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

}  // namespace regform
