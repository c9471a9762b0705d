// Key index: a B-tree of pages kept in a record file, read and written
// through the shared page cache. The file format of a page and the tree's
// invariants are described at the top of file_format.h. This header is the
// index's face: the object and its life cycle; the lookups are in
// key_search.h, insertion and removal in key_update.h.
#pragma once

#include <cstdint>

#include "engine/file_format.h"
#include "engine/record_file.h"

namespace regform {

#pragma pack(push, 1)
// One item of a page, in its in-memory width (the key has room for
// MaxKeyLength characters whatever the index's key length).
struct PageItem {
  int32_t record_number;
  int32_t child_page;
  uint8_t key[MaxKeyLength + 1];  // length byte, then the characters
};

// A page in memory. items[0] is item 1. For key length 79 this is also the
// page's layout in the file, byte for byte.
struct IndexPage {
  uint8_t item_count;
  int32_t leftmost_child;
  PageItem items[PageCapacity];
};
#pragma pack(pop)

static_assert(sizeof(PageItem) == 88);
static_assert(sizeof(IndexPage) == 3173);

struct PathStep {
  int32_t page_number = 0;
  int32_t item_index = 0;  // 0: leftmost_child followed; i: item i
};

// The page cache knows an index by its address, so a KeyIndex is never
// copied: it stays where its owner made it for as long as it is open.
struct KeyIndex {
  KeyIndex() = default;
  KeyIndex(const KeyIndex&) = delete;
  KeyIndex& operator=(const KeyIndex&) = delete;

  RecordFile record_file;
  bool allow_duplicates = false;
  uint8_t key_length = 0;
  int32_t root = 0;
  int32_t path_depth = 0;            // 0: no current position
  PathStep path[MaxTreeLevels + 1];  // path[1] .. path[path_depth]; path[0] unused
};

// CreateKeyIndex makes the file anew (empty); any failure is the engine's
// fatal error. OpenKeyIndex opens an existing one; LastOpOk tells whether it
// is open. An index file whose header does not fit (another page size) ends
// in the engine's fatal error.
void CreateKeyIndex(KeyIndex& index, const uint8_t* name, uint8_t key_length,
                    bool allow_duplicates);
void OpenKeyIndex(KeyIndex& index, const uint8_t* name, uint8_t key_length, bool allow_duplicates,
                  FileAccess access = FileAccess::ReadWrite);
// Writes back the index's changed pages and its header, commits the file and
// drops its pages from the cache.
void FlushKeyIndex(KeyIndex& index);
// Writes back the changed pages and the header, then closes the file.
void CloseKeyIndex(KeyIndex& index);
// For an index that another program may have changed since its pages were
// read (this program holds none it has not written): its pages leave the
// page cache unwritten, its header is read again, and it has no position.
void ReloadKeyIndex(KeyIndex& index);
// Gives the index up after a failure, writing nothing: its pages leave the
// page cache unwritten, the file is closed unchecked (DiscardRecordFile) and
// the object cleared. For a caller that makes the index file anew.
void DiscardKeyIndex(KeyIndex& index);

// The child at a place of a page, numbered as the tree operations count
// them: 0 is leftmost_child, i is item i's child_page.
inline int32_t ChildAt(const IndexPage* page, int place) {
  return place == 0 ? page->leftmost_child : page->items[place - 1].child_page;
}

}  // namespace regform
