// Insertion and deletion of keys.
//
// Both work by recursive descent from the root and repair the tree on the way
// back up: an insert splits a full page 18, 1, 18 and carries the middle item
// up, growing a new root when the old one splits; a remove takes an inner
// item's place with its predecessor from the leaf level and refills a page
// that fell to 17 items from its right neighbour (its left one when it is the
// last child), borrowing about half of the neighbour's surplus or merging
// with a neighbour of exactly 18. Which page is allocated first and which
// neighbour is tried decide the bytes of the file, so the steps keep a fixed
// order.
//
// Pages are held only by reference into the page cache, which stays valid
// while fewer than 19 other pages are fetched; after a recursive step a page
// is fetched again by its number. Nothing is allocated.
#include "engine/key_update.h"

#include <cstring>

#include "engine/internal/page_cache.h"
#include "engine/internal/tree_search.h"
#include "engine/key_search.h"

namespace regform {
namespace {

// Per-call state of one InsertKey, shared by its recursive steps.
struct InsertCall {
  KeyIndex& index;
  RecordNumber record_number;
  const uint8_t* key;
  PageItem carry_item;
  bool carry_pending;
};

// Per-call state of one RemoveKey, shared by its recursive steps.
struct RemoveCall {
  KeyIndex& index;
  RecordNumber& record_number;  // the caller's variable; receives the removed item's
  RecordNumber search_record;   // the caller's record number at the call
  const uint8_t* key;
  bool underfull;
  int32_t found_page;  // the page that holds the item being removed
  int found_item;      // its place there (from 1)
};

PageItem& Item(IndexPage* page, int i) {
  return page->items[i - 1];
}

// Moves count items starting at item from so that they start at item to.
void MoveItems(IndexPage* page, int to, int from, int count) {
  if (count <= 0) return;
  std::memmove(&Item(page, to), &Item(page, from), sizeof(PageItem) * static_cast<size_t>(count));
}

void CopyItems(IndexPage* target, int to, const IndexPage* source, int from, int count) {
  if (count <= 0) return;
  std::memcpy(&target->items[to - 1], &source->items[from - 1],
              sizeof(PageItem) * static_cast<size_t>(count));
}

// A descent below depth levels would leave the tree that the position path
// can hold: the file leads a page back above itself.
void CheckDepth(KeyIndex& index, int depth, int32_t page_number) {
  if (depth > MaxTreeLevels) ReportDamagedFile(index.record_file, page_number);
}

// Places carry_item as item r + 1 of page R, splitting R when it is full.
void InsertIntoPage(InsertCall& call, int32_t page_number, int r) {
  IndexPage* page = FetchPage(call.index, page_number);
  if (page->item_count < PageCapacity) {
    ++page->item_count;
    MoveItems(page, r + 2, r + 1, page->item_count - 1 - r);
    Item(page, r + 1) = call.carry_item;
    call.carry_pending = false;
    MarkPageDirty(page);
    return;
  }
  constexpr int n = HalfPage;
  int32_t new_number = 0;
  IndexPage* new_page = AllocatePage(call.index, new_number);
  PageItem going_up;
  if (r <= n) {
    if (r == n) {
      going_up = call.carry_item;
    } else {
      going_up = Item(page, n);
      MoveItems(page, r + 2, r + 1, n - 1 - r);
      Item(page, r + 1) = call.carry_item;
    }
    CopyItems(new_page, 1, page, n + 1, n);
  } else {
    const int r2 = r - n;
    going_up = Item(page, n + 1);
    CopyItems(new_page, 1, page, n + 2, r2 - 1);
    Item(new_page, r2) = call.carry_item;
    CopyItems(new_page, r2 + 1, page, n + r2 + 1, n - r2);
  }
  page->item_count = n;
  new_page->item_count = n;
  new_page->leftmost_child = going_up.child_page;
  going_up.child_page = new_number;
  call.carry_item = going_up;
  MarkPageDirty(new_page);
  MarkPageDirty(page);
}

void InsertBelow(InsertCall& call, int32_t page_number, int depth, int32_t parent) {
  if (page_number == 0) {
    call.carry_item = PageItem{};
    std::memcpy(call.carry_item.key, call.key, static_cast<size_t>(call.key[0]) + 1);
    call.carry_item.record_number = call.record_number;
    call.carry_item.child_page = 0;
    call.carry_pending = true;
    return;
  }
  CheckDepth(call.index, depth, parent);
  const IndexPage* page = FetchPage(call.index, page_number);
  const PageSearch search =
      SearchInPage(page, call.key, call.record_number, call.index.allow_duplicates);
  if (search.found) {
    Engine().last_op_ok = false;
    call.carry_pending = false;
    return;
  }
  InsertBelow(call, ChildAt(page, search.r), depth + 1, page_number);
  if (call.carry_pending) InsertIntoPage(call, page_number, search.r);
}

// A page refilled by FixUnderflow must be one that just fell to 17 items and
// its neighbour one of at least 18, each a page of its own; anything else is
// a tree that broke the page size rules, which only a damaged file gives.
void CheckRefill(KeyIndex& index, int32_t parent, const IndexPage* child, int32_t child_number,
                 const IndexPage* neighbour, int32_t neighbour_number) {
  if (child->item_count != HalfPage - 1 || child_number == parent) {
    ReportDamagedFile(index.record_file, child_number);
  }
  if (neighbour->item_count < HalfPage || neighbour_number == parent ||
      neighbour_number == child_number) {
    ReportDamagedFile(index.record_file, neighbour_number);
  }
}

// Refills child Q, at place j of parent P, from its right neighbour, or from
// its left one when Q is the last child.
void FixUnderflow(RemoveCall& call, int32_t parent_number, int32_t child_number, int j) {
  constexpr int n = HalfPage;
  IndexPage* parent = FetchPage(call.index, parent_number);
  IndexPage* child = FetchPage(call.index, child_number);
  if (parent->item_count > j) {
    ++j;
    const int32_t right_number = Item(parent, j).child_page;
    IndexPage* right = FetchPage(call.index, right_number);
    CheckRefill(call.index, parent_number, child, child_number, right, right_number);
    const int m = (right->item_count - n + 1) / 2;
    Item(child, n) = Item(parent, j);
    Item(child, n).child_page = right->leftmost_child;
    if (m > 0) {
      CopyItems(child, n + 1, right, 1, m - 1);
      Item(parent, j) = Item(right, m);
      Item(parent, j).child_page = right_number;
      right->leftmost_child = Item(right, m).child_page;
      right->item_count = static_cast<uint8_t>(right->item_count - m);
      MoveItems(right, 1, m + 1, right->item_count);
      child->item_count = static_cast<uint8_t>(n - 1 + m);
      call.underfull = false;
      MarkPageDirty(right);
    } else {
      CopyItems(child, n + 1, right, 1, n);
      MoveItems(parent, j, j + 1, parent->item_count - j);
      child->item_count = PageCapacity;
      --parent->item_count;
      FreePage(right);
      call.underfull = parent->item_count < n;
    }
    MarkPageDirty(child);
  } else {
    const int32_t left_number = ChildAt(parent, j - 1);
    IndexPage* left = FetchPage(call.index, left_number);
    CheckRefill(call.index, parent_number, child, child_number, left, left_number);
    int b = left->item_count + 1;
    const int m = (b - n) / 2;
    if (m > 0) {
      MoveItems(child, 1 + m, 1, n - 1);
      Item(child, m) = Item(parent, j);
      Item(child, m).child_page = child->leftmost_child;
      b -= m;
      CopyItems(child, 1, left, b + 1, m - 1);
      child->leftmost_child = Item(left, b).child_page;
      Item(parent, j) = Item(left, b);
      Item(parent, j).child_page = child_number;
      left->item_count = static_cast<uint8_t>(b - 1);
      child->item_count = static_cast<uint8_t>(n - 1 + m);
      call.underfull = false;
      MarkPageDirty(child);
    } else {
      Item(left, b) = Item(parent, j);
      Item(left, b).child_page = child->leftmost_child;
      CopyItems(left, b + 1, child, 1, n - 1);
      left->item_count = PageCapacity;
      --parent->item_count;
      FreePage(child);
      call.underfull = parent->item_count < n;
    }
    MarkPageDirty(left);
  }
  MarkPageDirty(parent);
}

// Goes down the right edge of the subtree P to its greatest item, which takes
// the place of the item being removed and keeps that item's child link.
void TakePredecessor(RemoveCall& call, int32_t page_number, int depth, int32_t parent) {
  CheckDepth(call.index, depth, parent);
  IndexPage* page = FetchPage(call.index, page_number);
  const int count = page->item_count;
  const int32_t below = Item(page, count).child_page;
  if (below != 0) {
    TakePredecessor(call, below, depth + 1, page_number);
    if (call.underfull) FixUnderflow(call, page_number, below, count);
    return;
  }
  IndexPage* holder = FetchPage(call.index, call.found_page);
  PageItem& last = Item(page, count);
  last.child_page = Item(holder, call.found_item).child_page;
  Item(holder, call.found_item) = last;
  --page->item_count;
  call.underfull = page->item_count < HalfPage;
  MarkPageDirty(holder);
  MarkPageDirty(page);
}

void RemoveBelow(RemoveCall& call, int32_t page_number, int depth, int32_t parent) {
  if (page_number == 0) {
    Engine().last_op_ok = false;
    call.underfull = false;
    return;
  }
  CheckDepth(call.index, depth, parent);
  IndexPage* page = FetchPage(call.index, page_number);
  const PageSearch search =
      SearchInPage(page, call.key, call.search_record, call.index.allow_duplicates);
  const int32_t below = ChildAt(page, search.r);
  if (!search.found) {
    RemoveBelow(call, below, depth + 1, page_number);
    if (call.underfull) FixUnderflow(call, page_number, below, search.r);
    return;
  }
  call.record_number = Item(page, search.k).record_number;
  if (below == 0) {
    const int old_count = page->item_count;
    --page->item_count;
    call.underfull = page->item_count < HalfPage;
    MoveItems(page, search.k, search.k + 1, old_count - search.k);
    MarkPageDirty(page);
    return;
  }
  call.found_page = page_number;
  call.found_item = search.k;
  TakePredecessor(call, below, depth + 1, page_number);
  if (call.underfull) FixUnderflow(call, page_number, below, search.r);
}

}  // namespace

void InsertKey(KeyIndex& index, RecordNumber& record_number, uint8_t* key) {
  TruncateKey(key, index.key_length);
  Engine().last_op_ok = true;
  InsertCall call{index, record_number, key, PageItem{}, false};
  InsertBelow(call, index.root, 1, 0);
  if (call.carry_pending) {
    const int32_t old_root = index.root;
    IndexPage* page = AllocatePage(index, index.root);
    page->item_count = 1;
    page->leftmost_child = old_root;
    page->items[0] = call.carry_item;
    MarkPageDirty(page);
  }
  index.path_depth = 0;
}

void RemoveKey(KeyIndex& index, RecordNumber& record_number, uint8_t* key) {
  TruncateKey(key, index.key_length);
  Engine().last_op_ok = true;
  RemoveCall call{index, record_number, record_number, key, false, 0, 0};
  RemoveBelow(call, index.root, 1, 0);
  if (call.underfull) {
    IndexPage* page = FetchPage(index, index.root);
    if (page->item_count == 0) {
      index.root = page->leftmost_child;
      FreePage(page);
    }
  }
  index.path_depth = 0;
}

}  // namespace regform
