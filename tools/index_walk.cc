// The B-tree walk of the database checker. Pages are read straight from the
// file in their file layout: a count byte, the leftmost child, then 36 items
// of key_length + 9 bytes (record number, child page, length byte, key).
#include "tools/index_walk.h"

#include <algorithm>
#include <optional>

#include "engine/engine_state.h"

namespace regform {

// Bytes are compared as unsigned values; ties fall to length, then to the record number. For
// example, "AB"/5 against "ABC"/1 gives -1 because the shorter key comes first, and "AB"/5 against
// "AB"/7 gives -1 because of the record number.
int CompareIndexKeys(const std::string& a, int32_t a_record, const std::string& b,
                     int32_t b_record) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (a_record != b_record) return a_record < b_record ? -1 : 1;
  return 0;
}

namespace {

// A key paired with its record number, because equal keys are ordered by record number.
struct Bound {
  std::string key;
  int32_t record_number = 0;
};

class Walker {
 public:
  // state_ holds one entry per slot, and slots on the deleted chain are marked Free, so the tree
  // cannot claim them.
  Walker(SlotFile& file, const char* name, int key_length, const std::vector<int32_t>& free_slots,
         Findings& findings)
      : file_(file), name_(name), key_length_(key_length), findings_(findings) {
    const int32_t slots = file.slot_count();
    state_.assign(slots > 0 ? slots : 0, Unseen);
    for (const int32_t slot : free_slots) state_[slot] = Free;
  }

  IndexWalk Run() {
    // A root of 0 means an empty tree. Then every page other than the header must be on the
    // deleted chain, or the loop below reports it.
    const int32_t root = file_.header().root_page;
    if (root != 0) {
      if (!PageUsable(root, "the root page")) {
        walk_.tree_sound = false;
      } else {
        Visit(root, 1, std::nullopt, std::nullopt, true);
      }
    }
    // Page 0 is the header and belongs to neither the tree nor the chain.
    for (int32_t page = 1; page < static_cast<int32_t>(state_.size()); ++page) {
      if (state_[page] == Unseen) {
        Fault("page " + std::to_string(page) + " is neither in the tree nor on the deleted chain");
      }
    }
    return walk_;
  }

 private:
  enum SlotState : uint8_t { Unseen, Free, InTree };

  void Fault(const std::string& text) {
    findings_.Add(std::string(name_) + ": " + text);
    walk_.tree_sound = false;
  }

  // The check on pages already reached stops cycles and shared subtrees, so each page is visited
  // at most once.
  bool PageUsable(int32_t page, const std::string& what) {
    if (page < 1 || page >= static_cast<int32_t>(state_.size())) {
      Fault(what + " is page " + std::to_string(page) + ", which the file does not hold");
      return false;
    }
    if (state_[page] == Free) {
      Fault(what + " is page " + std::to_string(page) + ", which is on the deleted chain");
      return false;
    }
    if (state_[page] == InTree) {
      Fault(what + " is page " + std::to_string(page) + ", which the tree already reached");
      return false;
    }
    return true;
  }

  // Checks page and its subtree; every key must lie strictly between low and
  // high. Returns the depth of its leaves, or -1 when it could not be told.
  int Visit(int32_t page_number, int depth, const std::optional<Bound>& low,
            const std::optional<Bound>& high, bool is_root) {
    const std::string where = "page " + std::to_string(page_number);
    // The depth limit ends the descent even when the pages form a chain that never repeats.
    if (depth > MaxTreeLevels) {
      Fault(where + " lies deeper than " + std::to_string(MaxTreeLevels) + " levels");
      return -1;
    }
    // The page is marked before it is read, so a page that cannot be read is not also reported as
    // unreached.
    state_[page_number] = InTree;
    std::vector<uint8_t> bytes;
    if (!file_.ReadSlot(page_number, bytes)) {
      Fault(where + " could not be read");
      return -1;
    }
    const int count = bytes[0];
    if (count < 1 || count > PageCapacity) {
      Fault(where + " holds " + std::to_string(count) + " items (1 to 36 allowed)");
      return -1;
    }
    // A non-root page with too few items is a fault, but its items and children are still checked.
    if (!is_root && count < HalfPage) {
      Fault(where + " holds " + std::to_string(count) + " items, fewer than 18");
    }
    // With a key_length of 20 an item takes 29 bytes, and item i starts at 5 + 29*i. Its record
    // number is at bytes 0–3, its child at 4–7, its length byte at 8 and its key from byte 9.
    const int item_size = key_length_ + 9;
    std::vector<int32_t> children{GetInt32(&bytes[1])};
    std::vector<Bound> keys;
    for (int i = 0; i < count; ++i) {
      const uint8_t* item = &bytes[5 + static_cast<size_t>(item_size) * i];
      const int length = item[8];
      const std::string item_where = where + " item " + std::to_string(i + 1);
      if (length > key_length_) {
        Fault(item_where + " has a key length of " + std::to_string(length) + " (at most " +
              std::to_string(key_length_) + ")");
      }
      // The key is cut to key_length, so an oversized length byte never reads into the next item.
      Bound key{std::string(reinterpret_cast<const char*>(item + 9), std::min(length, key_length_)),
                GetInt32(item)};
      // A page's first key is checked against low and each later key against the key before it;
      // every key is checked against high.
      CheckOrder(item_where, key, keys.empty() ? low : std::optional<Bound>(keys.back()), high);
      // Items are collected even when their order is wrong.
      walk_.items.push_back({key.key, key.record_number, page_number});
      keys.push_back(key);
      children.push_back(GetInt32(item + 4));
    }
    return VisitChildren(where, depth, children, keys, low, high);
  }

  void CheckOrder(const std::string& where, const Bound& key, const std::optional<Bound>& before,
                  const std::optional<Bound>& after) {
    if (before &&
        CompareIndexKeys(before->key, before->record_number, key.key, key.record_number) >= 0) {
      Fault(where + " (key " + Show(key) + ") is not ordered after " + Show(*before));
    }
    if (after &&
        CompareIndexKeys(key.key, key.record_number, after->key, after->record_number) >= 0) {
      Fault(where + " (key " + Show(key) + ") is not ordered before " + Show(*after));
    }
  }

  int VisitChildren(const std::string& where, int depth, const std::vector<int32_t>& children,
                    const std::vector<Bound>& keys, const std::optional<Bound>& low,
                    const std::optional<Bound>& high) {
    // Only the leftmost child decides whether the page is a leaf; in a leaf every other child must
    // then be 0 too.
    const bool leaf = children[0] == 0;
    int leaf_depth = leaf ? depth : -1;
    for (size_t c = 0; c < children.size(); ++c) {
      const std::string what =
          where + (c == 0 ? " leftmost child" : " item " + std::to_string(c) + " child");
      if (leaf) {
        if (children[c] != 0) Fault(what + " is " + std::to_string(children[c]) + " in a leaf");
        continue;
      }
      if (!PageUsable(children[c], what)) continue;
      // Child c lies between keys c-1 and c, and the outer children inherit the page's own bounds.
      // With keys K1 and K2, child 0 gets (low, K1), child 1 gets (K1, K2) and child 2 gets (K2,
      // high).
      const std::optional<Bound> child_low = c == 0 ? low : std::optional<Bound>(keys[c - 1]);
      const std::optional<Bound> child_high =
          c == keys.size() ? high : std::optional<Bound>(keys[c]);
      const int below = Visit(children[c], depth + 1, child_low, child_high, false);
      // A subtree whose depth could not be told is left out of the comparison.
      if (below < 0) continue;
      if (leaf_depth < 0) {
        leaf_depth = below;
      } else if (below != leaf_depth) {
        Fault(what + " leads to leaves at level " + std::to_string(below) + ", others at level " +
              std::to_string(leaf_depth));
      }
    }
    return leaf_depth;
  }

  static std::string Show(const Bound& key) {
    return Printable(reinterpret_cast<const uint8_t*>(key.key.data()), key.key.size()) +
           " record " + std::to_string(key.record_number);
  }

  SlotFile& file_;
  const char* name_;
  int key_length_;
  Findings& findings_;
  std::vector<SlotState> state_;
  IndexWalk walk_;
};

}  // namespace

IndexWalk WalkIndex(SlotFile& file, const char* name, int key_length,
                    const std::vector<int32_t>& free_slots, Findings& findings) {
  return Walker(file, name, key_length, free_slots, findings).Run();
}

}  // namespace regform
