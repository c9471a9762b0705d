// The engine's file formats, in one place: the record file (header slot,
// record slots, deleted slots) and the index file (a record file of pages).
// The engine, the database checker, the benchmark and the tests read and
// write these bytes through the encoders, decoders and offsets below, so that
// no other file works out an offset of its own.
//
// Promises: the functions here only move bytes; they neither check values
// nor touch files. All integers in the files are little-endian, signed ones
// in two's complement, whatever the machine.
//
// Record file
// -----------
// A plain sequence of slots of record_length bytes each; slot n occupies
// bytes n * record_length up to (n + 1) * record_length - 1 (SlotOffset).
// There is no signature and no other framing. The number of slots is the
// file's length divided by record_length in whole slots; a partial slot at
// the end is not counted.
//
// Slot 0 is the header slot. Its first 14 bytes are the header
// (RecordFileHeader); the rest of the slot is zero:
//
//   offset  width  field
//   0       int32  first_free     first slot of the deleted chain, -1 if none
//   4       int32  free_count     slots on the deleted chain
//   8       int32  root_page      an index file's root page; 0 in a data file
//   12      uint16 record_length  slot size in bytes
//
// Slots 1 onward hold records, exactly the caller's bytes. A deleted slot
// holds the int32 number of the next deleted slot (-1 in the last) in its
// bytes 0 to 3 (the chain link) and zeros after them. Only the chain from
// first_free tells which slots are deleted; it is last in, first out.
//
// Index file
// ----------
// A record file whose slot length is the page slot length (PageSlotLength),
// 36 * (key_length + 9) + 5 bytes: 401 for key length 2, 2381 for 57 and
// 3173 for 79. The header's root_page holds the number of the root page, 0
// when the index is empty; its record_length is the page slot length.
// Neither the key length nor the duplicates setting is stored: the caller
// gives both at every open, and a wrong key length shows up as a slot length
// mismatch. Slots 1 onward hold pages; a page's number is its slot number. A
// page that was given up is a deleted slot: its first four bytes link the
// deleted chain, the rest is not significant.
//
// A page:
//
//   offset                          width           field
//   0                               1               item_count      0..36
//   1                               4               leftmost_child  the child before item 1;
//                                                                   0 in a leaf
//   5 + (key_length + 9) * (i - 1)  key_length + 9  item i, for i = 1..36
//
// All 36 item places are always written; those above item_count are not
// significant. An item:
//
//   0   int32             record_number  the data record of this key
//   4   int32             child_page     child after this item; 0 in a leaf
//   8   1 + key_length    key            length byte n (0..key_length), then
//                                        key_length bytes of which n count
//
// In memory a page is an IndexPage (key_index.h), whose items have the full
// width of a 79-character key; the page cache packs a page into this layout
// just before it is written and unpacks it just after it is read. For key
// length 79 the two layouts are the same.
//
// A sound index keeps these rules (the tree operations keep them, the
// database checker verifies them):
// - items in a page ascend under CompareKeys (by key; where duplicates are
//   allowed, then by record number);
// - every key is exactly one item; a child holds only the keys that lie
//   between the items on either side of it;
// - all leaves are at one depth; in a leaf every child link is 0, in an inner
//   page none is;
// - the root holds 1 to 36 items, every other page 18 to 36 after each
//   completed insert or remove; an empty index has root 0 and no pages;
// - the live pages and the deleted chain together cover slots 1 to
//   slot_count - 1 exactly once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_state.h"
#include "engine/little_endian.h"

namespace regform {

// Longest key an index can hold, items a page holds at most, and at least
// (but the root).
constexpr int MaxKeyLength = 79;
constexpr int PageCapacity = 36;
constexpr int HalfPage = 18;
// Levels of a tree the engine follows (and the position path of a KeyIndex
// holds). Three suffice for about 13,000 keys inserted in ascending order;
// sixteen for any file that fits 32-bit page numbers.
constexpr int MaxTreeLevels = 16;

// --- Record file ---

constexpr int RecordFileHeaderSize = 14;
constexpr int HeaderFirstFreeAt = 0;
constexpr int HeaderFreeCountAt = 4;
constexpr int HeaderRootPageAt = 8;
constexpr int HeaderRecordLengthAt = 12;

struct RecordFileHeader {
  int32_t first_free = 0;
  int32_t free_count = 0;
  int32_t root_page = 0;
  uint16_t record_length = 0;
  bool operator==(const RecordFileHeader&) const = default;
};

// The 14 header bytes at bytes[0..13]; the bytes after them are left alone.
void EncodeRecordFileHeader(const RecordFileHeader& header, uint8_t* bytes);
RecordFileHeader DecodeRecordFileHeader(const uint8_t* bytes);

// Where slot n of a file of slot_length-byte slots begins.
constexpr int64_t SlotOffset(int32_t n, uint32_t slot_length) {
  return static_cast<int64_t>(n) * static_cast<int64_t>(slot_length);
}

// The link that ends the deleted chain, and a deleted slot's link, kept in
// its first ChainLinkSize bytes.
constexpr int32_t EndOfChain = -1;
constexpr int ChainLinkSize = 4;
inline int32_t DecodeChainLink(const uint8_t* slot) {
  return GetInt32(slot);
}
inline void EncodeChainLink(int32_t link, uint8_t* slot) {
  PutInt32(slot, link);
}

// --- Index file ---

constexpr int PageHeadSize = 5;  // item_count, leftmost_child
constexpr int PageItemCountAt = 0;
constexpr int PageLeftmostChildAt = 1;
constexpr int ItemHeadSize = 9;  // record_number, child_page, the key's length byte
constexpr int ItemRecordNumberAt = 0;
constexpr int ItemChildPageAt = 4;
constexpr int ItemKeyAt = 8;

// Width of an item in the file: its head and key_length key characters.
constexpr uint32_t FileItemWidth(int key_length) {
  return static_cast<uint32_t>(key_length + ItemHeadSize);
}

// Page slot length for a key length: 36 * key_length + 329.
constexpr uint32_t PageSlotLength(int key_length) {
  return PageCapacity * FileItemWidth(key_length) + PageHeadSize;
}

// Offset of item i (from 1) within a page slot.
constexpr size_t FileItemOffset(int key_length, int i) {
  return PageHeadSize + static_cast<size_t>(FileItemWidth(key_length)) * static_cast<size_t>(i - 1);
}

// One item of a page slot, decoded; key points into the slot's bytes (the
// length byte, then key_length characters).
struct FileItem {
  int32_t record_number = 0;
  int32_t child_page = 0;
  const uint8_t* key = nullptr;
};

inline int DecodeItemCount(const uint8_t* page) {
  return page[PageItemCountAt];
}
inline int32_t DecodeLeftmostChild(const uint8_t* page) {
  return GetInt32(page + PageLeftmostChildAt);
}
FileItem DecodeFileItem(const uint8_t* page, int key_length, int i);

// Byte offsets in a whole index file of one key length: page n and item i
// (from 1) of page n.
struct IndexFileLayout {
  int key_length;
  size_t Page(int32_t n) const {
    return static_cast<size_t>(SlotOffset(n, PageSlotLength(key_length)));
  }
  size_t Item(int32_t n, int i) const { return Page(n) + FileItemOffset(key_length, i); }
};

}  // namespace regform
