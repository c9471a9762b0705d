// The walk and check of an index file. Pages are read straight from the
// file into a buffer per level of the tree and decoded in place through the
// file format (engine/file_format.h).
#include "check/index_walk.h"

#include <algorithm>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/file_format.h"

namespace regform {

int CompareIndexKeys(const uint8_t* a, int a_size, int32_t a_record, const uint8_t* b, int b_size,
                     int32_t b_record, bool allow_duplicates) {
  const int common = std::min(a_size, b_size);
  if (const int order = std::memcmp(a, b, static_cast<size_t>(common)); order != 0) {
    return order < 0 ? -1 : 1;
  }
  if (a_size != b_size) return a_size < b_size ? -1 : 1;
  if (allow_duplicates && a_record != b_record) return a_record < b_record ? -1 : 1;
  return 0;
}

namespace {

// An item's key where it lies in its page's buffer, which stays put while
// the walk is below that page.
struct Bound {
  const uint8_t* chars = nullptr;
  int size = 0;
  int32_t record_number = 0;
  size_t reached = 0;
  std::string Text() const { return std::string(reinterpret_cast<const char*>(chars), size); }
};

class Walker {
 public:
  Walker(SlotFile& file, const char* name, int key_length, const std::vector<int32_t>& free_slots,
         const IndexRules& rules, Findings& findings, IndexItemVisitor* visitor)
      : file_(file),
        name_(name),
        key_length_(key_length),
        rules_(rules),
        findings_(findings),
        visitor_(visitor) {
    const int32_t slots = file.slot_count();
    state_.assign(slots > 0 ? slots : 0, Unseen);
    for (const int32_t slot : free_slots) state_[slot] = Free;
  }

  IndexWalk Run() {
    const int32_t root = file_.header().root_page;
    if (root != 0) {
      if (PageUsable(root, [] { return std::string("the root page"); })) {
        walk_.height = std::max(Visit(root, 1, nullptr, nullptr, true), 0);
      }
    }
    for (int32_t page = 1; page < static_cast<int32_t>(state_.size()); ++page) {
      if (state_[page] == Unseen) {
        Fault("page " + std::to_string(page) + " is neither in the tree nor on the deleted chain");
      }
    }
    return walk_;
  }

 private:
  enum SlotState : uint8_t { Unseen, Free, InTree };

  void Fault(const std::string& text) { findings_.Add(std::string(name_) + ": " + text); }

  // Whether a link leads to a page the walk may visit; what() names the link
  // in a finding (made only for a fault, since sound trees are large).
  template <typename What>
  bool PageUsable(int32_t page, const What& what) {
    if (page < 1 || page >= static_cast<int32_t>(state_.size())) {
      Fault(what() + " is page " + std::to_string(page) + ", which the file does not hold");
      return false;
    }
    if (state_[page] == Free) {
      Fault(what() + " is page " + std::to_string(page) + ", which is on the deleted chain");
      return false;
    }
    if (state_[page] == InTree) {
      Fault(what() + " is page " + std::to_string(page) + ", which the tree already reached");
      return false;
    }
    return true;
  }

  static std::string Where(int32_t page_number) { return "page " + std::to_string(page_number); }
  static std::string ItemWhere(int32_t page_number, int i) {
    return Where(page_number) + " item " + std::to_string(i);
  }

  // The buffer of a level (1 .. MaxTreeLevels), made at its first use.
  uint8_t* LevelBuffer(int depth) {
    std::vector<uint8_t>& buffer = levels_[depth];
    if (buffer.empty()) buffer.resize(PageSlotLength(key_length_));
    return buffer.data();
  }

  // Checks page and its subtree; every key must lie strictly between low and
  // high (either may be null). Returns the depth of its leaves, or -1 when it
  // could not be told. A page's items are checked as it is read, before its
  // subtrees, and handed on in key order between them.
  int Visit(int32_t page_number, int depth, const Bound* low, const Bound* high, bool is_root) {
    if (depth > MaxTreeLevels) {
      Fault(Where(page_number) + " lies deeper than " + std::to_string(MaxTreeLevels) + " levels");
      return -1;
    }
    state_[page_number] = InTree;
    ++walk_.page_count;
    uint8_t* page = LevelBuffer(depth);
    if (!file_.ReadSlot(page_number, page)) {
      Fault(Where(page_number) + " could not be read");
      return -1;
    }
    const int count = DecodeItemCount(page);
    if (count < 1 || count > PageCapacity) {
      Fault(Where(page_number) + " holds " + std::to_string(count) + " items (1 to 36 allowed)");
      return -1;
    }
    if (!is_root && count < HalfPage) {
      Fault(Where(page_number) + " holds " + std::to_string(count) + " items, fewer than 18");
    }
    if (visitor_ != nullptr) {
      int32_t record_numbers[PageCapacity];
      for (int i = 1; i <= count; ++i) {
        record_numbers[i - 1] = DecodeFileItem(page, key_length_, i).record_number;
      }
      visitor_->Ahead(record_numbers, count);
    }
    Bound keys[PageCapacity];
    for (int i = 1; i <= count; ++i) {
      const FileItem item = DecodeFileItem(page, key_length_, i);
      const int length = item.key[0];
      if (length > key_length_) {
        Fault(ItemWhere(page_number, i) + " has a key length of " + std::to_string(length) +
              " (at most " + std::to_string(key_length_) + ")");
      }
      Bound& key = keys[i - 1];
      key = {item.key + 1, std::min(length, key_length_), item.record_number,
             static_cast<size_t>(walk_.key_count++)};
      CheckOrder(page_number, i, key, i == 1 ? low : &keys[i - 2], high);
      if (visitor_ != nullptr) visitor_->Item(key.chars, key.size, key.record_number, page_number);
    }
    return VisitChildren(page_number, page, depth, keys, count, low, high);
  }

  void CheckOrder(int32_t page_number, int i, const Bound& key, const Bound* before,
                  const Bound* after) {
    if (before != nullptr && Compare(*before, key) >= 0) {
      Fault(ItemWhere(page_number, i) + " (key " + Show(key) + ") is not ordered after " +
            Show(*before));
    }
    if (after != nullptr && Compare(key, *after) >= 0) {
      Fault(ItemWhere(page_number, i) + " (key " + Show(key) + ") is not ordered before " +
            Show(*after));
    }
  }

  // The child at place c of a page: 0 is leftmost_child, i is item i's.
  int32_t Child(const uint8_t* page, int c) const {
    return c == 0 ? DecodeLeftmostChild(page) : DecodeFileItem(page, key_length_, c).child_page;
  }

  int VisitChildren(int32_t page_number, const uint8_t* page, int depth, const Bound* keys,
                    int count, const Bound* low, const Bound* high) {
    const bool leaf = Child(page, 0) == 0;
    int leaf_depth = leaf ? depth : -1;
    for (int c = 0; c <= count; ++c) {
      const int32_t child = Child(page, c);
      const auto what = [&] {
        return Where(page_number) +
               (c == 0 ? " leftmost child" : " item " + std::to_string(c) + " child");
      };
      if (leaf) {
        if (child != 0) Fault(what() + " is " + std::to_string(child) + " in a leaf");
      } else if (PageUsable(child, what)) {
        const Bound* child_low = c == 0 ? low : &keys[c - 1];
        const Bound* child_high = c == count ? high : &keys[c];
        const int below = Visit(child, depth + 1, child_low, child_high, false);
        if (below < 0) {
          // The depth of this subtree's leaves could not be told.
        } else if (leaf_depth < 0) {
          leaf_depth = below;
        } else if (below != leaf_depth) {
          Fault(what() + " leads to leaves at level " + std::to_string(below) +
                ", others at level " + std::to_string(leaf_depth));
        }
      }
      if (c < count && rules_.collect_items) {
        walk_.items.push_back(
            {keys[c].Text(), keys[c].record_number, page_number, keys[c].reached});
      }
    }
    return leaf_depth;
  }

  int Compare(const Bound& a, const Bound& b) const {
    return CompareIndexKeys(a.chars, a.size, a.record_number, b.chars, b.size, b.record_number,
                            rules_.allow_duplicates);
  }

  static std::string Show(const Bound& key) {
    return ShownKey(key.Text()) + " record " + std::to_string(key.record_number);
  }

  SlotFile& file_;
  const char* name_;
  int key_length_;
  const IndexRules& rules_;
  Findings& findings_;
  IndexItemVisitor* visitor_;
  std::vector<SlotState> state_;
  std::vector<uint8_t> levels_[MaxTreeLevels + 1];
  IndexWalk walk_;
};

// The header slot's bytes after the header are zero as the engine writes
// them.
void CheckHeaderTail(SlotFile& file, const char* name, Findings& findings) {
  std::vector<uint8_t> bytes;
  if (!file.ReadSlot(0, bytes)) return;
  for (size_t i = RecordFileHeaderSize; i < bytes.size(); ++i) {
    if (bytes[i] != 0) {
      findings.Add(std::string(name) + ": header slot byte " + std::to_string(i) + " is not zero");
      return;
    }
  }
}

}  // namespace

IndexWalk WalkIndex(SlotFile& file, const char* name, int key_length,
                    const std::vector<int32_t>& free_slots, const IndexRules& rules,
                    Findings& findings, IndexItemVisitor* visitor) {
  return Walker(file, name, key_length, free_slots, rules, findings, visitor).Run();
}

IndexFileCheck CheckIndexFile(FileSystem& files, const char* name, int key_length,
                              const IndexRules& rules, Findings& findings,
                              IndexItemVisitor* visitor) {
  IndexFileCheck check;
  const uint32_t slot_length = PageSlotLength(key_length);
  SlotFile file;
  if (!file.Open(files, name, slot_length)) {
    findings.Add(OpenFailure(name, file.error()));
    check.open_error = file.error();
    return check;
  }
  check.opened = true;
  if (!file.has_header()) {
    findings.Add(ShorterThanOneSlot(name, file.length(), slot_length));
    return check;
  }
  check.slot_count = file.slot_count();
  check.chain = file.FollowChain();
  CheckSlotFile(file, name, slot_length, true, check.chain, findings);
  if (rules.zero_header_tail) CheckHeaderTail(file, name, findings);
  if (file.header().record_length != slot_length) return check;
  check.usable = true;
  check.walk = WalkIndex(file, name, key_length, check.chain.slots, rules, findings, visitor);
  return check;
}

}  // namespace regform
