// The walk and check of an index file, read-only and without the engine or
// its cache: regcheck's check of REGISTER.I3 and REGISTER.I4, and the tests'
// check of every index file the engine leaves behind.
//
// CheckIndexFile checks the file: its length and header (slot length, root
// page, and under zero_header_tail the header slot's bytes after the header),
// its deleted chain (links, cycles, free_count), and then the tree through
// WalkIndex. WalkIndex walks the B-tree from the root page and checks: page
// numbers within the file and not on the deleted chain, every page reached
// once, 1 to 36 items in the root and 18 to 36 in every other page, key
// lengths, the order of the keys within pages and between a page and its
// subtrees (CompareIndexKeys, with or without duplicates), child links all 0
// in a leaf and none 0 in an inner page, leaves all at one depth, no more
// than MaxTreeLevels levels, and no page left outside both the tree and the
// chain. Every fault is a finding that begins with the file's name.
//
// The walk reads each page once into a buffer of its level and compares the
// keys where they lie, fixed-width, without copying them; the text of a
// finding is made only for a fault. Each item it reads goes, as it is read,
// to the caller's IndexItemVisitor (the database check matches it against
// the record it names).
//
// Promises: any file is handled, however damaged, without crashing or
// looping; findings come in the order the walk meets the faults; what the
// walk keeps besides the buffers of its levels is a byte per page of the
// file (and the items, when asked to collect them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/findings.h"
#include "check/slot_file.h"
#include "platform/files.h"

namespace regform {

struct IndexRules {
  // Equal keys are allowed and told apart by record number (as in the
  // form's indexes); without, two items with one key are out of order.
  bool allow_duplicates = true;
  // Keep every item reached (the key count is kept either way).
  bool collect_items = true;
  // Also require the header slot's bytes after the 14 header bytes to be
  // zero, as the engine writes them.
  bool zero_header_tail = false;
};

// Sees every item the walk reads, in the order it reads them: page by page
// as the walk reaches the pages (a page before its subtrees), each page's
// items in their order. `key` points at the key's characters inside the
// page, `size` of them (the length byte applied, cut to the key length);
// it is valid during the call only. `page` holds the item.
class IndexItemVisitor {
 public:
  // Before the items of a page: the record number of each (a visitor that
  // reads what they name may ask for it ahead).
  virtual void Ahead(const int32_t* record_numbers, int count) = 0;
  virtual void Item(const uint8_t* key, int size, int32_t record_number, int32_t page) = 0;

 protected:
  ~IndexItemVisitor() = default;
};

struct IndexItem {
  std::string key;  // the key's characters (length byte applied)
  int32_t record_number = 0;
  int32_t page = 0;    // the page that holds the item
  size_t reached = 0;  // its place in the order the walk read the items, page by page
};

struct IndexWalk {
  std::vector<IndexItem> items;  // in key order, when collected
  int height = 0;                // levels down to the leaves; 0 for an empty index
  int64_t key_count = 0;         // items reached
  int64_t page_count = 0;        // pages reached
};

// `file` is the open index; `free_slots` the slots of its (checked) deleted
// chain; `visitor` (may be null) sees the items.
IndexWalk WalkIndex(SlotFile& file, const char* name, int key_length,
                    const std::vector<int32_t>& free_slots, const IndexRules& rules,
                    Findings& findings, IndexItemVisitor* visitor = nullptr);

struct IndexFileCheck {
  bool opened = false;
  int open_error = 0;      // the system's error when it could not be opened
  bool usable = false;     // opened, a header slot, the page slot length right: walked
  int32_t slot_count = 0;  // whole slots, header included
  DeletedChain chain;
  IndexWalk walk;
};

IndexFileCheck CheckIndexFile(FileSystem& files, const char* name, int key_length,
                              const IndexRules& rules, Findings& findings,
                              IndexItemVisitor* visitor = nullptr);

// Key order of the engine: bytes as unsigned, the shorter first on a common
// prefix, then, where duplicates are allowed, the record number.
// The keys are compared where they lie: `a_size` characters at `a`, `b_size`
// at `b`.
int CompareIndexKeys(const uint8_t* a, int a_size, int32_t a_record, const uint8_t* b, int b_size,
                     int32_t b_record, bool allow_duplicates);

}  // namespace regform
