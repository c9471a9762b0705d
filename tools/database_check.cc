// The database checker's scan: the data file's header and deleted chain, the
// two index files' headers, chains and trees, and the keys of every live
// record against the items of both indexes.
#include "tools/database_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "engine/key_index.h"
#include "form/form_app.h"
#include "form/form_definition.h"

namespace regform {

// The key is the length byte's count of characters, cut to key_length; a length byte of 12 with a
// key length of 8 gives 8 characters, and a length byte of 0 gives "".
std::string RecordKey(const uint8_t* record, int field_number, int key_length) {
  const int offset = FieldOffset(field_number);
  const int length = std::min<int>(record[offset], key_length);
  return std::string(reinterpret_cast<const char*>(record + offset + 1), length);
}

namespace {

std::string OpenFailure(const char* name, int error) {
  // The error number is turned into its C library message text.
  return std::string(name) + ": cannot be opened (" + std::strerror(error) + ")";
}

// Faults of a record file's length, header and deleted chain.
void CheckSlotFile(SlotFile& file, const char* name, uint32_t slot_length, bool check_root,
                   const DeletedChain& chain, Findings& findings) {
  const std::string prefix = std::string(name) + ": ";
  // The remainder is the size of the partial slot; with 100-byte slots, 1050 bytes leave 50.
  const int64_t rest = file.length() % slot_length;
  if (rest != 0) {
    findings.Add(prefix + std::to_string(file.length()) + " bytes is not a whole number of " +
                 std::to_string(slot_length) + "-byte slots (" + std::to_string(rest) +
                 " bytes of a partial slot at the end)");
  }
  const RecordFileHeader& header = file.header();
  if (header.record_length != slot_length) {
    findings.Add(prefix + "header record_length is " + std::to_string(header.record_length) +
                 ", should be " + std::to_string(slot_length));
  }
  // Root 0 is allowed as an empty tree; the data file passes false because it has no tree.
  if (check_root && (header.root_page < 0 || header.root_page >= file.slot_count())) {
    findings.Add(prefix + "header root_page " + std::to_string(header.root_page) +
                 " names no page of the file (" + std::to_string(file.slot_count()) + " slots)");
  }
  const ChainWalk& walk = chain.walk;
  // A holder of 0 means the bad link came from the header's first_free rather than from a slot.
  const std::string holder = walk.holder == 0 ? std::string("header first_free")
                                              : "link of slot " + std::to_string(walk.holder);
  if (walk.end == ChainEnd::BadLink) {
    findings.Add(prefix + "deleted chain: " + holder + " is " + std::to_string(walk.bad_link) +
                 ", which names no slot of the file (" + std::to_string(file.slot_count()) +
                 " slots)");
  } else if (walk.end == ChainEnd::Cycle) {
    findings.Add(prefix + "deleted chain: " + holder + " leads back to slot " +
                 std::to_string(walk.bad_link) + " (a cycle)");
  }
  // free_count is compared only with a chain that ended properly, because a cut-short or looping
  // chain gives no real count.
  if (walk.end == ChainEnd::Terminated &&
      header.free_count != static_cast<int32_t>(chain.slots.size())) {
    findings.Add(prefix + "header free_count is " + std::to_string(header.free_count) +
                 ", but the deleted chain holds " + std::to_string(chain.slots.size()) + " slots");
  }
}

void NameIndex(IndexScan& index, const IndexFile& file) {
  index.name = file.file_name;
  index.key_length = file.key_length;
}

void ScanIndex(FileSystem& files, IndexScan& index, Findings& findings) {
  // The index's slot length comes from its key length, not from its header.
  const uint32_t slot_length = PageSlotLength(index.key_length);
  SlotFile file;
  if (!file.Open(files, index.name, slot_length)) {
    findings.Add(OpenFailure(index.name, file.error()));
    return;
  }
  index.opened = true;
  if (!file.has_header()) {
    findings.Add(std::string(index.name) + ": " + std::to_string(file.length()) +
                 " bytes is shorter than one " + std::to_string(slot_length) + "-byte slot");
    return;
  }
  index.chain = file.FollowChain();
  CheckSlotFile(file, index.name, slot_length, true, index.chain, findings);
  // A mismatched record_length leaves the index unusable, so no tree walk and no key matching
  // follow for it.
  if (file.header().record_length != slot_length) return;
  index.usable = true;
  index.walk = WalkIndex(file, index.name, index.key_length, index.chain.slots, findings);
}

void ReadRecordKeys(SlotFile& file, DatabaseScan& scan) {
  const int32_t slots = scan.slot_count;
  // Vectors are indexed by slot number; slot 0 is the header and keeps an empty key.
  scan.entry_keys.assign(slots, "");
  scan.title_keys.assign(slots, "");
  scan.links.assign(slots, 0);
  std::vector<uint8_t> bytes;
  for (int32_t slot = 1; slot < slots; ++slot) {
    // An unreadable slot keeps an empty key and link 0; if it is not on the chain, MatchKeys still
    // treats it as a live record.
    if (!file.ReadSlot(slot, bytes)) {
      scan.findings.Add(std::string(DataFileName) + ": slot " + std::to_string(slot) +
                        " could not be read");
      continue;
    }
    // The link is read for every readable slot, deleted or not.
    scan.links[slot] = DecodeChainLink(bytes.data());
    if (scan.deleted[slot]) continue;
    scan.entry_keys[slot] = RecordKey(bytes.data(), field::Entry, scan.entry.key_length);
    scan.title_keys[slot] = RecordKey(bytes.data(), field::Title, scan.title.key_length);
  }
}

std::string ShowKey(const std::string& key) {
  return Printable(reinterpret_cast<const uint8_t*>(key.data()), key.size());
}

// Every live record's key must be an item of the index, and every item must
// name a live record under that record's key.
void MatchKeys(const DatabaseScan& scan, const IndexScan& index,
               const std::vector<std::string>& keys, const char* field_name, Findings& findings) {
  const std::string prefix = std::string(index.name) + ": ";
  // Counts each (key, record number) pair; a pair's duplicate is reported once, when its count
  // reaches 2, however many copies follow.
  std::map<std::pair<std::string, int32_t>, int> items;
  for (const IndexItem& item : index.walk.items) {
    const int seen = ++items[{item.key, item.record_number}];
    if (seen == 2) {
      findings.Add(prefix + "holds the key " + ShowKey(item.key) + " for record " +
                   std::to_string(item.record_number) + " more than once");
    }
    const int32_t slot = item.record_number;
    const std::string what = "item " + ShowKey(item.key) + " on page " + std::to_string(item.page) +
                             " names record " + std::to_string(slot);
    // Record numbers must name a slot from 1 to slot_count - 1.
    if (slot < 1 || slot >= scan.slot_count) {
      findings.Add(prefix + what + ", which " + DataFileName + " does not hold");
    } else if (scan.deleted[slot]) {
      findings.Add(prefix + what + ", which is deleted");
    } else if (keys[slot] != item.key) {
      findings.Add(prefix + what + ", whose " + field_name + " is " + ShowKey(keys[slot]));
    }
  }
  for (int32_t slot = 1; slot < scan.slot_count; ++slot) {
    // The reverse direction: every live slot needs an item with both its own key and its own
    // record number.
    if (scan.deleted[slot] || items.count({keys[slot], slot}) != 0) continue;
    findings.Add(std::string(DataFileName) + ": record " + std::to_string(slot) + " (" +
                 field_name + " " + ShowKey(keys[slot]) + ") is missing from " + index.name);
  }
}

}  // namespace

DatabaseScan ScanDatabase(FileSystem& files) {
  DatabaseScan scan;
  NameIndex(scan.entry, EntryIndexFile);
  NameIndex(scan.title, TitleIndexFile);

  SlotFile data;
  // A data file that cannot be opened still lets both indexes be scanned on their own.
  if (!data.Open(files, DataFileName, FormRecordLength)) {
    scan.findings.Add(OpenFailure(DataFileName, data.error()));
  } else {
    scan.data_opened = true;
    scan.data_length = data.length();
    if (!data.has_header()) {
      scan.findings.Add(std::string(DataFileName) + ": " + std::to_string(data.length()) +
                        " bytes is shorter than one " + std::to_string(FormRecordLength) +
                        "-byte slot");
    } else {
      scan.data_usable = true;
      scan.slot_count = data.slot_count();
      scan.header = data.header();
      // The length mismatch is noted, but the scan goes on using FormRecordLength as the slot
      // size.
      scan.header_length_ok = scan.header.record_length == FormRecordLength;
      scan.chain = data.FollowChain();
      CheckSlotFile(data, DataFileName, FormRecordLength, false, scan.chain, scan.findings);
      scan.deleted.assign(scan.slot_count, false);
      // Deleted marks come only from the chain's slots, so a broken chain leaves the slots beyond
      // the break counted as live.
      for (const int32_t slot : scan.chain.slots) scan.deleted[slot] = true;
      ReadRecordKeys(data, scan);
    }
  }
  ScanIndex(files, scan.entry, scan.findings);
  ScanIndex(files, scan.title, scan.findings);
  // Keys are matched only when both the data file and that index could be read slot by slot.
  if (scan.data_usable && scan.entry.usable) {
    MatchKeys(scan, scan.entry, scan.entry_keys, "ENTRY", scan.findings);
  }
  if (scan.data_usable && scan.title.usable) {
    MatchKeys(scan, scan.title, scan.title_keys, "TITLE", scan.findings);
  }
  return scan;
}

}  // namespace regform
