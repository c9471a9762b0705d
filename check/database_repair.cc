// Repair of the database: the data file's header and deleted chain are put
// right with direct writes where the scan found them faulty, then each index
// the scan found faulty is rebuilt through the engine; a sound index is left
// as it is.
#include "check/database_repair.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "check/database_check.h"
#include "engine/engine_state.h"
#include "engine/key_index.h"
#include "engine/record_file.h"
#include "register/index_rebuild.h"
#include "register/record_layout.h"

namespace regform {
namespace {

// The repair's engine takes its memory from this heap, which gives every
// block back when the repair is done: the form's own engine start-up
// allocates anew.
class RepairHeap : public Heap {
 public:
  explicit RepairHeap(Heap& system) : system_(system) {}
  ~RepairHeap() override {
    for (void* block : blocks_) std::free(block);
  }
  uint64_t TotalFree() override { return system_.TotalFree(); }
  void* Allocate(size_t size) override {
    void* block = std::calloc(1, size == 0 ? 1 : size);
    if (block != nullptr) blocks_.push_back(block);
    return block;
  }

 private:
  Heap& system_;
  std::vector<void*> blocks_;
};

// A file error of the data file's repair: what failed, and the system's
// error number.
struct FileFailure {
  std::string text;
  int error = 0;
};

// The data file opened for writing, with failures turned into one message.
class RawDataFile {
 public:
  explicit RawDataFile(FileSystem& files) : files_(files) {}
  ~RawDataFile() {
    if (handle_ != NoFile) files_.Close(handle_);
  }
  bool Open() { return Check(files_.Open(DataFileName, &handle_), "open"); }
  bool WriteAt(int64_t offset, const uint8_t* bytes, size_t size) {
    if (!Check(files_.Seek(handle_, offset), "position in")) return false;
    int error = 0;
    const size_t moved = files_.Write(handle_, bytes, size, &error);
    if (moved != size && error == 0) error = ENOSPC;
    return Check(moved == size ? 0 : error, "write");
  }
  bool Commit() { return Check(files_.Commit(handle_), "commit"); }
  const FileFailure& failure() const { return failure_; }

 private:
  bool Check(int error, const char* what) {
    if (error == 0) return true;
    failure_.text =
        std::string("could not ") + what + " " + DataFileName + " (" + std::strerror(error) + ")";
    failure_.error = error;
    return false;
  }
  FileSystem& files_;
  FileHandle handle_ = NoFile;
  FileFailure failure_;
};

std::string Slot(int32_t slot) {
  return "slot " + std::to_string(slot);
}

// Slots off the chain that carry the whole sign of a removal (a sound chain
// link, then nothing but zeros) and whose keys no index holds: removals
// whose header write never happened. Anything else is a record, whatever its
// first four bytes hold (a record loaded from REGISTER.Lod or imported may
// start with any four bytes, -1 or a slot number among them). Only the live
// slots that neither index names under their own keys are read.
std::vector<int32_t> LostDeletedSlots(FileSystem& files, const DatabaseScan& scan) {
  std::vector<int32_t> lost;
  if (!scan.entry.usable && !scan.title.usable) return lost;
  SlotFile data;
  if (!data.Open(files, DataFileName, FormRecordLength)) return lost;
  std::vector<uint8_t> bytes(FormRecordLength);
  for (int32_t slot = 1; slot < scan.slot_count; ++slot) {
    const size_t at = static_cast<size_t>(slot);
    if (scan.deleted[at] || scan.entry_named[at] || scan.title_named[at]) continue;
    if (!data.ReadSlot(slot, bytes.data())) continue;
    if (!IsSoundChainLink(DecodeChainLink(bytes.data()), scan.slot_count)) continue;
    if (std::all_of(bytes.begin() + ChainLinkSize, bytes.end(), [](uint8_t b) { return b == 0; })) {
      lost.push_back(slot);
    }
  }
  return lost;
}

// The link each slot of `chain` holds now, read before the repair writes.
std::vector<int32_t> CurrentLinks(FileSystem& files, const std::vector<int32_t>& chain) {
  std::vector<int32_t> links(chain.size(), 0);
  SlotFile data;
  if (!data.Open(files, DataFileName, FormRecordLength)) return links;
  for (size_t i = 0; i < chain.size(); ++i) {
    if (!data.ReadLink(chain[i], links[i])) links[i] = 0;
  }
  return links;
}

// Puts the data file's header and chain right, and sets `chain` to the
// final chain; false with `failure` set when a write failed.
bool RepairDataFile(FileSystem& files, const DatabaseScan& scan, const std::vector<int32_t>& lost,
                    std::vector<int32_t>& chain, RepairOutcome& outcome, FileFailure& failure) {
  chain = scan.chain.slots;
  chain.insert(chain.end(), lost.begin(), lost.end());
  const std::vector<int32_t> links = CurrentLinks(files, chain);
  RawDataFile file(files);
  if (!file.Open()) return failure = file.failure(), false;
  const std::string prefix = std::string(DataFileName) + ": ";
  if (scan.chain.walk.end != ChainEnd::Terminated) {
    outcome.changes.push_back(
        prefix + "deleted chain cut after " +
        (scan.chain.slots.empty() ? std::string("the header") : Slot(scan.chain.slots.back())) +
        ", at its first bad link");
  }
  for (const int32_t slot : lost) {
    outcome.changes.push_back(prefix + Slot(slot) +
                              " put back on the deleted chain: it held a chain link and zeros, "
                              "as a removal leaves a slot, and no index named it (a removal "
                              "that was cut short)");
  }
  int32_t slot_count = scan.slot_count;
  const int64_t rest = scan.data_length % FormRecordLength;
  if (rest != 0) {
    // Fill the partial slot out to a whole one and free it. The whole slot
    // is written at once, a chain link first, so that a repair cut short
    // after it leaves a slot that the next one finds is a deleted slot (a
    // link, and keys no index holds), never a record of zeros.
    std::vector<uint8_t> slot(FormRecordLength, 0);
    EncodeChainLink(EndOfChain, slot.data());
    if (!file.WriteAt(scan.data_length - rest, slot.data(), slot.size())) {
      return failure = file.failure(), false;
    }
    chain.push_back(slot_count++);
    outcome.changes.push_back(prefix + "partial slot at the end filled out as " +
                              Slot(chain.back()) + " and put on the deleted chain");
  }
  for (size_t i = 0; i < chain.size(); ++i) {
    const int32_t link = i + 1 < chain.size() ? chain[i + 1] : EndOfChain;
    const int32_t slot = chain[i];
    if (i < links.size() && links[i] == link) continue;
    uint8_t bytes[ChainLinkSize];
    EncodeChainLink(link, bytes);
    if (!file.WriteAt(SlotOffset(slot, FormRecordLength), bytes, sizeof bytes)) {
      return failure = file.failure(), false;
    }
  }
  RecordFileHeader header = scan.header;
  header.first_free = chain.empty() ? EndOfChain : chain.front();
  header.free_count = static_cast<int32_t>(chain.size());
  header.record_length = FormRecordLength;
  if (header.record_length != scan.header.record_length) {
    outcome.changes.push_back(prefix + "header record_length set from " +
                              std::to_string(scan.header.record_length) + " to " +
                              std::to_string(FormRecordLength));
  }
  if (header.free_count != scan.header.free_count) {
    outcome.changes.push_back(prefix + "header free_count set from " +
                              std::to_string(scan.header.free_count) + " to " +
                              std::to_string(header.free_count));
  }
  uint8_t bytes[RecordFileHeaderSize];
  EncodeRecordFileHeader(header, bytes);
  if (!file.WriteAt(0, bytes, sizeof bytes) || !file.Commit()) {
    return failure = file.failure(), false;
  }
  return true;
}

// A rebuild's slots as the repair's progress.
class RebuildSteps final : public WorkObserver {
 public:
  RebuildSteps(CheckProgress* progress, const IndexFile& file)
      : progress_(progress), work_(std::string("rebuilding ") + file.file_name) {}
  void Begin(int64_t last_slot) override { last_ = last_slot; }
  void Advance(int64_t slot) override {
    if (progress_ != nullptr) progress_->Step(work_.c_str(), slot, last_);
  }
  void End() override {}

 private:
  CheckProgress* progress_;
  std::string work_;
  int64_t last_ = 0;
};

// Creates the index anew and inserts the key of every live slot, in slot
// order, as the rebuild utility does; returns the number of keys.
RecordNumber RebuildIndex(RecordFile& data, const std::vector<bool>& deleted, const IndexFile& file,
                          CheckProgress* progress) {
  auto index = std::make_unique<KeyIndex>();
  auto record = std::make_unique<RegisterRecord>();
  RecordNumber record_number = 0;
  RebuildSteps steps(progress, file);
  const RebuildResult result =
      RebuildIndexFile({data, *index, file, deleted, *record, record_number, &steps});
  CloseKeyIndex(*index);
  return result.keys;
}

// A data file shorter than one slot holds no record (a start-up that was cut
// short between creating it and writing its header): it gets a new header.
bool WriteNewHeader(FileSystem& files, RepairOutcome& outcome, FileFailure& failure) {
  RawDataFile file(files);
  std::vector<uint8_t> slot(FormRecordLength, 0);
  RecordFileHeader header;
  header.first_free = EndOfChain;
  header.record_length = FormRecordLength;
  EncodeRecordFileHeader(header, slot.data());
  if (!file.Open() || !file.WriteAt(0, slot.data(), slot.size()) || !file.Commit()) {
    failure = file.failure();
    return false;
  }
  outcome.changes.push_back(std::string(DataFileName) +
                            ": shorter than one slot, so it held no record; header written anew");
  return true;
}

}  // namespace

bool IsSpaceError(int system_error) {
  return system_error == ENOSPC || system_error == EFBIG || system_error == EDQUOT;
}

bool IsSpaceEngineError(uint16_t engine_code) {
  return engine_code == engine_error::ShortWrite ||
         (IsSystemErrorCode(engine_code) && IsSpaceError(engine_code));
}

RepairOutcome RepairDatabase(Platform& platform, FatalErrorHandler& fatal_error,
                             CheckProgress* progress) {
  return RepairDatabase(platform, fatal_error, ScanDatabase(*platform.files, progress), progress);
}

RepairOutcome RepairDatabase(Platform& platform, FatalErrorHandler& fatal_error, DatabaseScan scan,
                             CheckProgress* progress) {
  RepairOutcome outcome;
  outcome.problems_before = scan.findings.Lines();
  if (scan.findings.empty()) return outcome;
  // A FIFO or a device under a database file's name is left alone: the
  // repair would write into it, or wait on it.
  if (const char* irregular = scan.IrregularFile()) {
    outcome.repairable = false;
    outcome.not_repairable = std::string(irregular) + " is not a regular file";
    outcome.problems_after = outcome.problems_before;
    return outcome;
  }
  FileFailure failure;
  if (scan.data_opened && !scan.data_usable) {
    if (!WriteNewHeader(*platform.files, outcome, failure)) {
      outcome.stopped_by = failure.error;
      outcome.changes.push_back("repair stopped: " + failure.text);
      outcome.problems_after = outcome.problems_before;
      return outcome;
    }
    scan = ScanDatabase(*platform.files, progress);
  }
  if (!scan.data_usable) {
    outcome.repairable = false;
    outcome.not_repairable = std::string(DataFileName) + " is missing";
    outcome.problems_after = outcome.problems_before;
    return outcome;
  }
  const std::vector<int32_t> lost = LostDeletedSlots(*platform.files, scan);
  const bool data_repaired = scan.data_faults > 0 || !lost.empty();
  std::vector<int32_t> chain = scan.chain.slots;
  if (data_repaired && !RepairDataFile(*platform.files, scan, lost, chain, outcome, failure)) {
    outcome.stopped_by = failure.error;
    outcome.changes.push_back("repair stopped: " + failure.text);
    outcome.problems_after = ScanDatabase(*platform.files, progress).findings.Lines();
    return outcome;
  }
  // An index the scan found sound names every live record once under its
  // own key; what the data file's repair changed (a partial slot freed, the
  // chain cut where the scan cut it, lost removals freed, which no sound
  // index names) leaves it so. Only a faulty index is made anew.
  ScanParts rebuilt;
  for (const IndexFile& file : IndexFiles) {
    rebuilt.index[static_cast<int>(file.id)] = scan.IndexFaults(file.id) > 0 || !lost.empty();
  }
  if (rebuilt.index[0] || rebuilt.index[1]) {
    StartEngine(*platform.files, *platform.heap, fatal_error);
    RecordFile data;
    OpenRecordFile(data, FileName(DataFileName).Raw(), FormRecordLength);
    if (!LastOpOk()) {
      outcome.repairable = false;
      outcome.not_repairable = std::string(DataFileName) + " could not be opened again";
      outcome.changes.push_back("repair stopped: " + outcome.not_repairable);
      return outcome;
    }
    std::vector<bool> deleted(RecordFileSize(data) > 0 ? RecordFileSize(data) : 0, false);
    for (const int32_t slot : chain) deleted[slot] = true;
    for (const IndexFile& file : IndexFiles) {
      if (!rebuilt.index[static_cast<int>(file.id)]) continue;
      const RecordNumber keys = RebuildIndex(data, deleted, file, progress);
      outcome.changes.push_back(std::string(file.file_name) + ": created anew with " +
                                std::to_string(keys) + " keys");
    }
    // A data file the repair did not write is given up unwritten.
    if (data_repaired) {
      CloseRecordFile(data);
    } else {
      DiscardRecordFile(data);
    }
  }
  // The result checked: the data file's header and chain, which the repair
  // may have written, and each index made anew, whole (its file, its tree,
  // and its keys against the records). An index found sound and left alone
  // is not read again.
  outcome.problems_after = ScanDatabase(*platform.files, progress, rebuilt).findings.Lines();
  return outcome;
}

RepairOutcome RepairWithOwnMemory(Platform& platform, FatalErrorHandler& fatal_error,
                                  CheckProgress* progress) {
  return RepairWithOwnMemory(platform, fatal_error, ScanDatabase(*platform.files, progress),
                             progress);
}

RepairOutcome RepairWithOwnMemory(Platform& platform, FatalErrorHandler& fatal_error,
                                  DatabaseScan scan, CheckProgress* progress) {
  RepairHeap heap(*platform.heap);
  Platform repair_platform = platform;
  repair_platform.heap = &heap;
  return RepairDatabase(repair_platform, fatal_error, std::move(scan), progress);
}

}  // namespace regform
