// Index files and the page cache: new files and their headers, the fatal
// paths of create, open and start-up, hits, LRU eviction, write-back, and the
// packed page layout.
#include "engine/internal/page_cache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <random>
#include <vector>

#include "engine/key_search.h"
#include "platform/forwarding_files.h"
#include "tests/engine/key_index_fixture.h"

namespace regform {
namespace {

constexpr IndexFileLayout Layout2{2};

// The record number of item 1 of a page in a file image.
int32_t FirstRecord(const Bytes& file, int key_length, int32_t page) {
  return DecodeFileItem(&file[IndexFileLayout{key_length}.Page(page)], key_length, 1).record_number;
}

int32_t RootOf(const Bytes& file) {
  return HeaderOf(file).root_page;
}

PageBuffer& BufferAt(int number) {
  return Engine().page_buffers[number - 1];
}

std::vector<int> UseOrder() {
  return std::vector<int>(Engine().buffer_use_order, Engine().buffer_use_order + PageBufferCount);
}

// Fills a page as a leaf whose one item carries tag in its record number.
void FillLeaf(IndexPage* page, int32_t tag) {
  page->item_count = 1;
  page->leftmost_child = 0;
  page->items[0] = PageItem{};
  page->items[0].record_number = tag;
  page->items[0].key[0] = 1;
  page->items[0].key[1] = 'k';
}

class PageCacheTest : public IndexFixture {};

struct NewFileCase {
  int key_length;
  uint16_t slot_length;
};

class NewIndexFileTest : public IndexFixture, public ::testing::WithParamInterface<NewFileCase> {};

TEST_P(NewIndexFileTest, IsOneHeaderSlotOfThePageSlotLength) {
  KeyIndex index;
  // Open, else create: the failed open leaves LastOpOk false and its code
  // behind, and the create must clear both.
  Open(index, "NEW.IDX", GetParam().key_length, true);
  ASSERT_FALSE(LastOpOk());
  ASSERT_NE(EngineErrorCode(), 0);
  const FatalStop stop = RunToFatal([&] { Create(index, "NEW.IDX", GetParam().key_length, true); });
  ASSERT_FALSE(stop.stopped);
  EXPECT_TRUE(LastOpOk());
  EXPECT_EQ(EngineErrorCode(), 0);
  EXPECT_EQ(FileBytes("NEW.IDX"), HeaderSlot(-1, 0, 0, GetParam().slot_length));
  EXPECT_EQ(index.root, 0);
  EXPECT_EQ(index.path_depth, 0);
  EXPECT_EQ(index.key_length, GetParam().key_length);
  EXPECT_TRUE(index.allow_duplicates);
  CloseKeyIndex(index);
  EXPECT_EQ(FileBytes("NEW.IDX"), HeaderSlot(-1, 0, 0, GetParam().slot_length));
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, NewIndexFileTest,
                         ::testing::Values(NewFileCase{2, 401}, NewFileCase{57, 2381},
                                           NewFileCase{79, 3173}));

TEST_F(PageCacheTest, CreateWithKeyLength80StopsWith1002AfterTheFileExists) {
  KeyIndex index;
  const FatalStop stop = RunToFatal([&] { Create(index, "LONG.IDX", 80, false); });
  EXPECT_TRUE(stop.stopped);
  EXPECT_EQ(stop.error_code, engine_error::KeyTooLong);
  EXPECT_EQ(stop.file, "LONG.IDX");
  EXPECT_EQ(stop.record, 0);
  EXPECT_TRUE(platform.files.Exists("LONG.IDX"));
  EXPECT_TRUE(FileBytes("LONG.IDX").empty());
}

TEST_F(PageCacheTest, CreateFailureOfTheSystemIsFatal) {
  platform.files.create_error["BAD.IDX"] = EACCES;
  KeyIndex index;
  const FatalStop stop = RunToFatal([&] { Create(index, "BAD.IDX", 2, false); });
  EXPECT_TRUE(stop.stopped);
  EXPECT_EQ(stop.error_code, EACCES);
  EXPECT_EQ(stop.file, "BAD.IDX");
  EXPECT_EQ(stop.record, 0);
}

TEST_F(PageCacheTest, OpenWithAnotherKeyLengthStopsWith1004) {
  KeyIndex index;
  Create(index, "SHORT.IDX", 2, true);
  // Enough pages for one 2381-byte slot.
  ASSERT_NO_FATAL_FAILURE(InsertAscending(index, 1, 200, 2));
  CloseKeyIndex(index);
  ASSERT_GE(FileBytes("SHORT.IDX").size(), PageSlotLength(57));
  const FatalStop stop = RunToFatal([&] { Open(index, "SHORT.IDX", 57, true); });
  EXPECT_TRUE(stop.stopped);
  EXPECT_EQ(stop.error_code, engine_error::PageSizeMismatch);
  EXPECT_EQ(stop.file, "SHORT.IDX");
  EXPECT_EQ(stop.record, 0);
}

TEST_F(PageCacheTest, OpenWithKeyLength80StopsWith1002) {
  KeyIndex index;
  Create(index, "K.IDX", 2, true);
  CloseKeyIndex(index);
  const FatalStop stop = RunToFatal([&] { Open(index, "K.IDX", 80, true); });
  EXPECT_TRUE(stop.stopped);
  EXPECT_EQ(stop.error_code, engine_error::KeyTooLong);
}

TEST_F(PageCacheTest, OpenMissingFileIsQuietAndLeavesTheIndexCleared) {
  KeyIndex index;
  index.root = 7;
  Open(index, "MISSING.IDX", 2, true);
  EXPECT_FALSE(LastOpOk());
  EXPECT_NE(EngineErrorCode(), 0);
  EXPECT_EQ(index.root, 0);
  EXPECT_EQ(index.record_file.file.handle, NoFile);
  EXPECT_EQ(index.record_file.file.name.length, 0);
  EXPECT_EQ(fatal_error.reports, 0);
}

TEST_F(PageCacheTest, OpenWithTheOtherDuplicatesSettingSucceeds) {
  KeyIndex index;
  Create(index, "D.IDX", 2, true);
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AB"), 5));
  CloseKeyIndex(index);
  Open(index, "D.IDX", 2, false);
  ASSERT_TRUE(LastOpOk());
  EXPECT_FALSE(index.allow_duplicates);
  EXPECT_EQ(index.root, 1);
  Key key = MakeKey("AB");
  RecordNumber record = 0;
  FindExactKey(index, record, key.Raw());
  EXPECT_TRUE(LastOpOk());
  EXPECT_EQ(record, 5);
  CloseKeyIndex(index);
}

// Passes everything to the fake heap but returns null for its n-th
// allocation (counted from 1; 0 refuses none).
class RefusingHeap : public Heap {
 public:
  RefusingHeap(Heap& inner, int refused) : inner_(inner), refused_(refused) {}
  uint64_t TotalFree() override { return inner_.TotalFree(); }
  void* Allocate(size_t size) override {
    return ++count_ == refused_ ? nullptr : inner_.Allocate(size);
  }

 private:
  Heap& inner_;
  int refused_;
  int count_ = 0;
};

struct MemoryCase {
  uint64_t total_free;
  int refused_allocation;  // 0: every allocation succeeds
  bool stops;
};

class StartUpMemoryTest : public IndexFixture, public ::testing::WithParamInterface<MemoryCase> {};

// Enough free memory in total is not enough: each of the three blocks must
// also be had.
TEST_P(StartUpMemoryTest, NeedsTheSumOfTheThreeBlocks) {
  platform.heap.total_free = GetParam().total_free;
  RefusingHeap heap(platform.heap, GetParam().refused_allocation);
  const FatalStop stop = RunToFatal([&] { StartEngine(platform.files, heap, fatal_error); });
  EXPECT_EQ(stop.stopped, GetParam().stops);
  if (GetParam().stops) {
    EXPECT_EQ(stop.error_code, engine_error::OutOfMemory);
    EXPECT_EQ(stop.file, "");
    EXPECT_EQ(stop.record, 0);
  } else {
    EXPECT_EQ(UseOrder(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                            17, 18, 19}));
    for (int b = 1; b <= PageBufferCount; ++b) {
      EXPECT_EQ(BufferOwner(b), nullptr);
      EXPECT_FALSE(BufferAt(b).dirty);
    }
    EXPECT_NE(Engine().work_buffer, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(FreeMemory, StartUpMemoryTest,
                         ::testing::Values(MemoryCase{63677, 0, true}, MemoryCase{63678, 0, false},
                                           MemoryCase{640 * 1024, 1, true},
                                           MemoryCase{640 * 1024, 2, true},
                                           MemoryCase{640 * 1024, 3, true}));

TEST_F(PageCacheTest, HitReadsNothingAndMakesTheBufferMostRecent) {
  KeyIndex index;
  Create(index, "H.IDX", 2, false);
  ASSERT_NO_FATAL_FAILURE(InsertAscending(index, 1, 3, 2));
  FlushKeyIndex(index);
  IndexPage* first = FetchPage(index, 1);  // read from the file
  ASSERT_EQ(first->item_count, 3);
  const int number = BufferNumberOf(first);
  // Use three other pages, so the buffer is no longer the most recent.
  for (int32_t tag = 97; tag <= 99; ++tag) {
    int32_t other_number = 0;
    IndexPage* other = AllocatePage(index, other_number);
    FillLeaf(other, tag);
    MarkPageDirty(other);
  }
  EXPECT_NE(UseOrder().back(), number);
  // Change the slot on disk: a hit must not see it.
  FileBytes("H.IDX")[Layout2.Page(1) + PageItemCountAt] = 9;
  IndexPage* again = FetchPage(index, 1);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->item_count, 3);
  // Page 1 was first allocated in buffer 1 and released by the flush; the
  // read took buffer 2, the allocations buffers 3 to 5, and the hit moved
  // buffer 2 from the middle of the order to its end, the buffers behind it
  // each moving up one place.
  EXPECT_EQ(number, 2);
  EXPECT_EQ(UseOrder(),
            (std::vector<int>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 1, 3, 4, 5, 2}));
}

TEST_F(PageCacheTest, MissTakesTheLeastRecentBufferEvenWhenAFreeOneIsFurtherOn) {
  KeyIndex index;
  Create(index, "L.IDX", 2, false);
  std::vector<IndexPage*> pages;
  for (int i = 1; i <= PageBufferCount; ++i) {
    int32_t number = 0;
    IndexPage* page = AllocatePage(index, number);
    EXPECT_EQ(number, i);
    EXPECT_EQ(BufferNumberOf(page), i);  // a fresh cache hands out 1, 2, ... 19
    FillLeaf(page, i);
    MarkPageDirty(page);
    pages.push_back(page);
  }
  FreePage(pages[9]);  // buffer 10 becomes free; page 10 goes on the chain
  EXPECT_EQ(BufferOwner(10), nullptr);
  int32_t number = 0;
  IndexPage* page = AllocatePage(index, number);
  EXPECT_EQ(number, 10);               // the slot most recently freed
  EXPECT_EQ(BufferNumberOf(page), 1);  // the least recently used buffer, not the free one
  EXPECT_EQ(BufferOwner(10), nullptr);
  // Buffer 1 held page 1, dirty: it went to its own slot before reuse.
  const Bytes& after = FileBytes("L.IDX");
  ASSERT_GE(after.size(), Layout2.Page(2));
  EXPECT_EQ(DecodeItemCount(&after[Layout2.Page(1)]), 1);
  EXPECT_EQ(FirstRecord(after, 2, 1), 1);
  EXPECT_EQ(UseOrder(),
            (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 1}));
  CloseKeyIndex(index);
}

TEST_F(PageCacheTest, EvictionWritesADirtyPageToItsOwnIndexFile) {
  KeyIndex a;
  KeyIndex b;
  Create(a, "A.IDX", 2, false);
  Create(b, "B.IDX", 57, false);
  for (int i = 1; i <= PageBufferCount; ++i) {
    int32_t number = 0;
    IndexPage* page = AllocatePage(a, number);
    FillLeaf(page, 100 + i);
    MarkPageDirty(page);
  }
  ASSERT_EQ(FileBytes("A.IDX").size(), Layout2.Page(1));  // nothing written yet
  int32_t number = 0;
  IndexPage* page = AllocatePage(b, number);
  EXPECT_EQ(number, 1);
  FillLeaf(page, 7);
  MarkPageDirty(page);
  const Bytes& a_bytes = FileBytes("A.IDX");
  ASSERT_EQ(a_bytes.size(), Layout2.Page(2));
  EXPECT_EQ(DecodeItemCount(&a_bytes[Layout2.Page(1)]), 1);
  EXPECT_EQ(FirstRecord(a_bytes, 2, 1), 101);
  EXPECT_EQ(FileBytes("B.IDX").size(), PageSlotLength(57));  // b's page 1 is only in the cache
  CloseKeyIndex(a);
  CloseKeyIndex(b);
  EXPECT_EQ(FirstRecord(FileBytes("B.IDX"), 57, 1), 7);
}

TEST_F(PageCacheTest, TwoIndexesEachHaveTheirOwnPageOne) {
  KeyIndex a;
  KeyIndex b;
  Create(a, "A.IDX", 2, false);
  Create(b, "B.IDX", 2, false);
  ASSERT_NO_FATAL_FAILURE(Insert(a, MakeKey("AA"), 1));
  ASSERT_NO_FATAL_FAILURE(Insert(b, MakeKey("BB"), 2));
  const IndexPage* page_a = FetchPage(a, 1);
  const IndexPage* page_b = FetchPage(b, 1);
  EXPECT_NE(page_a, page_b);
  EXPECT_EQ(int32_t{page_a->items[0].record_number}, 1);
  EXPECT_EQ(int32_t{page_b->items[0].record_number}, 2);
  FlushKeyIndex(a);
  FlushKeyIndex(b);
  EXPECT_EQ(FirstRecord(FileBytes("A.IDX"), 2, 1), 1);
  EXPECT_EQ(FirstRecord(FileBytes("B.IDX"), 2, 1), 2);
}

TEST_F(PageCacheTest, WriteBackReleasesEveryBufferAndWritesOnlyDirtyPages) {
  KeyIndex index;
  Create(index, "W.IDX", 2, false);
  ASSERT_NO_FATAL_FAILURE(InsertAscending(index, 1, 60, 2));  // pages 1, 2, 3 (root) and more
  FlushKeyIndex(index);
  // Page 1 cached clean, page 2 cached dirty.
  IndexPage* clean = FetchPage(index, 1);
  IndexPage* dirty = FetchPage(index, 2);
  dirty->items[0].record_number = 555;
  MarkPageDirty(dirty);
  (void)clean;
  // A clean page is not written back: a change on disk survives the flush.
  const size_t record_top = Layout2.Item(1, 1) + ItemRecordNumberAt + 3;
  FileBytes("W.IDX")[record_top] = 0x40;
  FlushKeyIndex(index);
  for (int b = 1; b <= PageBufferCount; ++b) {
    EXPECT_NE(BufferOwner(b), &index) << "buffer " << b;
  }
  const Bytes& bytes = FileBytes("W.IDX");
  EXPECT_EQ(bytes[record_top], 0x40);
  EXPECT_EQ(FirstRecord(bytes, 2, 2), 555);
  // The next fetch reads the file again.
  EXPECT_EQ(int32_t{FetchPage(index, 1)->items[0].record_number}, FirstRecord(bytes, 2, 1));
  CloseKeyIndex(index);
}

// Passes everything to the fake and notes the slot that each write starts
// at: the offset of the handle's last positioning over the slot length.
class WriteLoggingFiles : public ForwardingFileSystem {
 public:
  WriteLoggingFiles(FileSystem& inner, int64_t slot_length)
      : ForwardingFileSystem(inner), slot_length_(slot_length) {}
  int Seek(FileHandle handle, int64_t offset) override {
    positions_[handle] = offset;
    return ForwardingFileSystem::Seek(handle, offset);
  }
  size_t Write(FileHandle handle, const void* buffer, size_t size, int* error) override {
    written_slots.push_back(static_cast<int32_t>(positions_[handle] / slot_length_));
    return ForwardingFileSystem::Write(handle, buffer, size, error);
  }

  std::vector<int32_t> written_slots;

 private:
  int64_t slot_length_;
  std::map<FileHandle, int64_t> positions_;
};

// Write-back goes through the buffers 1 to 19 in order, whatever pages they
// hold and however recently they were used; the header comes last.
TEST_F(PageCacheTest, WriteBackWritesDirtyPagesInBufferOrder) {
  WriteLoggingFiles logging(platform.files, static_cast<int64_t>(PageSlotLength(2)));
  StartEngine(logging, platform.heap, fatal_error);
  KeyIndex index;
  Create(index, "O.IDX", 2, false);
  for (int i = 1; i <= PageBufferCount; ++i) {
    int32_t number = 0;
    IndexPage* page = AllocatePage(index, number);
    FillLeaf(page, i);
    MarkPageDirty(page);
  }
  FlushKeyIndex(index);  // pages 1 to 19 on disk, no buffer holds them, use order 1 to 19
  // Read the pages back in a scrambled order, so that buffer b holds page
  // 7b mod 19 + 1; then use them in page order and change each.
  const std::vector<int32_t> page_in_buffer = {8, 15, 3,  10, 17, 5,  12, 19, 7, 14,
                                               2, 9,  16, 4,  11, 18, 6,  13, 1};
  for (int b = 1; b <= PageBufferCount; ++b) {
    ASSERT_EQ(BufferNumberOf(FetchPage(index, page_in_buffer[b - 1])), b);
  }
  for (int32_t p = 1; p <= PageBufferCount; ++p) {
    IndexPage* page = FetchPage(index, p);
    page->items[0].record_number = 100 + p;
    MarkPageDirty(page);
  }
  logging.written_slots.clear();
  FlushKeyIndex(index);
  std::vector<int32_t> expected = page_in_buffer;
  expected.push_back(0);
  EXPECT_EQ(logging.written_slots, expected);
  for (int32_t p = 1; p <= PageBufferCount; ++p) {
    EXPECT_EQ(FirstRecord(FileBytes("O.IDX"), 2, p), 100 + p) << "page " << p;
  }
}

// Passes everything to the fake and, when asked to, gives a write in place:
// the bytes are filled in a block of this one's, prefilled with a marker, and
// written where the call says (the engine positions the file before every
// transfer, so the moved position is not seen).
class InPlaceFiles : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  bool WriteInPlace(FileHandle handle, int64_t offset, size_t size, WriteVisitor fill,
                    void* context, int* error) override {
    if (!in_place) return false;
    Bytes bytes(size, 0xEE);
    fill(bytes.data(), context);
    ++writes_in_place;
    *error = Seek(handle, offset);
    if (*error == 0) Write(handle, bytes.data(), size, error);
    return true;
  }

  bool in_place = false;
  int writes_in_place = 0;
};

// A dirty page evicted for a read goes packed straight into the file where
// the file system allows it: the file then holds every byte that packing the
// buffer and writing it would have left. Keys in a scattered order over more
// pages than the cache holds make many such evictions.
TEST_F(PageCacheTest, APageWrittenInPlaceLeavesTheBytesOfAWrite) {
  InPlaceFiles files(platform.files);
  for (int key_length : {2, 57, 79}) {
    SCOPED_TRACE(key_length);
    Bytes written;
    for (bool in_place : {false, true}) {
      files.in_place = in_place;
      files.writes_in_place = 0;
      StartEngine(files, platform.heap, fatal_error);
      platform.files.Remove("P.IDX");
      KeyIndex index;
      Create(index, "P.IDX", key_length, true);
      std::mt19937 random(1234);
      for (RecordNumber n = 1; n <= 1500; ++n) {
        ASSERT_NO_FATAL_FAILURE(Insert(index, NumberKey(random() % 5000, 4), n));
      }
      CloseKeyIndex(index);
      if (!in_place) {
        written = FileBytes("P.IDX");
        ASSERT_GT(written.size(), 2u * PageBufferCount * PageSlotLength(key_length));
      } else {
        EXPECT_GT(files.writes_in_place, 0);
        EXPECT_EQ(FileBytes("P.IDX"), written);
      }
    }
  }
}

TEST_F(PageCacheTest, RootReachesTheHeaderOnlyAtFlushOrClose) {
  KeyIndex index;
  Create(index, "R.IDX", 2, false);
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AA"), 1));
  EXPECT_EQ(index.root, 1);
  EXPECT_EQ(RootOf(FileBytes("R.IDX")), 0);
  FlushKeyIndex(index);
  EXPECT_EQ(RootOf(FileBytes("R.IDX")), 1);
  // The root splits: page 3 is the new root.
  ASSERT_NO_FATAL_FAILURE(InsertAscending(index, 10, 46, 2));
  EXPECT_EQ(index.root, 3);
  EXPECT_EQ(RootOf(FileBytes("R.IDX")), 1);
  CloseKeyIndex(index);
  EXPECT_EQ(RootOf(FileBytes("R.IDX")), 3);
}

TEST_F(PageCacheTest, FreedSlotIsChainedAtOnceAndReusedFirst) {
  KeyIndex index;
  Create(index, "F.IDX", 2, false);
  int32_t n1 = 0;
  int32_t n2 = 0;
  IndexPage* p1 = AllocatePage(index, n1);
  IndexPage* p2 = AllocatePage(index, n2);
  EXPECT_EQ(n1, 1);
  EXPECT_EQ(n2, 2);
  EXPECT_EQ(FileBytes("F.IDX").size(), Layout2.Page(1));  // grows only when a page is written
  FillLeaf(p1, 1);
  FillLeaf(p2, 2);
  MarkPageDirty(p1);
  MarkPageDirty(p2);
  FreePage(p2);  // written at once as a deleted slot
  ASSERT_EQ(FileBytes("F.IDX").size(), Layout2.Page(3));
  EXPECT_EQ(DecodeChainLink(&FileBytes("F.IDX")[Layout2.Page(2)]), -1);
  EXPECT_EQ(index.record_file.first_free, 2);
  int32_t n3 = 0;
  AllocatePage(index, n3);
  EXPECT_EQ(n3, 2);
  EXPECT_EQ(index.record_file.first_free, -1);
  int32_t n4 = 0;
  AllocatePage(index, n4);
  EXPECT_EQ(n4, 3);
}

TEST_F(PageCacheTest, RecreatingAnIndexObjectDropsItsStalePages) {
  KeyIndex index;
  Create(index, "OLD.IDX", 2, false);
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AA"), 1));  // page 1 dirty in the cache
  Create(index, "NEW.IDX", 2, false);
  for (int b = 1; b <= PageBufferCount; ++b) EXPECT_NE(BufferOwner(b), &index);
  Key key = MakeKey("AA");
  RecordNumber record = 0;
  StepNextKey(index, record, key.Raw());
  EXPECT_FALSE(LastOpOk());
  CloseKeyIndex(index);
  EXPECT_EQ(FileBytes("NEW.IDX").size(), Layout2.Page(1));
}

// A discarded index writes none of its pages or its header: its file stays
// as the last flush left it, and no page of it stays in the cache.
TEST_F(PageCacheTest, DiscardingAnIndexWritesNothingAndDropsItsPages) {
  KeyIndex index;
  Create(index, "D.IDX", 2, false);
  ASSERT_NO_FATAL_FAILURE(InsertAscending(index, 10, 20, 2));
  FlushKeyIndex(index);
  const Bytes flushed = FileBytes("D.IDX");
  ASSERT_NO_FATAL_FAILURE(InsertAscending(index, 30, 60, 2));  // the root splits
  ASSERT_EQ(FileBytes("D.IDX"), flushed);
  DiscardKeyIndex(index);
  EXPECT_EQ(index.record_file.file.handle, NoFile);
  EXPECT_EQ(platform.files.OpenHandles(), 0);
  for (int b = 1; b <= PageBufferCount; ++b) EXPECT_NE(BufferOwner(b), &index);
  EXPECT_EQ(FileBytes("D.IDX"), flushed);
  Open(index, "D.IDX", 2, false);
  ASSERT_TRUE(LastOpOk());
  CloseKeyIndex(index);
  EXPECT_EQ(FileBytes("D.IDX"), flushed);
  EXPECT_TRUE(CheckIndex("D.IDX", 2, false).Ok());
}

class PackTest : public ::testing::TestWithParam<int> {};

TEST_P(PackTest, PacksToTheFileLayoutAndBack) {
  const int key_length = GetParam();
  std::mt19937 random(static_cast<unsigned>(key_length));
  IndexPage original;
  std::memset(&original, 0xEE, sizeof original);
  original.item_count = 36;
  original.leftmost_child = 0x01020304;
  for (PageItem& item : original.items) {
    item.record_number = static_cast<int32_t>(random());
    item.child_page = static_cast<int32_t>(random());
    item.key[0] = static_cast<uint8_t>(random() % (key_length + 1));
    for (int c = 1; c <= key_length; ++c) item.key[c] = static_cast<uint8_t>(random());
  }
  IndexPage page = original;
  PackPage(&page, key_length);
  const uint8_t* image = reinterpret_cast<const uint8_t*>(&page);
  EXPECT_EQ(DecodeItemCount(image), 36);
  EXPECT_EQ(DecodeLeftmostChild(image), 0x01020304);
  for (int i = 0; i < PageCapacity; ++i) {
    const FileItem item = DecodeFileItem(image, key_length, i + 1);
    EXPECT_EQ(item.record_number, int32_t{original.items[i].record_number}) << "item " << i + 1;
    EXPECT_EQ(item.child_page, int32_t{original.items[i].child_page}) << "item " << i + 1;
    EXPECT_EQ(0, std::memcmp(item.key, original.items[i].key, 1 + key_length)) << "item " << i + 1;
  }
  UnpackPage(&page, key_length);
  EXPECT_EQ(page.item_count, 36);
  EXPECT_EQ(int32_t{page.leftmost_child}, 0x01020304);
  for (int i = 0; i < PageCapacity; ++i) {
    EXPECT_EQ(int32_t{page.items[i].record_number}, int32_t{original.items[i].record_number});
    EXPECT_EQ(int32_t{page.items[i].child_page}, int32_t{original.items[i].child_page});
    EXPECT_EQ(0, std::memcmp(page.items[i].key, original.items[i].key, 1 + key_length));
  }
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, PackTest, ::testing::Values(2, 57, 79));

// Every byte of the buffer, the stale ones past each item's key and past the
// file layout included, is left as moving the items one by one with memmove
// leaves it (ascending to pack, descending to unpack): those bytes reach the
// files whenever the buffer is written again.
class PackBytesTest : public ::testing::TestWithParam<int> {};

TEST_P(PackBytesTest, LeavesEveryByteAsItemByItemMemmoveDoes) {
  const int key_length = GetParam();
  const size_t width = FileItemWidth(key_length);
  std::mt19937 random(static_cast<unsigned>(key_length) * 7919u);
  for (int round = 0; round < 20; ++round) {
    Bytes image(sizeof(IndexPage));
    for (uint8_t& byte : image) byte = static_cast<uint8_t>(random());
    Bytes packed = image;
    for (int i = 0; i < PageCapacity; ++i) {
      std::memmove(&packed[PageHeadSize + width * i], &packed[PageHeadSize + sizeof(PageItem) * i],
                   width);
    }
    Bytes unpacked = image;
    for (int i = PageCapacity - 1; i >= 0; --i) {
      std::memmove(&unpacked[PageHeadSize + sizeof(PageItem) * i],
                   &unpacked[PageHeadSize + width * i], width);
    }
    IndexPage page;
    std::memcpy(&page, image.data(), sizeof page);
    PackPage(&page, key_length);
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(&page), reinterpret_cast<uint8_t*>(&page + 1)),
              packed);
    std::memcpy(&page, image.data(), sizeof page);
    UnpackPage(&page, key_length);
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(&page), reinterpret_cast<uint8_t*>(&page + 1)),
              unpacked);
  }
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, PackBytesTest, ::testing::Values(1, 2, 3, 56, 57, 58, 78));

}  // namespace
}  // namespace regform
