// The keys of an index against the records of the data file, for the
// database check: every item the walk of an index reads (index_walk.h) is
// matched, as it is read, against the key field of the record slot it
// names, read from the data file as the index holds that key (the field's
// length byte cut to the key length). An item must name a slot of the data
// file that is not deleted, under that record's own key, and no pair of
// key and record may come twice; afterwards every live record must have
// been named under its own key. Each fault is a finding, in the order the
// walk read the items, then the records missing in slot order.
//
// What it keeps: a bit per slot for the records named under their own key
// (which the repair reads afterwards), a bit per slot for those already
// reported as named twice, and one entry (the record number and the key)
// per item that is a fault by itself, naming no live record or naming one
// under another key, so that such an item met twice is told as well; a
// sound index adds none. Keys are compared where they lie, fixed-width; the
// text of a finding is made only for a fault.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "check/database_check.h"
#include "check/findings.h"
#include "check/index_walk.h"
#include "check/slot_file.h"
#include "register/database_files.h"

namespace regform {

class IndexKeyMatch final : public IndexItemVisitor {
 public:
  // `data` is the open data file and `deleted` its deleted slots; findings
  // name the key field by the index's key_name; `progress` (may be null)
  // sees the items read, out of `live_records`.
  IndexKeyMatch(SlotFile& data, const std::vector<bool>& deleted, const IndexFile& index,
                CheckProgress* progress, int64_t live_records);

  void Ahead(const int32_t* record_numbers, int count) override;
  void Item(const uint8_t* key, int size, int32_t record_number, int32_t page) override;
  // After the walk: a finding for every live record the index did not name
  // under its own key, in slot order.
  void FindMissing();

  const Findings& findings() const { return findings_; }
  // Per slot: the index named the record under its own key.
  std::vector<bool>& named() { return named_; }
  // The data file's slots whose key field could not be read.
  const std::set<int32_t>& unreadable() const { return unreadable_; }

 private:
  // A key as the index holds it, with its record number: a whole key, kept
  // only for an item that is a fault.
  struct FaultItem {
    int32_t record_number;
    uint8_t size;
    uint8_t chars[MaxKeyLength];
    bool operator==(const FaultItem& other) const;
  };
  struct FaultItemHash {
    size_t operator()(const FaultItem& item) const;
  };

  // The key field of record `slot` into key_ (key_size_ characters); an
  // unreadable one is taken as empty and noted.
  void ReadKey(int32_t slot);
  // Tells an item that is a fault by itself met for the second time.
  void NoteFaultItem(const uint8_t* key, int size, int32_t record_number);
  void Fault(const std::string& text) { findings_.Add(prefix_ + text); }
  std::string Shown(const uint8_t* key, int size) const;

  SlotFile& data_;
  const std::vector<bool>& deleted_;
  const IndexFile& index_;
  const std::string prefix_;
  CheckProgress* progress_;
  const std::string work_;
  int64_t live_records_;
  int64_t items_ = 0;
  std::vector<bool> named_, repeated_;
  std::unordered_map<FaultItem, bool, FaultItemHash> fault_items_;  // item -> reported twice
  std::set<int32_t> unreadable_;
  uint8_t key_[MaxKeyLength + 1] = {};
  int key_size_ = 0;
  Findings findings_;
};

}  // namespace regform
