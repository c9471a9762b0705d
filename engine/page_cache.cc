// Index files and the page cache. The index file format, and the rules a
// sound index keeps, are described at the top of file_format.h. Page numbers
// are full 32-bit values; the position path of a KeyIndex holds MaxTreeLevels
// levels.
//
// Values read from a file are checked before they are used: a page whose
// count, key lengths or child links cannot belong to a tree (a link below
// 0, a leaf with a child, an inner page without one), and a negative root,
// end the program with error 1006 (a damaged file) before anything more is
// written. A root or child link beyond the end of the file is not refused
// where it is read: the page it names is read when it is first needed, as
// every page is, and the short read of a page that is not there ends the
// program with error 100 and that page's number. So an index cut short
// inside its root page still opens, and the form can still rebuild it.
//
// Page cache
// ----------
// 19 buffers shared by every open index. A page is found by a linear scan for
// its (owner, page number); a miss takes the least recently used buffer, in
// use order only (a free buffer further along is not preferred), writing it
// to its own owner's file first when it is dirty. Pages are written only at
// eviction, by WriteBackPages (buffer order 1 to 19), and at once when freed.
#include "engine/page_cache.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <new>

#include "engine/error_report.h"
#include "engine/file_format.h"

namespace regform {
namespace {

constexpr uint64_t RequiredFreeMemory = 63678;

// Packing moves each in-memory item's first key_length + 9 bytes to its
// place in the file layout, so the in-memory page must begin as a file page
// does and each in-memory item as a file item does.
static_assert(offsetof(IndexPage, item_count) == PageItemCountAt);
static_assert(offsetof(IndexPage, leftmost_child) == PageLeftmostChildAt);
static_assert(offsetof(IndexPage, items) == PageHeadSize);
static_assert(offsetof(PageItem, record_number) == ItemRecordNumberAt);
static_assert(offsetof(PageItem, child_page) == ItemChildPageAt);
static_assert(offsetof(PageItem, key) == ItemKeyAt);
static_assert(sizeof(IndexPage) == PageSlotLength(MaxKeyLength));

PageBuffer* Buffer(int number) {
  return Engine().page_buffers + (number - 1);
}

PageBuffer* BufferOf(IndexPage* page) {
  return reinterpret_cast<PageBuffer*>(page);
}

[[maybe_unused]] int32_t SwapInt32(int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  return static_cast<int32_t>((bits >> 24) | ((bits >> 8) & 0xFF00u) | ((bits << 8) & 0xFF0000u) |
                              (bits << 24));
}

// The int32 fields of a page in memory layout between host and file order.
// Nothing to do on a little-endian host.
void SwapPageIntegers(IndexPage* page) {
  if constexpr (std::endian::native == std::endian::big) {
    page->leftmost_child = SwapInt32(page->leftmost_child);
    for (PageItem& item : page->items) {
      item.record_number = SwapInt32(item.record_number);
      item.child_page = SwapInt32(item.child_page);
    }
  }
}

// A link that can name a page (0: none). One beyond the end of the file is
// one: reading it is what finds it missing.
bool IsChildLink(int32_t link) {
  return link >= 0;
}

// A page read from the file must be one that a tree can hold: 1 to 36
// items, keys no longer than the index's key length, child links that are
// page numbers, and either all links 0 (a leaf) or none (an inner page).
bool IsSoundPage(const KeyIndex& index, const IndexPage& page) {
  if (page.item_count == 0 || page.item_count > PageCapacity) return false;
  if (!IsChildLink(page.leftmost_child)) return false;
  const bool leaf = page.leftmost_child == 0;
  for (int i = 0; i < page.item_count; ++i) {
    const PageItem& item = page.items[i];
    if (item.key[0] > index.key_length) return false;
    if (!IsChildLink(item.child_page)) return false;
    if ((item.child_page == 0) != leaf) return false;
  }
  return true;
}

// Writes a dirty buffer into its owner's file, packed; the image is not used
// again until the buffer is filled anew.
void WriteBuffer(PageBuffer* buffer) {
  KeyIndex& owner = *buffer->owner;
  PackPage(&buffer->page, owner.key_length);
  WriteRecord(owner.record_file, buffer->page_number, &buffer->page);
  buffer->dirty = false;
}

// The least recently used buffer, written back if dirty and left free.
PageBuffer* TakeLeastRecentBuffer() {
  PageBuffer* buffer = Buffer(Engine().buffer_use_order[0]);
  if (buffer->owner != nullptr && buffer->dirty) WriteBuffer(buffer);
  buffer->owner = nullptr;
  buffer->dirty = false;
  return buffer;
}

// Drops, unwritten, every buffer that names index: the object is being
// cleared for another file, and its old pages must not reach that file.
void DetachBuffers(const KeyIndex& index) {
  if (Engine().page_buffers == nullptr) return;
  for (int b = 1; b <= PageBufferCount; ++b) {
    PageBuffer* buffer = Buffer(b);
    if (buffer->owner != &index) continue;
    buffer->owner = nullptr;
    buffer->dirty = false;
  }
}

void ClearIndex(KeyIndex& index) {
  DetachBuffers(index);
  index = KeyIndex{};
}

}  // namespace

void InitPageCache() {
  EngineState& engine = Engine();
  Heap& heap = *engine.heap;
  if (heap.TotalFree() < RequiredFreeMemory) {
    engine.error_code = engine_error::OutOfMemory;
    ReportEngineError(reinterpret_cast<const uint8_t*>(""), 0);
  }
  void* buffers = heap.Allocate(sizeof(PageBuffer) * PageBufferCount);
  void* order = heap.Allocate(sizeof(uint16_t) * PageBufferCount);
  void* work = heap.Allocate(EngineWorkBufferSize);
  if (buffers == nullptr || order == nullptr || work == nullptr) {
    engine.error_code = engine_error::OutOfMemory;
    ReportEngineError(reinterpret_cast<const uint8_t*>(""), 0);
  }
  std::memset(buffers, 0, sizeof(PageBuffer) * PageBufferCount);
  PageBuffer* first = static_cast<PageBuffer*>(buffers);
  for (int b = 0; b < PageBufferCount; ++b) new (first + b) PageBuffer();
  engine.page_buffers = first;
  engine.buffer_use_order = static_cast<uint16_t*>(order);
  for (int b = 0; b < PageBufferCount; ++b)
    engine.buffer_use_order[b] = static_cast<uint16_t>(b + 1);
  engine.work_buffer = static_cast<uint8_t*>(work);
}

int BufferNumberOf(const IndexPage* page) {
  const PageBuffer* buffer = reinterpret_cast<const PageBuffer*>(page);
  return static_cast<int>(buffer - Engine().page_buffers) + 1;
}

void TouchBuffer(int buffer_number) {
  uint16_t* order = Engine().buffer_use_order;
  // Repeated fetches of one page (a lookup's leaf, a scan's steps) find it
  // most recent already. Each number stands once in the order, so searching
  // from the end finds the same place as searching from the start.
  if (order[PageBufferCount - 1] == buffer_number) return;
  int at = PageBufferCount - 2;
  while (order[at] != buffer_number) --at;
  std::memmove(order + at, order + at + 1, sizeof(uint16_t) * (PageBufferCount - 1 - at));
  order[PageBufferCount - 1] = static_cast<uint16_t>(buffer_number);
}

// Packing moves items 1 to 36 down in ascending order and unpacking moves
// them up in descending order, which keeps the overlapping moves safe.
void PackPage(IndexPage* page, int key_length) {
  SwapPageIntegers(page);
  if (key_length == MaxKeyLength) return;
  uint8_t* image = reinterpret_cast<uint8_t*>(page);
  const size_t width = FileItemWidth(key_length);
  for (int i = 0; i < PageCapacity; ++i) {
    std::memmove(image + PageHeadSize + width * i, &page->items[i], width);
  }
}

void UnpackPage(IndexPage* page, int key_length) {
  if (key_length != MaxKeyLength) {
    uint8_t* image = reinterpret_cast<uint8_t*>(page);
    const size_t width = FileItemWidth(key_length);
    for (int i = PageCapacity - 1; i >= 0; --i) {
      std::memmove(&page->items[i], image + PageHeadSize + width * i, width);
    }
  }
  SwapPageIntegers(page);
}

IndexPage* FetchPage(KeyIndex& index, int32_t page_number) {
  PageBuffer* buffers = Engine().page_buffers;
  for (int b = 0; b < PageBufferCount; ++b) {
    if (buffers[b].owner == &index && buffers[b].page_number == page_number) {
      TouchBuffer(b + 1);
      return &buffers[b].page;
    }
  }
  // A link into the header slot (or before it) is no page.
  if (page_number < 1) ReportDamagedFile(index.record_file, page_number);
  PageBuffer* buffer = TakeLeastRecentBuffer();
  ReadRecord(index.record_file, page_number, &buffer->page);
  UnpackPage(&buffer->page, index.key_length);
  if (!IsSoundPage(index, buffer->page)) ReportDamagedFile(index.record_file, page_number);
  buffer->owner = &index;
  buffer->page_number = page_number;
  buffer->dirty = false;
  TouchBuffer(BufferNumberOf(&buffer->page));
  return &buffer->page;
}

IndexPage* AllocatePage(KeyIndex& index, int32_t& page_number) {
  PageBuffer* buffer = TakeLeastRecentBuffer();
  RecordNumber slot = 0;
  TakeFreeRecord(index.record_file, slot);
  buffer->owner = &index;
  buffer->page_number = slot;
  buffer->dirty = false;
  TouchBuffer(BufferNumberOf(&buffer->page));
  page_number = slot;
  return &buffer->page;
}

void MarkPageDirty(IndexPage* page) {
  BufferOf(page)->dirty = true;
}

void FreePage(IndexPage* page) {
  PageBuffer* buffer = BufferOf(page);
  RemoveRecord(buffer->owner->record_file, buffer->page_number);
  buffer->owner = nullptr;
  buffer->dirty = false;
}

void WriteBackPages(KeyIndex& index) {
  for (int b = 1; b <= PageBufferCount; ++b) {
    PageBuffer* buffer = Buffer(b);
    if (buffer->owner != &index) continue;
    const bool dirty = buffer->dirty;
    if (dirty) WriteBuffer(buffer);
    buffer->owner = nullptr;
  }
  index.record_file.root_page = index.root;
}

void CreateKeyIndex(KeyIndex& index, const uint8_t* name, uint8_t key_length,
                    bool allow_duplicates) {
  ClearIndex(index);
  const uint32_t slot_length = PageSlotLength(key_length);
  char text[MaxFileNameLength + 1];
  BindFile(index.record_file.file, name, slot_length, text);
  FileHandle handle = NoFile;
  Engine().error_code = SystemErrorCode(Engine().files->Create(text, &handle));
  index.record_file.file.handle = handle;
  if (key_length > MaxKeyLength) Engine().error_code = engine_error::KeyTooLong;
  CheckIo(index.record_file, 0);
  InitRecordFileHeader(index.record_file, static_cast<uint16_t>(slot_length));
  index.allow_duplicates = allow_duplicates;
  index.key_length = key_length;
}

void OpenKeyIndex(KeyIndex& index, const uint8_t* name, uint8_t key_length, bool allow_duplicates) {
  const uint32_t slot_length = PageSlotLength(key_length);
  ClearIndex(index);
  char text[MaxFileNameLength + 1];
  BindFile(index.record_file.file, name, slot_length, text);
  FileHandle handle = NoFile;
  const int result = Engine().files->Open(text, &handle);
  Engine().error_code = SystemErrorCode(result);
  Engine().last_op_ok = result == 0;
  if (result != 0) {
    index = KeyIndex{};
    return;
  }
  index.record_file.file.handle = handle;
  if (key_length > MaxKeyLength) {
    Engine().error_code = engine_error::KeyTooLong;
    CheckIo(index.record_file, 0);
  }
  ReadRecordFileHeader(index.record_file);
  if (index.record_file.record_length != slot_length) {
    Engine().error_code = engine_error::PageSizeMismatch;
    CheckIo(index.record_file, 0);
  }
  index.allow_duplicates = allow_duplicates;
  index.key_length = key_length;
  index.root = index.record_file.root_page;
  if (!IsChildLink(index.root)) ReportDamagedFile(index.record_file, 0);
}

void FlushKeyIndex(KeyIndex& index) {
  WriteBackPages(index);
  FlushRecordFile(index.record_file);
}

void CloseKeyIndex(KeyIndex& index) {
  WriteBackPages(index);
  CloseRecordFile(index.record_file);
}

}  // namespace regform
