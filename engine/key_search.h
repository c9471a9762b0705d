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

// Internal, also used by insertion and deletion.
void TruncateKey(uint8_t* key, int key_length);
int CompareKeys(const uint8_t* a, const uint8_t* b, RecordNumber a_record, RecordNumber b_record,
                bool allow_duplicates);
struct PageSearch {
  bool found;
  int k;  // the equal item when found
  int r;  // items ordered before the key
};
PageSearch SearchInPage(const IndexPage* page, const uint8_t* key, RecordNumber record_number,
                        bool allow_duplicates);
void DescendToKey(KeyIndex& index, RecordNumber& record_number, uint8_t* key);

}  // namespace regform
