// The database checker's scan: the data file's header and deleted chain, the
// two index files' headers, chains and trees, and the keys of every live
// record against the items of both indexes.
#include "check/database_check.h"

#include <algorithm>
#include <set>
#include <utility>

#include "check/key_match.h"
#include "register/record_layout.h"

namespace regform {

namespace {

// The findings of one index: its file and tree, then its keys against the
// records (the latter only with a usable data file).
struct IndexFindings {
  // `file` takes the findings of the index file and its tree; `keys` takes those of its items
  // against the records, and stays empty unless the data file and the walk were both usable.
  Findings file, keys;
  // Bit per slot from the key match; empty when no match ran, then padded with false by
  // ScanDatabase.
  std::vector<bool> named;
};

// With no usable data file only the file and tree are checked; otherwise the walk gets an
// IndexKeyMatch that compares each item as it is read. FindMissing then adds the live records that
// no item named.
void CheckIndex(FileSystem& files, SlotFile* data, const DatabaseScan& scan, const IndexFile& index,
                CheckProgress* progress, IndexFileCheck& check, IndexFindings& found,
                std::set<int32_t>& unreadable) {
  IndexRules rules;  // the form's indexes allow equal keys
  rules.collect_items = false;
  const std::string work = std::string("checking ") + index.file_name;
  if (progress != nullptr)
    progress->Step(work.c_str(), 0, data != nullptr ? scan.LiveRecords() : 0);
  if (data == nullptr) {
    check = CheckIndexFile(files, index.file_name, index.key_length, rules, found.file);
    return;
  }
  IndexKeyMatch match(*data, scan.deleted, index, progress, scan.LiveRecords());
  check = CheckIndexFile(files, index.file_name, index.key_length, rules, found.file, &match);
  // An unusable walk leaves `keys` and `named` empty, so this index names no record.
  if (!check.usable) return;
  match.FindMissing();
  found.keys = match.findings();
  found.named = std::move(match.named());
  // A shared set, so a slot that both indexes failed to read is reported once.
  unreadable.insert(match.unreadable().begin(), match.unreadable().end());
}

}  // namespace

const char* DatabaseScan::IrregularFile() const {
  if (data_open_error == NotRegularFile) return DataFileName;
  if (entry.open_error == NotRegularFile) return EntryIndexFile.file_name;
  if (title.open_error == NotRegularFile) return TitleIndexFile.file_name;
  return nullptr;
}

// Slot 0 holds the header, so for example 10 slots with 3 on the chain gives 6 live records; this
// is 0 when there is no slot.
int64_t DatabaseScan::LiveRecords() const {
  return slot_count > 0 ? slot_count - 1 - static_cast<int64_t>(chain.slots.size()) : 0;
}

DatabaseScan ScanDatabase(FileSystem& files, CheckProgress* progress, const ScanParts& parts) {
  DatabaseScan scan;
  Findings data_findings;
  SlotFile data;
  if (progress != nullptr) progress->Step("checking REGISTER.DAT", 0, 0);
  if (!data.Open(files, DataFileName, FormRecordLength)) {
    data_findings.Add(OpenFailure(DataFileName, data.error()));
    scan.data_open_error = data.error();
  } else {
    scan.data_opened = true;
    scan.data_length = data.length();
    if (!data.has_header()) {
      data_findings.Add(ShorterThanOneSlot(DataFileName, data.length(), FormRecordLength));
    } else {
      scan.data_usable = true;
      scan.slot_count = data.slot_count();
      scan.header = data.header();
      scan.chain = data.FollowChain();
      CheckSlotFile(data, DataFileName, FormRecordLength, false, scan.chain, data_findings);
      scan.deleted.assign(scan.slot_count, false);
      // Marks each chained slot deleted, indexed by slot number.
      for (const int32_t slot : scan.chain.slots) scan.deleted[slot] = true;
    }
  }
  // A null here makes CheckIndex check only the index files.
  SlotFile* records = scan.data_usable ? &data : nullptr;
  IndexFindings entry, title;
  std::set<int32_t> unreadable;
  if (parts.index[0]) {
    CheckIndex(files, records, scan, EntryIndexFile, progress, scan.entry, entry, unreadable);
  }
  if (parts.index[1]) {
    CheckIndex(files, records, scan, TitleIndexFile, progress, scan.title, title, unreadable);
  }
  // The set is ordered, so these data-file findings come in slot order, after the chain's own
  // findings.
  for (const int32_t slot : unreadable) {
    data_findings.Add(std::string(DataFileName) + ": slot " + std::to_string(slot) +
                      " could not be read");
  }
  scan.entry_named = std::move(entry.named);
  scan.title_named = std::move(title.named);
  // Padding to the slot count keeps the per-slot lookups in range, including for an index that was
  // left out.
  scan.entry_named.resize(scan.deleted.size(), false);
  scan.title_named.resize(scan.deleted.size(), false);
  // Counts are taken per part so that IndexFaults can tell the repair which index to rebuild.
  scan.data_faults = data_findings.count();
  scan.entry_faults = entry.file.count() + entry.keys.count();
  scan.title_faults = title.file.count() + title.keys.count();
  for (const Findings* part :
       {&data_findings, &entry.file, &title.file, &entry.keys, &title.keys}) {
    scan.findings.Append(*part);
  }
  return scan;
}

}  // namespace regform
