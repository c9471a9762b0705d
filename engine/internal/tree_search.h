// The key order and the search within a page and down the tree, inside the
// engine: shared by the lookups (key_search.cc) and by insertion and
// deletion (key_update.cc).
#pragma once

#include <cstdint>

#include "engine/key_index.h"

namespace regform {

// Shortens a length-prefixed key to key_length in place.
void TruncateKey(uint8_t* key, int key_length);
// Key order: bytes as unsigned, the shorter first on a common prefix, then,
// where duplicates are allowed, the record number.
int CompareKeys(const uint8_t* a, const uint8_t* b, RecordNumber a_record, RecordNumber b_record,
                bool allow_duplicates);
struct PageSearch {
  bool found;
  int k;  // the equal item when found
  int r;  // items ordered before the key
};
PageSearch SearchInPage(const IndexPage* page, const uint8_t* key, RecordNumber record_number,
                        bool allow_duplicates);

}  // namespace regform
