// Walks the B-tree of an index file read-only and checks its invariants:
// page numbers in range and not on the deleted chain, every page reached
// once, item counts, key lengths, key order within pages and between a page
// and its subtrees, leaves all at one depth, and no page left outside both
// the tree and the chain. Collects every item it reaches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/findings.h"
#include "tools/slot_file.h"

namespace regform {

struct IndexItem {
  std::string key;  // the key's characters (length byte applied)
  int32_t record_number = 0;
  int32_t page = 0;
};

struct IndexWalk {
  std::vector<IndexItem> items;  // in key order as far as the tree is sound
  bool tree_sound = true;        // no structural fault was found
};

// `file` is the open index; `free_slots` the slots of its (checked) deleted
// chain. Findings are prefixed with `name`.
IndexWalk WalkIndex(SlotFile& file, const char* name, int key_length,
                    const std::vector<int32_t>& free_slots, Findings& findings);

// Key order of the engine with duplicates allowed: bytes as unsigned, the
// shorter first on a common prefix, then the record number.
int CompareIndexKeys(const std::string& a, int32_t a_record, const std::string& b,
                     int32_t b_record);

}  // namespace regform
