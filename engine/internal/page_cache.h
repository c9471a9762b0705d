// The page cache, inside the engine: 19 page buffers shared by every open
// index, found by (owner, page number), evicted least recently used first.
// Pages reach the tree algorithms only through FetchPage, AllocatePage,
// MarkPageDirty and FreePage. Nothing outside the engine (and its tests)
// includes this header; an index's life cycle is declared in key_index.h.
#pragma once

#include <cstdint>

#include "engine/key_index.h"

namespace regform {

// A buffer of the page cache: the page image and whether it changed since it
// was read or written. Which page it holds is kept beside the buffers
// (EngineState::buffer_pages and buffer_owners).
struct PageBuffer {
  IndexPage page;  // first, so that a page reference leads back to its buffer
  bool dirty = false;
};

// Engine start-up: allocates the buffers, the use order and the work buffer.
void InitPageCache();

// For the tree algorithms.
IndexPage* FetchPage(KeyIndex& index, int32_t page_number);
IndexPage* AllocatePage(KeyIndex& index, int32_t& page_number);
void MarkPageDirty(IndexPage* page);
void FreePage(IndexPage* page);
void WriteBackPages(KeyIndex& index);
void PackPage(IndexPage* page, int key_length);
void UnpackPage(IndexPage* page, int key_length);
void TouchBuffer(int buffer_number);  // 1..19

// The buffer (1..19) that holds a page reference.
int BufferNumberOf(const IndexPage* page);
// The index whose page buffer b (1..19) holds (null when it is free), and the
// page's number.
KeyIndex* BufferOwner(int buffer_number);
int32_t BufferPageNumber(int buffer_number);

}  // namespace regform
