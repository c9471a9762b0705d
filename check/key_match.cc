// The match of an index's items against the records (key_match.h).
#include "check/key_match.h"

#include <algorithm>
#include <cstring>

#include "register/record_layout.h"

namespace regform {
namespace {

// Items between two reports of the progress.
constexpr int64_t ProgressEvery = 1 << 14;

}  // namespace

// Two fault items are equal when their record numbers, sizes and first `size` characters agree.
// Bytes past `size` are never compared, so they need not match.
bool IndexKeyMatch::FaultItem::operator==(const FaultItem& other) const {
  return record_number == other.record_number && size == other.size &&
         std::memcmp(chars, other.chars, size) == 0;
}

// Starts from the record number, folds in each of the `size` characters by xor and multiply, then
// the size. It reads only what operator== compares, so equal items always hash alike.
size_t IndexKeyMatch::FaultItemHash::operator()(const FaultItem& item) const {
  uint64_t value = 14695981039346656037ull ^ static_cast<uint32_t>(item.record_number);
  for (int i = 0; i < item.size; ++i) value = (value ^ item.chars[i]) * 1099511628211ull;
  return static_cast<size_t>(value ^ item.size);
}

// named_ and repeated_ get one bit per slot of the data file, indexed by record number. Slot 0,
// the header, is never set, because Item refuses record numbers below 1.
IndexKeyMatch::IndexKeyMatch(SlotFile& data, const std::vector<bool>& deleted,
                             const IndexFile& index, CheckProgress* progress, int64_t live_records)
    : data_(data),
      deleted_(deleted),
      index_(index),
      prefix_(std::string(index.file_name) + ": "),
      progress_(progress),
      work_(std::string("checking ") + index.file_name),
      live_records_(live_records),
      named_(deleted.size(), false),
      repeated_(deleted.size(), false) {}

// Reads the length byte and key_length characters of the key field from the record's slot. A
// length byte above the key length is cut to it: 40 with a key length of 30 gives 30 characters,
// as the walk does for the items it hands to Item.
void IndexKeyMatch::ReadKey(int32_t slot) {
  const uint32_t offset = static_cast<uint32_t>(FieldOffset(index_.field_number));
  if (!data_.ReadPart(slot, offset, 1u + index_.key_length, key_)) {
    unreadable_.insert(slot);
    // A failed read leaves the key empty, so it compares and shows as such.
    key_size_ = 0;
    return;
  }
  key_size_ = std::min<int>(key_[0], index_.key_length);
}

std::string IndexKeyMatch::Shown(const uint8_t* key, int size) const {
  return ShownKey(std::string(reinterpret_cast<const char*>(key), static_cast<size_t>(size)));
}

// The first meeting of an item only enters it with false. The second sets true and reports. A
// third or later meeting returns silently, so each repeated fault item adds one finding beyond its
// own.
void IndexKeyMatch::NoteFaultItem(const uint8_t* key, int size, int32_t record_number) {
  FaultItem item{record_number, static_cast<uint8_t>(size), {}};
  std::memcpy(item.chars, key, static_cast<size_t>(size));
  const auto [place, added] = fault_items_.try_emplace(item, false);
  if (added || place->second) return;
  place->second = true;
  Fault("holds the key " + Shown(key, size) + " for record " + std::to_string(record_number) +
        " more than once");
}

// Asks ahead for the same bytes that ReadKey reads later in Item. Out-of-range record numbers are
// dropped by SlotFile::Prefetch.
void IndexKeyMatch::Ahead(const int32_t* record_numbers, int count) {
  const uint32_t offset = static_cast<uint32_t>(FieldOffset(index_.field_number));
  for (int i = 0; i < count; ++i) data_.Prefetch(record_numbers[i], offset, 1u + index_.key_length);
}

void IndexKeyMatch::Item(const uint8_t* key, int size, int32_t record_number, int32_t page) {
  // items_ counts only when progress is wanted. A step is reported at 16384, 32768 and every
  // further 16384 items.
  if (progress_ != nullptr && ++items_ % ProgressEvery == 0) {
    progress_->Step(work_.c_str(), items_, live_records_);
  }
  const int32_t slot = record_number;
  const auto what = [&] {
    return "item " + Shown(key, size) + " on page " + std::to_string(page) + " names record " +
           std::to_string(slot);
  };
  // The checks stop at the first fault: the slot's range, then deletion, then the key. Only an
  // item passing all three marks its record named, so a record named only under a wrong key is
  // also reported missing by FindMissing.
  if (slot < 1 || static_cast<size_t>(slot) >= deleted_.size()) {
    NoteFaultItem(key, size, record_number);
    Fault(what() + ", which " + DataFileName + " does not hold");
    return;
  }
  if (deleted_[static_cast<size_t>(slot)]) {
    NoteFaultItem(key, size, record_number);
    Fault(what() + ", which is deleted");
    return;
  }
  ReadKey(slot);
  // An unreadable key field has size 0, so any item with a non-empty key fails here.
  if (key_size_ != size || std::memcmp(key_ + 1, key, static_cast<size_t>(size)) != 0) {
    NoteFaultItem(key, size, record_number);
    Fault(what() + ", whose " + index_.key_name + " is " + Shown(key_ + 1, key_size_));
    return;
  }
  // A second correct item for one record is reported once. repeated_ keeps third and later ones
  // from adding findings.
  if (!named_[static_cast<size_t>(slot)]) {
    named_[static_cast<size_t>(slot)] = true;
  } else if (!repeated_[static_cast<size_t>(slot)]) {
    repeated_[static_cast<size_t>(slot)] = true;
    Fault("holds the key " + Shown(key, size) + " for record " + std::to_string(slot) +
          " more than once");
  }
}

void IndexKeyMatch::FindMissing() {
  for (int32_t slot = 1; static_cast<size_t>(slot) < deleted_.size(); ++slot) {
    if (deleted_[static_cast<size_t>(slot)] || named_[static_cast<size_t>(slot)]) continue;
    // The key is read only to show it in the finding.
    ReadKey(slot);
    findings_.Add(std::string(DataFileName) + ": record " + std::to_string(slot) + " (" +
                  index_.key_name + " " + Shown(key_ + 1, key_size_) + ") is missing from " +
                  index_.file_name);
  }
  // repeated_ and fault_items_ serve only the walk and are emptied here. named_ stays for the
  // repair.
  repeated_ = std::vector<bool>();
  fault_items_.clear();
}

}  // namespace regform
