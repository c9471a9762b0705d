// Tree checker: reads an index file's bytes and checks every rule that a
// sound index keeps, without the engine or its cache.
//
// Checked: the header (slot length, root and chain fields in range); from
// the root down, every page's count (1 to 36 in the root, 18 to 36 in every
// other page), key lengths, child links (all 0 in a leaf, none 0 in an inner
// page, each within the file), all leaves at one depth, and the order of the
// keys within pages and across subtrees (by unsigned bytes, the shorter
// first, then by record number where duplicates are allowed); no page
// reached twice; the deleted chain well formed (links in range, no loop, its
// length equal to free_count, ending at -1); and the live pages and the chain
// together covering slots 1 to slot_count - 1 exactly once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace regform {

struct CheckedKey {
  std::string key;
  int32_t record_number = 0;
  bool operator==(const CheckedKey&) const = default;
};

struct TreeCheck {
  std::vector<std::string> problems;  // readable, empty when all is well
  int height = 0;                     // levels; 0 for an empty index
  int64_t key_count = 0;
  int64_t page_count = 0;        // live pages of the tree
  int64_t slot_count = 0;        // slots in the file, header included
  std::vector<CheckedKey> keys;  // in index order, when asked for
  bool Ok() const { return problems.empty(); }
  std::string Report() const;  // the problems, one a line
};

TreeCheck CheckIndexBytes(const std::vector<uint8_t>& bytes, int key_length, bool allow_duplicates,
                          bool collect_keys = true);

// Reads the whole file through the file system, then checks its bytes.
TreeCheck CheckIndexFile(FileSystem& files, const char* name, int key_length, bool allow_duplicates,
                         bool collect_keys = true);

}  // namespace regform
