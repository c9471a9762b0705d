// The database checker's scan: the data file's header and deleted chain, the
// two index files' headers, chains and trees, and the keys of every live
// record against the items of both indexes.
#include "check/database_check.h"

#include <algorithm>
#include <map>
#include <utility>

#include "register/record_layout.h"

namespace regform {

std::string RecordKey(const uint8_t* record, int field_number, int key_length) {
  const int offset = FieldOffset(field_number);
  const int length = std::min<int>(record[offset], key_length);
  return std::string(reinterpret_cast<const char*>(record + offset + 1), length);
}

namespace {

void ReadRecordKeys(SlotFile& file, DatabaseScan& scan, CheckProgress* progress) {
  const int32_t slots = scan.slot_count;
  scan.entry_keys.assign(slots, "");
  scan.title_keys.assign(slots, "");
  scan.links.assign(slots, 0);
  scan.wiped.assign(slots, false);
  std::vector<uint8_t> bytes;
  for (int32_t slot = 1; slot < slots; ++slot) {
    if (!file.ReadSlot(slot, bytes)) {
      scan.findings.Add(std::string(DataFileName) + ": slot " + std::to_string(slot) +
                        " could not be read");
      continue;
    }
    scan.links[slot] = DecodeChainLink(bytes.data());
    scan.wiped[slot] = std::all_of(bytes.begin() + ChainLinkSize, bytes.end(),
                                   [](uint8_t byte) { return byte == 0; });
    if (scan.deleted[slot]) continue;
    scan.entry_keys[slot] = RecordKey(bytes.data(), field::Entry, EntryIndexFile.key_length);
    scan.title_keys[slot] = RecordKey(bytes.data(), field::Title, TitleIndexFile.key_length);
    if (progress != nullptr) progress->Step("checking REGISTER.DAT", slot, slots - 1);
  }
}

// Every live record's key must be an item of the index, and every item must
// name a live record under that record's key. The items are taken in the
// order the walk read them, page by page.
void MatchKeys(const DatabaseScan& scan, const IndexFileCheck& index, const char* name,
               const std::vector<std::string>& keys, const char* field_name, Findings& findings) {
  const std::string prefix = std::string(name) + ": ";
  std::vector<const IndexItem*> reached(index.walk.items.size());
  for (const IndexItem& item : index.walk.items) reached[item.reached] = &item;
  std::map<std::pair<std::string, int32_t>, int> items;
  for (const IndexItem* read : reached) {
    const IndexItem& item = *read;
    const int seen = ++items[{item.key, item.record_number}];
    if (seen == 2) {
      findings.Add(prefix + "holds the key " + ShownKey(item.key) + " for record " +
                   std::to_string(item.record_number) + " more than once");
    }
    const int32_t slot = item.record_number;
    const std::string what = "item " + ShownKey(item.key) + " on page " +
                             std::to_string(item.page) + " names record " + std::to_string(slot);
    if (slot < 1 || slot >= scan.slot_count) {
      findings.Add(prefix + what + ", which " + DataFileName + " does not hold");
    } else if (scan.deleted[slot]) {
      findings.Add(prefix + what + ", which is deleted");
    } else if (keys[slot] != item.key) {
      findings.Add(prefix + what + ", whose " + field_name + " is " + ShownKey(keys[slot]));
    }
  }
  for (int32_t slot = 1; slot < scan.slot_count; ++slot) {
    if (scan.deleted[slot] || items.count({keys[slot], slot}) != 0) continue;
    findings.Add(std::string(DataFileName) + ": record " + std::to_string(slot) + " (" +
                 field_name + " " + ShownKey(keys[slot]) + ") is missing from " + name);
  }
}

}  // namespace

const char* DatabaseScan::IrregularFile() const {
  if (data_open_error == NotRegularFile) return DataFileName;
  if (entry.open_error == NotRegularFile) return EntryIndexFile.file_name;
  if (title.open_error == NotRegularFile) return TitleIndexFile.file_name;
  return nullptr;
}

DatabaseScan ScanDatabase(FileSystem& files, CheckProgress* progress) {
  DatabaseScan scan;

  SlotFile data;
  if (!data.Open(files, DataFileName, FormRecordLength)) {
    scan.findings.Add(OpenFailure(DataFileName, data.error()));
    scan.data_open_error = data.error();
  } else {
    scan.data_opened = true;
    scan.data_length = data.length();
    if (!data.has_header()) {
      scan.findings.Add(ShorterThanOneSlot(DataFileName, data.length(), FormRecordLength));
    } else {
      scan.data_usable = true;
      scan.slot_count = data.slot_count();
      scan.header = data.header();
      scan.chain = data.FollowChain();
      CheckSlotFile(data, DataFileName, FormRecordLength, false, scan.chain, scan.findings);
      scan.deleted.assign(scan.slot_count, false);
      for (const int32_t slot : scan.chain.slots) scan.deleted[slot] = true;
      ReadRecordKeys(data, scan, progress);
    }
  }
  const IndexRules rules;  // the form's indexes allow equal keys
  if (progress != nullptr) progress->Step("checking REGISTER.I3", 0, 0);
  scan.entry = CheckIndexFile(files, EntryIndexFile.file_name, EntryIndexFile.key_length, rules,
                              scan.findings);
  if (progress != nullptr) progress->Step("checking REGISTER.I4", 0, 0);
  scan.title = CheckIndexFile(files, TitleIndexFile.file_name, TitleIndexFile.key_length, rules,
                              scan.findings);
  if (scan.data_usable && scan.entry.usable) {
    MatchKeys(scan, scan.entry, EntryIndexFile.file_name, scan.entry_keys, "ENTRY", scan.findings);
  }
  if (scan.data_usable && scan.title.usable) {
    MatchKeys(scan, scan.title, TitleIndexFile.file_name, scan.title_keys, "TITLE", scan.findings);
  }
  return scan;
}

}  // namespace regform
