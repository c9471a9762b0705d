/*
 * Checks an index file's bytes on their own, without the engine. Checker reads the header and
 * follows the deleted chain, marking those slots Deleted. It then walks the tree from the root,
 * marking pages Live and checking counts, child links, key order within bounds, and leaf depth.
 * Slots left Unseen are reported at the end. Problems pile up as text, capped at MaxProblems, and
 * most of them do not stop the check, so one report can show many faults. CheckIndexFile reads the
 * whole file through a FileSystem and passes the bytes to CheckIndexBytes.
 */
#include "tests/support/tree_checker.h"

#include <cstring>
#include <sstream>

namespace regform {
namespace {

// Most items a page holds; the slot-length formula in Run reserves room for exactly this many.
constexpr int Capacity = 36;
// Fewest items a page other than the root may hold.
constexpr int Half = 18;
constexpr int DeepestWalk = 64;  // far beyond any real tree; stops a loop
// Problems beyond this many are dropped, which keeps a badly broken file's report short.
constexpr size_t MaxProblems = 50;

// Little-endian: bytes 01 00 00 00 give 1, and FF FF FF FF give -1.
int32_t Int32At(const uint8_t* at) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(bits);
}

// A key as stored: its characters (within the file bytes) and record number.
struct KeyRef {
  // Points into the checked bytes, so a KeyRef is only valid while those bytes live.
  const uint8_t* chars = nullptr;
  int length = 0;
  int32_t record = 0;
};

// Unsigned bytes over the common length, then the shorter first, then the
// record number where duplicates are allowed.
int Compare(const KeyRef& a, const KeyRef& b, bool duplicates) {
  const int common = a.length < b.length ? a.length : b.length;
  // memcmp compares as unsigned bytes, so 0x80 sorts after 'z'; memcmp is skipped when either key
  // is empty.
  const int bytes = common == 0 ? 0 : std::memcmp(a.chars, b.chars, static_cast<size_t>(common));
  if (bytes != 0) return bytes < 0 ? -1 : 1;
  if (a.length != b.length) return a.length < b.length ? -1 : 1;
  // Without duplicates, equal text means equal keys, which Walk then reports as out of order.
  if (!duplicates) return 0;
  // Yields -1, 0 or 1 without the overflow that subtracting two record numbers could cause.
  return (a.record > b.record) - (a.record < b.record);
}

std::string Show(const KeyRef& key) {
  std::ostringstream text;
  text << '"';
  for (int i = 0; i < key.length; ++i) {
    const uint8_t c = key.chars[i];
    if (c >= 32 && c < 127) {
      text << static_cast<char>(c);
    } else {
      // Hex with no padding: byte 7 shows as \x7.
      text << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    }
  }
  text << "\"/" << key.record;
  return text.str();
}

// Unseen is a slot found neither in the tree nor on the deleted chain.
enum class Slot : uint8_t { Unseen, Live, Deleted };

class Checker {
 public:
  // Holds the bytes by reference; CheckIndexBytes runs the Checker within the same expression, so
  // they outlive it.
  Checker(const std::vector<uint8_t>& bytes, int key_length, bool duplicates, bool collect)
      : bytes_(bytes), key_length_(key_length), duplicates_(duplicates), collect_(collect) {}

  TreeCheck Run() {
    // A bad key length ends the check before any slot arithmetic uses it.
    if (key_length_ < 0 || key_length_ > 79) {
      Problem("key length " + std::to_string(key_length_) + " is outside 0..79");
      return std::move(result_);
    }
    // Five bytes (a count byte and the first child link) plus 36 items of key_length + 9 bytes
    // (record number, child link, length byte, characters); a key length of 10 gives 36 * 19 + 5 =
    // 689.
    slot_length_ = static_cast<size_t>(36 * (key_length_ + 9) + 5);
    if (bytes_.size() < slot_length_) {
      Problem("file of " + std::to_string(bytes_.size()) + " bytes holds no header slot of " +
              std::to_string(slot_length_));
      return std::move(result_);
    }
    // A partial tail is reported, but checking goes on; the division below rounds down, so the
    // tail is ignored.
    if (bytes_.size() % slot_length_ != 0) {
      Problem("file length " + std::to_string(bytes_.size()) + " is not a whole number of slots");
    }
    slot_count_ = static_cast<int64_t>(bytes_.size() / slot_length_);
    result_.slot_count = slot_count_;
    slots_.assign(static_cast<size_t>(slot_count_), Slot::Unseen);
    // The chain is followed before the walk, so Walk can tell when a tree page is also on the
    // chain.
    CheckHeader();
    CheckChain();
    // Root 0 is an empty tree, and height stays 0; a root outside the file is reported by
    // CheckHeader and not walked.
    if (root_ != 0 && InFile(root_)) {
      leaf_depth_ = -1;
      Walk(root_, 1, nullptr, nullptr);
      // The root is at depth 1, so the leaf depth equals the number of levels.
      result_.height = leaf_depth_ > 0 ? leaf_depth_ : 0;
    }
    // Slot 0 is the header and takes no part.
    for (int64_t n = 1; n < slot_count_; ++n) {
      if (slots_[static_cast<size_t>(n)] == Slot::Unseen) {
        Problem("slot " + std::to_string(n) + " is neither a live page nor on the deleted chain");
      }
    }
    return std::move(result_);
  }

 private:
  void Problem(const std::string& text) {
    if (result_.problems.size() < MaxProblems) result_.problems.push_back(text);
  }

  bool InFile(int64_t n) const { return n >= 1 && n < slot_count_; }
  const uint8_t* SlotBytes(int64_t n) const {
    return bytes_.data() + static_cast<size_t>(n) * slot_length_;
  }

  void CheckHeader() {
    const uint8_t* header = bytes_.data();
    first_free_ = Int32At(header);
    free_count_ = Int32At(header + 4);
    root_ = Int32At(header + 8);
    // A 16-bit little-endian length at bytes 12 and 13.
    const unsigned length = header[12] | (header[13] << 8);
    if (length != slot_length_) {
      Problem("header record_length " + std::to_string(length) + ", expected " +
              std::to_string(slot_length_));
    }
    // Only the first non-zero byte is reported, which keeps one bad header from filling the
    // problem list.
    for (size_t i = 14; i < slot_length_; ++i) {
      if (header[i] != 0) {
        Problem("header byte " + std::to_string(i) + " is not zero");
        break;
      }
    }
    if (root_ != 0 && !InFile(root_)) {
      Problem("root " + std::to_string(root_) + " is outside the file");
    }
  }

  void CheckChain() {
    int64_t length = 0;
    int32_t link = first_free_;
    // The chain ends at -1; a link of 0 fails InFile and is reported as out of range.
    while (link != -1) {
      if (!InFile(link)) {
        Problem("deleted chain link " + std::to_string(link) + " is outside 1.." +
                std::to_string(slot_count_ - 1));
        return;
      }
      // Meeting a slot already marked Deleted means the links loop, and following them would never
      // end.
      if (slots_[static_cast<size_t>(link)] == Slot::Deleted) {
        Problem("deleted chain loops at slot " + std::to_string(link));
        return;
      }
      slots_[static_cast<size_t>(link)] = Slot::Deleted;
      ++length;
      // A deleted slot's first four bytes hold the next link.
      link = Int32At(SlotBytes(link));
    }
    // Reached only when the chain ended at -1, because the early returns skip this count.
    if (length != free_count_) {
      Problem("deleted chain holds " + std::to_string(length) + " slots, free_count says " +
              std::to_string(free_count_));
    }
  }

  // Item layout: record number at byte 0, child link at byte 4, key length at byte 8, key
  // characters from byte 9.
  KeyRef ItemKey(const uint8_t* item) const { return KeyRef{item + 9, item[8], Int32At(item)}; }

  // Checks page n and its subtree; every key must lie strictly between low
  // and high (either may be absent).
  void Walk(int32_t n, int depth, const KeyRef* low, const KeyRef* high) {
    const std::string where = "page " + std::to_string(n);
    if (depth > DeepestWalk) {
      Problem(where + " lies deeper than " + std::to_string(DeepestWalk) + " levels");
      return;
    }
    Slot& state = slots_[static_cast<size_t>(n)];
    // A page already walked is not walked again, which stops loops between pages and counting keys
    // twice.
    if (state == Slot::Live) {
      Problem(where + " is reached twice");
      return;
    }
    // A page that is also on the chain is reported but still checked as a tree page.
    if (state == Slot::Deleted) Problem(where + " is in the tree and on the deleted chain");
    state = Slot::Live;
    ++result_.page_count;
    const uint8_t* page = SlotBytes(n);
    const int count = page[0];
    const int least = depth == 1 ? 1 : Half;
    if (count < least || count > Capacity) {
      Problem(where + " holds " + std::to_string(count) + " items, outside " +
              std::to_string(least) + ".." + std::to_string(Capacity));
      // With 0 or more than Capacity items, the items cannot be read, so the page stops here; a
      // low but non-zero count is still checked.
      if (count == 0 || count > Capacity) return;
    }
    const size_t width = static_cast<size_t>(key_length_) + 9;
    int32_t children[Capacity + 1];
    children[0] = Int32At(page + 1);
    KeyRef keys[Capacity];
    for (int i = 0; i < count; ++i) {
      const uint8_t* item = page + 5 + width * static_cast<size_t>(i);
      children[i + 1] = Int32At(item + 4);
      keys[i] = ItemKey(item);
      if (keys[i].length > key_length_) {
        Problem(where + " item " + std::to_string(i + 1) + " has key length " +
                std::to_string(keys[i].length));
        // Clamping keeps the later reads and comparisons inside the item.
        keys[i].length = key_length_;
      }
    }
    // A page is a leaf when its first child link is 0, and every other link must agree.
    const bool leaf = children[0] == 0;
    for (int i = 0; i <= count; ++i) {
      if ((children[i] == 0) != leaf) {
        Problem(where + " mixes zero and non-zero child links (child " + std::to_string(i) + ")");
        return;
      }
      if (!leaf && !InFile(children[i])) {
        Problem(where + " child " + std::to_string(i) + " links to " + std::to_string(children[i]) +
                ", outside the file");
        return;
      }
    }
    for (int i = 0; i < count; ++i) {
      // The first key is checked against the lower bound from the parent, and each later key
      // against the key before it, strictly.
      const KeyRef* before = i == 0 ? low : &keys[i - 1];
      if (before != nullptr && Compare(*before, keys[i], duplicates_) >= 0) {
        Problem(where + " item " + std::to_string(i + 1) + " " + Show(keys[i]) + " is not after " +
                Show(*before));
      }
    }
    // The keys are already ordered, so only the last one needs checking against the upper bound.
    if (high != nullptr && Compare(keys[count - 1], *high, duplicates_) >= 0) {
      Problem(where + " last item " + Show(keys[count - 1]) + " is not before " + Show(*high));
    }
    if (leaf) {
      // The first leaf reached sets the depth that every later leaf must match.
      if (leaf_depth_ == -1) leaf_depth_ = depth;
      if (depth != leaf_depth_) {
        Problem(where + " is a leaf at depth " + std::to_string(depth) + ", others at " +
                std::to_string(leaf_depth_));
      }
    }
    for (int i = 0; i <= count; ++i) {
      if (!leaf)
        Walk(children[i], depth + 1, i == 0 ? low : &keys[i - 1], i == count ? high : &keys[i]);
      // There is one more child than there are keys, so the loop stops after the last child.
      if (i == count) break;
      ++result_.key_count;
      if (collect_) {
        result_.keys.push_back(CheckedKey{std::string(reinterpret_cast<const char*>(keys[i].chars),
                                                      static_cast<size_t>(keys[i].length)),
                                          keys[i].record});
      }
    }
  }

  const std::vector<uint8_t>& bytes_;
  const int key_length_;
  const bool duplicates_;
  const bool collect_;
  size_t slot_length_ = 0;
  int64_t slot_count_ = 0;
  int32_t first_free_ = -1;
  int32_t free_count_ = 0;
  int32_t root_ = 0;
  int leaf_depth_ = -1;
  std::vector<Slot> slots_;
  TreeCheck result_;
};

}  // namespace

std::string TreeCheck::Report() const {
  std::string text;
  for (const std::string& problem : problems) text += problem + "\n";
  return text;
}

TreeCheck CheckIndexBytes(const std::vector<uint8_t>& bytes, int key_length, bool allow_duplicates,
                          bool collect_keys) {
  return Checker(bytes, key_length, allow_duplicates, collect_keys).Run();
}

TreeCheck CheckIndexFile(FileSystem& files, const char* name, int key_length, bool allow_duplicates,
                         bool collect_keys) {
  TreeCheck failed;
  FileHandle handle = NoFile;
  if (files.OpenReadOnly(name, &handle) != 0) {
    failed.problems.push_back(std::string("cannot open ") + name);
    return failed;
  }
  int error = 0;
  const int64_t length = files.Length(handle, &error);
  // A negative length gives an empty buffer, and the check below reports it.
  std::vector<uint8_t> bytes(length > 0 ? static_cast<size_t>(length) : 0);
  size_t moved = 0;
  // If Seek fails, moved stays 0 and a non-empty file is reported as unreadable; an empty file
  // passes here and CheckIndexBytes reports it as having no header slot.
  if (length > 0 && files.Seek(handle, 0) == 0) {
    moved = files.Read(handle, bytes.data(), bytes.size(), &error);
  }
  // The handle is closed before either outcome is returned.
  files.Close(handle);
  if (length < 0 || moved != bytes.size()) {
    failed.problems.push_back(std::string("cannot read ") + name);
    return failed;
  }
  return CheckIndexBytes(bytes, key_length, allow_duplicates, collect_keys);
}

}  // namespace regform
