// Insertion and deletion of keys, with page splits, borrowing, merging and a
// growing and shrinking root.
#pragma once

#include "engine/key_index.h"

namespace regform {

void InsertKey(KeyIndex& index, RecordNumber& record_number, uint8_t* key);
void RemoveKey(KeyIndex& index, RecordNumber& record_number, uint8_t* key);

}  // namespace regform
