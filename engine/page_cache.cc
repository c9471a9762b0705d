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
// its (owner, page number), in buffer order; the page numbers and owners are
// kept in a table beside the buffers, so that the scan compares the page
// numbers four at a time. A miss takes the least recently used buffer, in
// use order only (a free buffer further along is not preferred), writing it
// to its own owner's file first when it is dirty. Pages are written only at
// eviction, by WriteBackPages (buffer order 1 to 19), and at once when freed.
#include "engine/internal/page_cache.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/error_report.h"
#include "engine/file_format.h"
#include "engine/internal/record_slots.h"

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

KeyIndex*& OwnerOf(const PageBuffer* buffer) {
  return Engine().buffer_owners[buffer - Engine().page_buffers];
}

int32_t& PageNumberOf(const PageBuffer* buffer) {
  return Engine().buffer_pages[buffer - Engine().page_buffers];
}

// The buffers whose page number is page_number, as bits (bit b - 1 for
// buffer b).
uint32_t BuffersWithPage(int32_t page_number) {
  const int32_t* pages = Engine().buffer_pages;
  uint32_t found = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi32(page_number);
  for (int b = 0; b < PageBufferCount; b += 4) {
    const __m128i four = _mm_load_si128(reinterpret_cast<const __m128i*>(pages + b));
    const int equal = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, wanted)));
    found |= static_cast<uint32_t>(equal) << b;
  }
  found &= (uint32_t{1} << PageBufferCount) - 1;
#else
  for (int b = 0; b < PageBufferCount; ++b) {
    found |= static_cast<uint32_t>(pages[b] == page_number) << b;
  }
#endif
  return found;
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

// One item of width bytes moved as memmove moves it: every byte is loaded
// before any is stored, so a move onto an overlapping place is safe. The
// widths of the form's two indexes (key lengths 2 and 57) are spelt out as a
// few loads and stores of registers, which a call of memmove per item would
// cost many times over; the bytes moved are the same. Width 0: a width known
// only at run time.
using Block16 = uint8_t __attribute__((vector_size(16)));

template <size_t Width>
inline void MoveItem(uint8_t* to, const uint8_t* from, size_t width) {
  if constexpr (Width == FileItemWidth(2)) {  // 11 bytes: 8, and 4 from byte 7
    uint64_t head;
    uint32_t tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + 7, 4);
    std::memcpy(to, &head, 8);
    std::memcpy(to + 7, &tail, 4);
  } else if constexpr (Width == FileItemWidth(57)) {  // 66 bytes: 4 x 16, and 16 from byte 50
    Block16 a, b, c, d, e;
    std::memcpy(&a, from, 16);
    std::memcpy(&b, from + 16, 16);
    std::memcpy(&c, from + 32, 16);
    std::memcpy(&d, from + 48, 16);
    std::memcpy(&e, from + 50, 16);
    std::memcpy(to, &a, 16);
    std::memcpy(to + 16, &b, 16);
    std::memcpy(to + 32, &c, 16);
    std::memcpy(to + 48, &d, 16);
    std::memcpy(to + 50, &e, 16);
  } else {
    std::memmove(to, from, width);
  }
}

// Items 1 to 36 from their in-memory places in image to their file places
// in slot, in ascending order. slot may be image itself: each file place
// lies at or below its in-memory place, so no item is overwritten before it
// has moved. The head of the page is left alone.
template <size_t Width>
void PackItemsTo(uint8_t* slot, const uint8_t* image, size_t width) {
  const size_t step = Width != 0 ? Width : width;
  for (int i = 0; i < PageCapacity; ++i) {
    MoveItem<Width>(slot + PageHeadSize + step * i, image + PageHeadSize + sizeof(PageItem) * i,
                    step);
  }
}

// The items back from their file places to their in-memory places, in
// descending order, which keeps these overlapping moves safe in turn.
template <size_t Width>
void UnpackItems(IndexPage* page, size_t width) {
  const size_t step = Width != 0 ? Width : width;
  const uint8_t* image = reinterpret_cast<const uint8_t*>(page);
  for (int i = PageCapacity - 1; i >= 0; --i) {
    MoveItem<Width>(reinterpret_cast<uint8_t*>(&page->items[i]), image + PageHeadSize + step * i,
                    step);
  }
}

// PackItemsTo with the width a constant for the form's two key lengths.
void PackItemsFor(int key_length, uint8_t* slot, const uint8_t* image) {
  const size_t width = FileItemWidth(key_length);
  switch (key_length) {
    case 2:
      return PackItemsTo<FileItemWidth(2)>(slot, image, width);
    case 57:
      return PackItemsTo<FileItemWidth(57)>(slot, image, width);
  }
  PackItemsTo<0>(slot, image, width);
}

// A link that can name a page (0: none). One beyond the end of the file is
// one: reading it is what finds it missing.
bool IsChildLink(int32_t link) {
  return link >= 0;
}

// A page read from the file must be one that a tree can hold: 1 to 36
// items, keys no longer than the index's key length, child links that are
// page numbers, and either all links 0 (a leaf) or none (an inner page). The
// leftmost link tells which: in a leaf every link must be 0, in an inner page
// every link must name a page.
bool IsSoundPage(const KeyIndex& index, const IndexPage& page) {
  if (page.item_count == 0 || page.item_count > PageCapacity) return false;
  if (!IsChildLink(page.leftmost_child)) return false;
  const uint8_t key_length = index.key_length;
  const bool leaf = page.leftmost_child == 0;
  bool sound = true;
  for (int i = 0; i < page.item_count; ++i) {
    const PageItem& item = page.items[i];
    const int32_t child = item.child_page;
    const bool link_sound = leaf ? child == 0 : child > 0;
    sound &= item.key[0] <= key_length && link_sound;
  }
  return sound;
}

// Writes a dirty buffer into its owner's file, packed; the image is not used
// again until the buffer is filled anew.
void WriteBuffer(PageBuffer* buffer) {
  KeyIndex& owner = *OwnerOf(buffer);
  PackPage(&buffer->page, owner.key_length);
  WriteRecord(owner.record_file, PageNumberOf(buffer), &buffer->page);
  buffer->dirty = false;
}

// A page packed straight from its buffer into the file's bytes where the
// file system holds them in memory (FileSystem::WriteInPlace), on a
// little-endian host, where the file's integers are the memory's.
constexpr bool DirectTransfers = std::endian::native == std::endian::little;

struct SlotTransfer {
  const uint8_t* image;  // the buffer's page
  int key_length;
};

// The slot as PackPage and WriteRecord leave it, the buffer untouched.
void PackToSlot(uint8_t* slot, void* context) {
  const SlotTransfer& transfer = *static_cast<SlotTransfer*>(context);
  std::memcpy(slot, transfer.image, PageHeadSize);
  PackItemsFor(transfer.key_length, slot, transfer.image);
}

// WriteBuffer for a buffer whose image is filled anew at once by a read of at
// least as long a slot, so that what packing leaves in it does not matter:
// the page goes packed straight into the file where the file system allows.
void WriteBufferBeforeRead(PageBuffer* buffer) {
  KeyIndex& owner = *OwnerOf(buffer);
  const int32_t page_number = PageNumberOf(buffer);
  RecordFile& file = owner.record_file;
  if constexpr (DirectTransfers) {
    SlotTransfer transfer{reinterpret_cast<const uint8_t*>(&buffer->page), owner.key_length};
    int error = 0;
    if (Engine().files->WriteInPlace(file.file.handle, SlotOffset(page_number, file.file.slot_size),
                                     file.file.slot_size, PackToSlot, &transfer, &error)) {
      if (error != 0) FailTransfer(engine_error::ShortWrite, error);
      CheckIo(file, page_number);
      buffer->dirty = false;
      return;
    }
  }
  WriteBuffer(buffer);
}

// The buffer is free, its image dropped unwritten. (The page number it held
// stays in the table: no lookup matches a free buffer.)
void DropBuffer(PageBuffer* buffer) {
  OwnerOf(buffer) = nullptr;
  buffer->dirty = false;
}

// The least recently used buffer, written back if dirty and left free. A
// slot length above 0 says that a slot of that length is read into the
// buffer next.
PageBuffer* TakeLeastRecentBuffer(uint32_t read_next = 0) {
  PageBuffer* buffer = Buffer(Engine().buffer_use_order[0]);
  const KeyIndex* owner = OwnerOf(buffer);
  if (owner != nullptr && buffer->dirty) {
    if (read_next >= owner->record_file.file.slot_size) {
      WriteBufferBeforeRead(buffer);
    } else {
      WriteBuffer(buffer);
    }
  }
  DropBuffer(buffer);
  return buffer;
}

// Drops, unwritten, every buffer that names index: the object is being
// cleared for another file, and its old pages must not reach that file.
void DetachBuffers(const KeyIndex& index) {
  if (Engine().page_buffers == nullptr) return;
  for (int b = 1; b <= PageBufferCount; ++b) {
    PageBuffer* buffer = Buffer(b);
    if (OwnerOf(buffer) == &index) DropBuffer(buffer);
  }
}

// Moves the buffer number at place `at` of the use order to its end, the
// most recently used place.
void MakeMostRecent(int at) {
  uint16_t* order = Engine().buffer_use_order;
  const uint16_t number = order[at];
  std::memmove(order + at, order + at + 1, sizeof(uint16_t) * (PageBufferCount - 1 - at));
  order[PageBufferCount - 1] = number;
}

// The buffer that TakeLeastRecentBuffer gave (free and clean) now holds
// page_number of index, unchanged, and is the most recently used: it stood
// first in the use order, so it moves from there without a search.
void HoldPage(PageBuffer* buffer, KeyIndex& index, int32_t page_number) {
  OwnerOf(buffer) = &index;
  PageNumberOf(buffer) = page_number;
  MakeMostRecent(0);
}

// Every field of the index back to its initial value, in place: the object
// stays where its owner made it.
void ResetIndex(KeyIndex& index) {
  index.record_file = RecordFile{};
  index.allow_duplicates = false;
  index.key_length = 0;
  index.root = 0;
  index.path_depth = 0;
  for (PathStep& step : index.path) step = PathStep{};
}

void ClearIndex(KeyIndex& index) {
  DetachBuffers(index);
  ResetIndex(index);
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

KeyIndex* BufferOwner(int buffer_number) {
  return OwnerOf(Buffer(buffer_number));
}

int32_t BufferPageNumber(int buffer_number) {
  return PageNumberOf(Buffer(buffer_number));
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
  MakeMostRecent(at);
}

// Packing moves items 1 to 36 down in ascending order and unpacking moves
// them up in descending order, which keeps the overlapping moves safe. For
// key length 79 the two layouts are the same.
void PackPage(IndexPage* page, int key_length) {
  SwapPageIntegers(page);
  if (key_length == MaxKeyLength) return;
  uint8_t* image = reinterpret_cast<uint8_t*>(page);
  PackItemsFor(key_length, image, image);
}

void UnpackPage(IndexPage* page, int key_length) {
  const size_t width = FileItemWidth(key_length);
  switch (key_length) {
    case MaxKeyLength:
      break;
    case 2:
      UnpackItems<FileItemWidth(2)>(page, width);
      break;
    case 57:
      UnpackItems<FileItemWidth(57)>(page, width);
      break;
    default:
      UnpackItems<0>(page, width);
  }
  SwapPageIntegers(page);
}

IndexPage* FetchPage(KeyIndex& index, int32_t page_number) {
  // The first buffer, in buffer order, that holds the page of this index.
  for (uint32_t same_page = BuffersWithPage(page_number); same_page != 0;
       same_page &= same_page - 1) {
    const int b = std::countr_zero(same_page) + 1;
    PageBuffer* buffer = Buffer(b);
    if (OwnerOf(buffer) == &index) {
      TouchBuffer(b);
      return &buffer->page;
    }
  }
  // A link into the header slot (or before it) is no page.
  if (page_number < 1) ReportDamagedFile(index.record_file, page_number);
  PageBuffer* buffer = TakeLeastRecentBuffer(index.record_file.file.slot_size);
  ReadRecord(index.record_file, page_number, &buffer->page);
  UnpackPage(&buffer->page, index.key_length);
  if (!IsSoundPage(index, buffer->page)) ReportDamagedFile(index.record_file, page_number);
  HoldPage(buffer, index, page_number);
  return &buffer->page;
}

IndexPage* AllocatePage(KeyIndex& index, int32_t& page_number) {
  PageBuffer* buffer = TakeLeastRecentBuffer();
  RecordNumber slot = 0;
  TakeFreeRecord(index.record_file, slot);
  HoldPage(buffer, index, slot);
  page_number = slot;
  return &buffer->page;
}

void MarkPageDirty(IndexPage* page) {
  BufferOf(page)->dirty = true;
}

void FreePage(IndexPage* page) {
  PageBuffer* buffer = BufferOf(page);
  RemoveRecord(OwnerOf(buffer)->record_file, PageNumberOf(buffer));
  DropBuffer(buffer);
}

void WriteBackPages(KeyIndex& index) {
  for (int b = 1; b <= PageBufferCount; ++b) {
    PageBuffer* buffer = Buffer(b);
    if (OwnerOf(buffer) != &index) continue;
    if (buffer->dirty) WriteBuffer(buffer);
    DropBuffer(buffer);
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

void OpenKeyIndex(KeyIndex& index, const uint8_t* name, uint8_t key_length, bool allow_duplicates,
                  FileAccess access) {
  const uint32_t slot_length = PageSlotLength(key_length);
  ClearIndex(index);
  char text[MaxFileNameLength + 1];
  BindFile(index.record_file.file, name, slot_length, text);
  FileHandle handle = NoFile;
  const int result = access == FileAccess::ReadOnly ? Engine().files->OpenReadOnly(text, &handle)
                                                    : Engine().files->Open(text, &handle);
  Engine().error_code = SystemErrorCode(result);
  Engine().last_op_ok = result == 0;
  if (result != 0) {
    ResetIndex(index);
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

void ReloadKeyIndex(KeyIndex& index) {
  DetachBuffers(index);
  ReadRecordFileHeader(index.record_file);
  index.root = index.record_file.root_page;
  index.path_depth = 0;
}

void DiscardKeyIndex(KeyIndex& index) {
  DiscardRecordFile(index.record_file);
  ClearIndex(index);
}

}  // namespace regform
