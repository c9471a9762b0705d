// The check that the ENTRY index covers the data file (entry_coverage.h).
#include "register/entry_coverage.h"

#include <algorithm>
#include <vector>

#include "register/deleted_slots.h"
#include "register/index_items.h"

namespace regform {
namespace {

std::string Record(RecordNumber number) {
  return "record " + std::to_string(number);
}

// What is wrong with the item that names `number` under `key`; "" when it
// names a live record not named before, under that record's ENTRY (read
// alone, without the rest of the record).
std::string WrongItem(RegisterDatabase& database, const DeletedSlots& deleted,
                      std::vector<bool>& named, RecordNumber number, const uint8_t* key) {
  if (number < 1 || number >= database.SlotCount()) {
    return "it names " + Record(number) + ", which " + DataFileName + " does not hold";
  }
  if (deleted.Contains(number)) return "it names " + Record(number) + ", which is deleted";
  if (named[static_cast<size_t>(number)]) return "it names " + Record(number) + " twice";
  named[static_cast<size_t>(number)] = true;
  uint8_t entry[MaxKeyLength + 1];
  database.ReadField(number, field::Entry, entry);
  entry[0] = std::min<uint8_t>(entry[0], EntryIndexFile.key_length);  // as the index holds it
  if (!SameKey(entry, key)) {
    return "it holds " + Record(number) + " under a key other than its ENTRY";
  }
  return "";
}

}  // namespace

EntryCoverage CheckEntryCoverage(RegisterDatabase& database) {
  EntryCoverage coverage;
  coverage.records = database.LiveRecords();
  const DeletedSlots deleted(database.data());
  std::vector<bool> named(static_cast<size_t>(database.SlotCount()), false);
  RecordNumber count = 0;
  RecordNumber number = 0;
  uint8_t key[MaxKeyLength + 1] = {};
  IndexItems items(database, IndexId::Entry, field::Entry);
  while (items.Next(number, key)) {
    coverage.wrong = WrongItem(database, deleted, named, number, key);
    if (!coverage.Whole()) return coverage;
    ++count;
  }
  if (count != coverage.records) {
    coverage.wrong = "it names " + std::to_string(count) + " of the " +
                     std::to_string(coverage.records) + " records of " + DataFileName;
  }
  return coverage;
}

}  // namespace regform
