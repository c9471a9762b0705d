// Repair of the database: the data file's header and deleted chain are put
// right with direct writes, then both indexes are rebuilt through the engine.
#include "tools/database_repair.h"

#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "engine/engine_state.h"
#include "engine/key_update.h"
#include "engine/page_cache.h"
#include "engine/record_file.h"
#include "form/form_app.h"
#include "form/form_definition.h"
#include "tools/database_check.h"

namespace regform {
namespace {

// The data file opened for writing, with failures turned into one message.
class RawDataFile {
 public:
  explicit RawDataFile(FileSystem& files) : files_(files) {}
  ~RawDataFile() {
    if (handle_ != NoFile) files_.Close(handle_);
  }
  bool Open() { return Check(files_.Open(DataFileName, &handle_), "open"); }
  // The write seeks first. A short write that reports no error code is recorded as ENOSPC, so the
  // message always names a cause.
  bool WriteAt(int64_t offset, const uint8_t* bytes, size_t size) {
    if (!Check(files_.Seek(handle_, offset), "position in")) return false;
    int error = 0;
    const size_t moved = files_.Write(handle_, bytes, size, &error);
    if (moved != size && error == 0) error = ENOSPC;
    return Check(moved == size ? 0 : error, "write");
  }
  bool Commit() { return Check(files_.Commit(handle_), "commit"); }
  const std::string& failure() const { return failure_; }

 private:
  // Each failure overwrites failure_, so only the latest message is kept.
  bool Check(int error, const char* what) {
    if (error == 0) return true;
    failure_ =
        std::string("could not ") + what + " " + DataFileName + " (" + std::strerror(error) + ")";
    return false;
  }
  FileSystem& files_;
  FileHandle handle_ = NoFile;
  std::string failure_;
};

std::string Slot(int32_t slot) {
  return "slot " + std::to_string(slot);
}

// Slots off the chain that still hold a chain link and whose keys no index
// holds: removals whose header write never happened.
std::vector<int32_t> LostDeletedSlots(const DatabaseScan& scan) {
  std::vector<int32_t> lost;
  // When neither index is usable, no slot can be shown to be unnamed, so none is reported.
  if (!scan.entry.usable && !scan.title.usable) return lost;
  // Keys are paired with record numbers, so a key that an index holds for some other slot does not
  // count for this one.
  std::set<std::pair<std::string, int32_t>> entry_items, title_items;
  for (const IndexItem& item : scan.entry.walk.items) {
    entry_items.insert({item.key, item.record_number});
  }
  for (const IndexItem& item : scan.title.walk.items) {
    title_items.insert({item.key, item.record_number});
  }
  // The loop starts at 1 because slot 0 is the header.
  for (int32_t slot = 1; slot < scan.slot_count; ++slot) {
    const int32_t link = scan.links[slot];
    // Slots already on the chain are skipped, and so are slots whose first four bytes are not a
    // possible link. With a slot_count of 10, a link of 5 or -1 passes, while 0 or 12 is skipped.
    if (scan.deleted[slot] || (link != -1 && (link < 1 || link >= scan.slot_count))) continue;
    if (entry_items.count({scan.entry_keys[slot], slot}) != 0) continue;
    if (title_items.count({scan.title_keys[slot], slot}) != 0) continue;
    lost.push_back(slot);
  }
  return lost;
}

// Puts the data file's header and chain right. Returns the final chain, or
// false with outcome.changes noting the failure.
bool RepairDataFile(FileSystem& files, const DatabaseScan& scan, std::vector<int32_t>& chain,
                    RepairOutcome& outcome, std::string& failure) {
  RawDataFile file(files);
  // On failure the comma expression copies the file's message into failure and returns false; the
  // same form is used for every later write error.
  if (!file.Open()) return failure = file.failure(), false;
  const std::string prefix = std::string(DataFileName) + ": ";
  // The chain starts from the slots the scan could follow soundly, so every slot after the first
  // bad link is dropped from it.
  chain = scan.chain.slots;
  if (scan.chain.end != ChainEnd::Terminated) {
    outcome.changes.push_back(prefix + "deleted chain cut after " +
                              (chain.empty() ? std::string("the header") : Slot(chain.back())) +
                              ", at its first bad link");
  }
  // Lost slots go after the kept chain, so the links already on disk for the kept part need no
  // rewrite.
  for (const int32_t slot : LostDeletedSlots(scan)) {
    chain.push_back(slot);
    outcome.changes.push_back(prefix + Slot(slot) +
                              " put back on the deleted chain: it held a chain link and no index "
                              "named it (a removal that was cut short)");
  }
  // This can grow by one below, when the partial slot at the end becomes a whole slot.
  int32_t slot_count = scan.slot_count;
  // rest is the number of bytes past the last whole slot. With slot length L and a data length of
  // 3L+100, rest is 100, L-100 zero bytes are written at offset 3L, and slot 3 goes on the chain.
  const int64_t rest = scan.data_length % FormRecordLength;
  if (rest != 0) {
    // Fill the partial slot out to a whole one and free it.
    std::vector<uint8_t> zeros(FormRecordLength - rest, 0);
    if (!file.WriteAt(scan.data_length, zeros.data(), zeros.size())) {
      return failure = file.failure(), false;
    }
    // The new slot's number is the old slot count, taken before the increment.
    chain.push_back(slot_count++);
    outcome.changes.push_back(prefix + "partial slot at the end filled out as " +
                              Slot(chain.back()) + " and put on the deleted chain");
  }
  // Each chain slot must link to the next one, and the last must link to -1. For example, chain
  // {4, 9} needs slot 4 to hold 9 and slot 9 to hold -1.
  for (size_t i = 0; i < chain.size(); ++i) {
    const int32_t link = i + 1 < chain.size() ? chain[i + 1] : -1;
    const int32_t slot = chain[i];
    // A slot is skipped only when its link on disk already matches. The check on scan.slot_count
    // comes first, so scan.links is never indexed for the partial slot just added, and that slot
    // is always written.
    if (slot < scan.slot_count && scan.links[slot] == link) continue;
    uint8_t bytes[4];
    PutInt32(bytes, link);
    // A slot's chain link is its first four bytes, at the slot's start.
    if (!file.WriteAt(static_cast<int64_t>(slot) * FormRecordLength, bytes, 4)) {
      return failure = file.failure(), false;
    }
  }
  // The scanned header is copied, so root_page keeps the value that was read.
  SlotFileHeader header = scan.header;
  // An empty chain gives first_free -1, the same end marker that chain links use.
  header.first_free = chain.empty() ? -1 : chain.front();
  header.free_count = static_cast<int32_t>(chain.size());
  header.record_length = FormRecordLength;
  if (header.record_length != scan.header.record_length) {
    outcome.changes.push_back(prefix + "header record_length set from " +
                              std::to_string(scan.header.record_length) + " to 1396");
  }
  if (header.free_count != scan.header.free_count) {
    outcome.changes.push_back(prefix + "header free_count set from " +
                              std::to_string(scan.header.free_count) + " to " +
                              std::to_string(header.free_count));
  }
  // The header layout is first_free, free_count and root_page as four-byte values, then
  // record_length as two bytes, low byte first.
  uint8_t bytes[14];
  PutInt32(bytes, header.first_free);
  PutInt32(bytes + 4, header.free_count);
  PutInt32(bytes + 8, header.root_page);
  bytes[12] = static_cast<uint8_t>(header.record_length & 0xFF);
  bytes[13] = static_cast<uint8_t>(header.record_length >> 8);
  // The header is written last, after every link is in place, and Commit follows it. If any step
  // fails, the header keeps its old value.
  if (!file.WriteAt(0, bytes, sizeof bytes) || !file.Commit()) {
    return failure = file.failure(), false;
  }
  return true;
}

// Creates the index anew and inserts the key of every live slot, in slot
// order, as the rebuild utility does.
int RebuildIndex(RecordFile& data, const std::vector<bool>& deleted, const char* name,
                 int key_length, int field_number) {
  auto index = std::make_unique<KeyIndex>();
  auto record = std::make_unique<RegisterRecord>();
  const ShortString<MaxFileNameLength> file_name = FileName(name);
  // The index file's name comes from name through FileName.
  CreateKeyIndex(*index, file_name.Raw(), static_cast<uint8_t>(key_length), true);
  int keys = 0;
  // Slot 0 is the header. RecordFileSize bounds the loop, so slots past the end of deleted count
  // as live.
  for (RecordNumber slot = 1; slot < RecordFileSize(data); ++slot) {
    if (slot < static_cast<RecordNumber>(deleted.size()) && deleted[slot]) continue;
    ReadRecord(data, slot, record->bytes);
    RecordNumber number = slot;
    InsertKey(*index, number, FieldBytes(*record, field_number));
    // keys counts the inserts and is returned for the change message.
    ++keys;
  }
  CloseKeyIndex(*index);
  return keys;
}

// A data file shorter than one slot holds no record (a start-up that was cut
// short between creating it and writing its header): it gets a new header.
bool WriteNewHeader(FileSystem& files, RepairOutcome& outcome, std::string& failure) {
  // One whole zeroed slot is written: first_free is -1, free_count and root_page are 0, and
  // record_length sits at bytes 12 and 13. The walker reads a root_page of 0 as no tree.
  RawDataFile file(files);
  std::vector<uint8_t> slot(FormRecordLength, 0);
  PutInt32(slot.data(), -1);
  slot[12] = FormRecordLength & 0xFF;
  slot[13] = FormRecordLength >> 8;
  // Evaluation stops at the first step that fails, and failure holds that step's message.
  if (!file.Open() || !file.WriteAt(0, slot.data(), slot.size()) || !file.Commit()) {
    failure = file.failure();
    return false;
  }
  outcome.changes.push_back(std::string(DataFileName) +
                            ": shorter than one slot, so it held no record; header written anew");
  return true;
}

}  // namespace

RepairOutcome RepairDatabase(Platform& platform, FatalErrorHandler& fatal_error) {
  RepairOutcome outcome;
  DatabaseScan scan = ScanDatabase(*platform.files);
  outcome.problems_before = scan.findings.Lines();
  // A database with no findings is returned with no changes and an empty problems_after.
  if (scan.findings.empty()) return outcome;
  std::string failure;
  // If the file opened but was too short to use, a new header is written and the database is
  // scanned again, so later steps see that header.
  if (scan.data_opened && !scan.data_usable) {
    if (!WriteNewHeader(*platform.files, outcome, failure)) {
      outcome.repairable = false;
      outcome.changes.push_back("repair stopped: " + failure);
      outcome.problems_after = outcome.problems_before;
      return outcome;
    }
    scan = ScanDatabase(*platform.files);
  }
  // This still applies after a rewrite, and also when the data file never opened: nothing more can
  // be done.
  if (!scan.data_usable) {
    outcome.repairable = false;
    outcome.problems_after = outcome.problems_before;
    return outcome;
  }
  std::vector<int32_t> chain;
  if (!RepairDataFile(*platform.files, scan, chain, outcome, failure)) {
    outcome.repairable = false;
    outcome.changes.push_back("repair stopped: " + failure);
    // The database is scanned again, so problems_after shows what the direct writes left behind,
    // not the first scan.
    outcome.problems_after = ScanDatabase(*platform.files).findings.Lines();
    return outcome;
  }

  // The engine starts only after RepairDataFile returns, so its own file handle has already been
  // closed by RawDataFile's destructor.
  StartEngine(*platform.files, *platform.heap, fatal_error);
  RecordFile data;
  const ShortString<MaxFileNameLength> data_name = FileName(DataFileName);
  OpenRecordFile(data, data_name.Raw(), FormRecordLength);
  if (!LastOpOk()) {
    outcome.repairable = false;
    outcome.changes.push_back("repair stopped: " + std::string(DataFileName) +
                              " could not be opened again");
    return outcome;
  }
  // deleted is sized by the engine's slot count, which includes a partial slot that was filled out
  // above.
  std::vector<bool> deleted(RecordFileSize(data) > 0 ? RecordFileSize(data) : 0, false);
  for (const int32_t slot : chain) deleted[slot] = true;
  // Both indexes are built from the same set of live slots: the entry index first, then the title
  // index.
  const int entry_keys = RebuildIndex(data, deleted, EntryIndexName, EntryKeyLength, field::Entry);
  outcome.changes.push_back(std::string(EntryIndexName) + ": created anew with " +
                            std::to_string(entry_keys) + " keys");
  const int title_keys = RebuildIndex(data, deleted, TitleIndexName, TitleKeyLength, field::Title);
  outcome.changes.push_back(std::string(TitleIndexName) + ": created anew with " +
                            std::to_string(title_keys) + " keys");
  CloseRecordFile(data);
  // A final scan reports whatever faults remain after the rebuild.
  outcome.problems_after = ScanDatabase(*platform.files).findings.Lines();
  return outcome;
}

}  // namespace regform
