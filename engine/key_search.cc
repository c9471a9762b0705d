// Key order, lookups and stepping through an index.
//
// The current position of an index is its path: entries 1 to path_depth name
// the pages from the root down, each with the item taken at that level
// (0: leftmost_child followed). The current key is item
// path[path_depth].item_index of the last entry, which is at least 1
// whenever path_depth > 0. Every page reached is fetched through the page
// cache; a descent deeper than the path holds can only come from a damaged
// file (a page that leads back above itself) and ends in error 1006.
#include "engine/key_search.h"

#include <bit>
#include <cstring>

#include "engine/internal/page_cache.h"
#include "engine/internal/tree_search.h"

namespace regform {
namespace {

// Room left for one more level in the path, or error 1006 (ReportDamagedFile)
// for the page that leads too deep.
void CheckDepth(KeyIndex& index, int32_t from_page) {
  if (index.path_depth < MaxTreeLevels) return;
  ReportDamagedFile(index.record_file, from_page);
}

// Stored keys are never longer than the index's key length (checked when a
// page is read), so at most 79 characters move.
void CopyItemOut(const PageItem& item, RecordNumber& record_number, uint8_t* key) {
  std::memcpy(key, item.key, static_cast<size_t>(item.key[0]) + 1);
  record_number = item.record_number;
}

// memcmp's order of n bytes, compared eight at a time as big-endian words
// inline: a search compares keys a few times on every page it passes, and
// keys mostly differ within their first words.
int CompareBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x == y) continue;
    if constexpr (std::endian::native == std::endian::little) {
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
    }
    return x < y ? -1 : 1;
  }
  for (; n > 0; ++a, ++b, --n) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

}  // namespace

bool SameKey(const uint8_t* a, const uint8_t* b) {
  return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0;
}

void TruncateKey(uint8_t* key, int key_length) {
  if (key[0] > key_length) key[0] = static_cast<uint8_t>(key_length);
}

int CompareKeys(const uint8_t* a, const uint8_t* b, RecordNumber a_record, RecordNumber b_record,
                bool allow_duplicates) {
  const size_t common = a[0] < b[0] ? a[0] : b[0];
  const int bytes = CompareBytes(a + 1, b + 1, common);
  if (bytes != 0) return bytes;
  if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
  if (!allow_duplicates) return 0;
  return (a_record > b_record) - (a_record < b_record);
}

PageSearch SearchInPage(const IndexPage* page, const uint8_t* key, RecordNumber record_number,
                        bool allow_duplicates) {
  int l = 1;
  int r = page->item_count;
  int k = 0;
  do {
    k = (l + r) / 2;
    const PageItem& item = page->items[k - 1];
    const int cmp = CompareKeys(key, item.key, record_number, item.record_number, allow_duplicates);
    if (cmp <= 0) r = k - 1;
    if (cmp >= 0) l = k + 1;
  } while (r >= l);
  return PageSearch{l - r > 1, k, r};
}

namespace {

// Sets the path to the item that equals (key, sought_record) under the
// index's order (found: record_number receives its record), or else to the
// last item before that place (no position when there is none). With equal
// keys allowed, a sought record of 0 comes before every item of the key.
void DescendTo(KeyIndex& index, RecordNumber sought_record, RecordNumber& record_number,
               const uint8_t* key) {
  Engine().last_op_ok = false;
  index.path_depth = 0;
  int32_t page_number = index.root;
  while (page_number != 0 && !Engine().last_op_ok) {
    if (index.path_depth > 0) CheckDepth(index, index.path[index.path_depth].page_number);
    ++index.path_depth;
    index.path[index.path_depth].page_number = page_number;
    const IndexPage* page = FetchPage(index, page_number);
    PageSearch search = SearchInPage(page, key, sought_record, index.allow_duplicates);
    if (search.found) {
      record_number = page->items[search.k - 1].record_number;
      search.r = search.k;
      Engine().last_op_ok = true;
    }
    page_number = ChildAt(page, search.r);
    index.path[index.path_depth].item_index = search.r;
  }
  if (Engine().last_op_ok || index.path_depth == 0) return;
  while (index.path_depth > 1 && index.path[index.path_depth].item_index == 0) --index.path_depth;
  if (index.path[index.path_depth].item_index == 0) index.path_depth = 0;
}

// Descends from the root to the key, setting the index's path.
void DescendToKey(KeyIndex& index, RecordNumber& record_number, uint8_t* key) {
  TruncateKey(key, index.key_length);
  DescendTo(index, 0, record_number, key);
}

}  // namespace

void FindExactKey(KeyIndex& index, RecordNumber& record_number, uint8_t* key) {
  DescendToKey(index, record_number, key);
  if (Engine().last_op_ok || !index.allow_duplicates) return;
  uint8_t sought[MaxKeyLength + 1];
  std::memcpy(sought, key, static_cast<size_t>(key[0]) + 1);
  StepNextKey(index, record_number, key);
  Engine().last_op_ok = Engine().last_op_ok && SameKey(key, sought);
}

void FindNearestKey(KeyIndex& index, RecordNumber& record_number, uint8_t* key) {
  DescendToKey(index, record_number, key);
  if (!Engine().last_op_ok) StepNextKey(index, record_number, key);
}

void StepNextKey(KeyIndex& index, RecordNumber& record_number, uint8_t* key) {
  int32_t page_number = index.root;
  const IndexPage* page = nullptr;
  if (index.path_depth != 0) {
    const PathStep& step = index.path[index.path_depth];
    page = FetchPage(index, step.page_number);
    page_number = page->items[step.item_index - 1].child_page;
  }
  while (page_number != 0) {
    if (index.path_depth > 0) CheckDepth(index, index.path[index.path_depth].page_number);
    ++index.path_depth;
    index.path[index.path_depth] = PathStep{page_number, 0};
    page = FetchPage(index, page_number);
    page_number = page->leftmost_child;
  }
  if (index.path_depth != 0) {
    while (index.path_depth > 1 && index.path[index.path_depth].item_index == page->item_count) {
      --index.path_depth;
      page = FetchPage(index, index.path[index.path_depth].page_number);
    }
    PathStep& step = index.path[index.path_depth];
    if (step.item_index < page->item_count) {
      ++step.item_index;
      CopyItemOut(page->items[step.item_index - 1], record_number, key);
    } else {
      index.path_depth = 0;
    }
  }
  Engine().last_op_ok = index.path_depth != 0;
}

void StepPrevKey(KeyIndex& index, RecordNumber& record_number, uint8_t* key) {
  int32_t page_number = index.root;
  const IndexPage* page = nullptr;
  if (index.path_depth != 0) {
    PathStep& step = index.path[index.path_depth];
    page = FetchPage(index, step.page_number);
    --step.item_index;
    page_number = ChildAt(page, step.item_index);
  }
  while (page_number != 0) {
    if (index.path_depth > 0) CheckDepth(index, index.path[index.path_depth].page_number);
    page = FetchPage(index, page_number);
    ++index.path_depth;
    index.path[index.path_depth] = PathStep{page_number, page->item_count};
    page_number = page->items[page->item_count - 1].child_page;
  }
  if (index.path_depth != 0) {
    while (index.path_depth > 1 && index.path[index.path_depth].item_index == 0) {
      --index.path_depth;
      page = FetchPage(index, index.path[index.path_depth].page_number);
    }
    const PathStep& step = index.path[index.path_depth];
    if (step.item_index > 0) {
      CopyItemOut(page->items[step.item_index - 1], record_number, key);
    } else {
      index.path_depth = 0;
    }
  }
  Engine().last_op_ok = index.path_depth != 0;
}

bool SeekKeyItem(KeyIndex& index, RecordNumber record_number, const uint8_t* key) {
  uint8_t sought[MaxKeyLength + 1];
  std::memcpy(sought, key, static_cast<size_t>(key[0]) + 1);
  TruncateKey(sought, index.key_length);
  RecordNumber found = 0;
  DescendTo(index, record_number, found, sought);
  return Engine().last_op_ok;
}

bool ReadCurrentKey(KeyIndex& index, RecordNumber& record_number, uint8_t* key) {
  if (index.path_depth == 0) return false;
  const PathStep& step = index.path[index.path_depth];
  const IndexPage* page = FetchPage(index, step.page_number);
  if (step.item_index < 1 || step.item_index > page->item_count) return false;
  CopyItemOut(page->items[step.item_index - 1], record_number, key);
  return true;
}

}  // namespace regform
