// Record file: fixed-length slots with a chain of deleted slots. The file
// format (header slot, record slots, deleted slots) is described at the top
// of file_format.h.
//
// While a file is open its header lives in memory; slot 0 on disk is written
// by create, close and flush only. Slots are written at once.
//
// Every failure is fatal: the operation sets the engine's error code and
// calls CheckIo, which ends the program through ReportEngineError. Only
// create and open fail quietly, through last_op_ok.
#include "engine/record_file.h"

#include <cstdint>
#include <cstring>

#include "engine/deleted_chain.h"
#include "engine/error_report.h"
#include "engine/file_format.h"
#include "engine/internal/record_slots.h"

namespace regform {
namespace {

FileSystem& Files() {
  return *Engine().files;
}

void EncodeHeader(const RecordFile& f, uint8_t* at) {
  EncodeRecordFileHeader({f.first_free, f.free_count, f.root_page, f.record_length}, at);
}

void DecodeHeader(RecordFile& f, const uint8_t* at) {
  const RecordFileHeader header = DecodeRecordFileHeader(at);
  f.first_free = header.first_free;
  f.free_count = header.free_count;
  f.root_page = header.root_page;
  f.record_length = header.record_length;
}

void CheckRecordLength(RecordFile& f, uint16_t record_length) {
  if (record_length > MaxRecordLength) Engine().error_code = engine_error::RecordTooLong;
  // The shortest slot holds the header.
  if (record_length < RecordFileHeaderSize) Engine().error_code = engine_error::RecordTooShort;
  CheckIo(f, 0);
}

// The work buffer holds one slot of any file: a record file's record length
// and an index's key length are checked before any slot moves.
static_assert(MaxRecordLength <= EngineWorkBufferSize &&
                  PageSlotLength(MaxKeyLength) <= EngineWorkBufferSize,
              "the work buffer holds the longest slot");
uint8_t* WorkSlot() {
  return Engine().work_buffer;
}

// Positions the file at slot n; a failure is reported for slot n.
// Positions the file at slot n (`offset` bytes into it).
void SeekSlot(RecordFile& f, RecordNumber n, uint32_t offset = 0) {
  Engine().error_code =
      SystemErrorCode(Files().Seek(f.file.handle, SlotOffset(n, f.file.slot_size) + offset));
  CheckIo(f, n);
}

// A transfer at slot n that moved less than the whole slot fails with
// short_code and the system's error that came with it, reported for slot n.
void CheckWholeSlot(RecordFile& f, RecordNumber n, size_t moved, int error, uint16_t short_code) {
  if (moved != f.file.slot_size) FailTransfer(short_code, error);
  CheckIo(f, n);
}

// A chain link is sound when it ends the chain or names a record slot.
bool IsSoundLink(const RecordFile& f, int32_t link) {
  return IsSoundChainLink(link, f.slot_count);
}

// The deleted chain as the open check reads it: each slot through the work
// buffer, nothing kept, so the walk is bounded by free_count alone.
class OpenChainSlots : public ChainSlots {
 public:
  explicit OpenChainSlots(RecordFile& f) : f_(f), work_(WorkSlot()) {}
  bool ReadLink(int32_t slot, int32_t& link) override {
    ReadRecord(f_, slot, work_);
    link = DecodeChainLink(work_);
    return true;
  }

 private:
  RecordFile& f_;
  uint8_t* work_;
};

// Follows the deleted chain when the file is opened, and again whenever its
// header is read again (ReloadRecordFile, ReloadKeyIndex): every link must
// name a record slot, and the chain must end after exactly free_count slots.
// A chain that loops or runs on would otherwise hand out a live record's
// slot for a new record. Reported for the slot that holds the bad link (0
// for the header's count).
void CheckDeletedChain(RecordFile& f) {
  OpenChainSlots slots(f);
  const ChainWalk walk = WalkDeletedChain(slots, f.first_free, f.slot_count, f.free_count);
  if (walk.end == ChainEnd::BadLink) ReportDamagedFile(f, walk.holder);
  if (walk.end != ChainEnd::Terminated || walk.length != f.free_count) ReportDamagedFile(f, 0);
}

}  // namespace

uint16_t SystemErrorCode(int result) {
  if (result == 0) return 0;
  const uint16_t code = static_cast<uint16_t>(result);
  return code != 0 ? code : UINT16_MAX;
}

void ReportDamagedFile(RecordFile& f, RecordNumber n) {
  Engine().error_code = engine_error::DamagedFile;
  ReportEngineError(f.file.name.Raw(), n);
}

void BindFile(SystemFile& file, const uint8_t* name, uint32_t slot_size,
              char (&text)[MaxFileNameLength + 1]) {
  file.name.Assign(name + 1, name[0]);
  file.slot_size = slot_size;
  std::memcpy(text, file.name.chars, file.name.length);
  text[file.name.length] = '\0';
}

void CheckIo(RecordFile& f, RecordNumber n) {
  if (Engine().error_code == 0) return;
  ReportEngineError(f.file.name.Raw(), n);
}

void ReadRecord(RecordFile& f, RecordNumber n, void* buffer) {
  SeekSlot(f, n);
  int error = 0;
  const size_t moved = Files().Read(f.file.handle, buffer, f.file.slot_size, &error);
  CheckWholeSlot(f, n, moved, error, engine_error::ShortRead);
}

void ReadRecordPart(RecordFile& f, RecordNumber n, uint32_t offset, uint32_t size, void* buffer) {
  SeekSlot(f, n, offset);
  int error = 0;
  const size_t moved = Files().Read(f.file.handle, buffer, size, &error);
  if (moved != size) FailTransfer(engine_error::ShortRead, error);
  CheckIo(f, n);
}

void PrefetchRecordPart(RecordFile& f, RecordNumber n, uint32_t offset, uint32_t size) {
  Files().Prefetch(f.file.handle, SlotOffset(n, f.file.slot_size) + offset, size);
}

void WriteRecord(RecordFile& f, RecordNumber n, const void* buffer) {
  SeekSlot(f, n);
  int error = 0;
  const size_t moved = Files().Write(f.file.handle, buffer, f.file.slot_size, &error);
  CheckWholeSlot(f, n, moved, error, engine_error::ShortWrite);
}

void CreateRecordFile(RecordFile& f, const uint8_t* name, uint16_t record_length) {
  Engine().error_code = 0;
  f = RecordFile{};
  char text[MaxFileNameLength + 1];
  BindFile(f.file, name, record_length, text);
  FileHandle handle = NoFile;
  Engine().last_op_ok = Files().Create(text, &handle) == 0;
  if (!Engine().last_op_ok) return;
  f.file.handle = handle;
  CheckRecordLength(f, record_length);
  InitRecordFileHeader(f, record_length);
}

void OpenRecordFile(RecordFile& f, const uint8_t* name, uint16_t record_length, FileAccess access) {
  f = RecordFile{};
  char text[MaxFileNameLength + 1];
  BindFile(f.file, name, record_length, text);
  FileHandle handle = NoFile;
  const int result = access == FileAccess::ReadOnly ? Files().OpenReadOnly(text, &handle)
                                                    : Files().Open(text, &handle);
  Engine().error_code = SystemErrorCode(result);
  Engine().last_op_ok = result == 0;
  if (!Engine().last_op_ok) return;
  f.file.handle = handle;
  CheckRecordLength(f, record_length);
  ReadRecordFileHeader(f);
  if (f.record_length != record_length) {
    Engine().error_code = engine_error::RecordLengthMismatch;
    CheckIo(f, 0);
  }
}

void InitRecordFileHeader(RecordFile& f, uint16_t record_length) {
  uint8_t* work = WorkSlot();
  std::memset(work, 0, EngineWorkBufferSize);
  f.first_free = EndOfChain;
  f.record_length = record_length;
  EncodeHeader(f, work);
  WriteRecord(f, 0, work);
  CheckIo(f, 0);
  f.slot_count = 1;
  Engine().last_op_ok = true;
}

// Loads the header image and the slot count. A file of more than INT32_MAX
// slots is a damaged file, since 32-bit record numbers cannot address it.
// When the header's slot size is the one the file was opened with, its chain
// fields must also make sense: a first_free outside -1 or 1..slot_count-1, or
// a free_count outside 0..slot_count-1, is a damaged file. Both end the
// program before anything is written. (A header of another slot size is the
// caller's mismatch error.)
void ReadRecordFileHeader(RecordFile& f) {
  uint8_t* work = WorkSlot();
  ReadRecord(f, 0, work);
  DecodeHeader(f, work);
  int error = 0;
  const int64_t length = Files().Length(f.file.handle, &error);
  if (length < 0) {
    if (error != 0) {
      Engine().error_code = SystemErrorCode(error);
    } else {
      FailTransfer(engine_error::ShortRead, 0);
    }
    CheckIo(f, 0);
  }
  const int64_t slots = f.file.slot_size == 0 ? 0 : length / f.file.slot_size;
  if (slots > INT32_MAX) ReportDamagedFile(f, 0);
  f.slot_count = static_cast<int32_t>(slots);
  if (f.record_length != f.file.slot_size) return;
  if (!IsSoundLink(f, f.first_free) || f.free_count < 0 || f.free_count > f.slot_count - 1) {
    ReportDamagedFile(f, 0);
  }
  CheckDeletedChain(f);
}

void WriteRecordFileHeader(RecordFile& f) {
  uint8_t* work = WorkSlot();
  std::memset(work, 0, EngineWorkBufferSize);
  EncodeHeader(f, work);
  WriteRecord(f, 0, work);
}

void CommitFile(RecordFile& f) {
  Engine().error_code = SystemErrorCode(Files().Commit(f.file.handle));
}

void CloseRecordFile(RecordFile& f) {
  WriteRecordFileHeader(f);
  Engine().error_code = SystemErrorCode(Files().Close(f.file.handle));
  // The handle number may be reused by the system for another file.
  f.file.handle = NoFile;
  CheckIo(f, 0);
}

void DiscardRecordFile(RecordFile& f) {
  if (f.file.handle != NoFile) Files().Close(f.file.handle);
  f = RecordFile{};
}

void ReloadRecordFile(RecordFile& f) {
  ReadRecordFileHeader(f);
}

void FlushRecordFile(RecordFile& f) {
  WriteRecordFileHeader(f);
  CommitFile(f);
  CheckIo(f, 0);
}

namespace {

// A new slot at the end of the file. A file of INT32_MAX slots is as long as
// 32-bit record numbers reach: slot INT32_MAX could be written but no longer
// counted, so the write is refused as one that cannot complete.
void TakeNewSlot(RecordFile& f, RecordNumber& n) {
  if (f.slot_count == INT32_MAX) {
    FailTransfer(engine_error::ShortWrite, 0);
    CheckIo(f, INT32_MAX);
  }
  n = f.slot_count;
  ++f.slot_count;
}

}  // namespace

// A new slot comes from the head of the deleted chain, else from the end of
// the file. A link that names no record slot is damage: it is reported for
// the slot that held it (0 for the header) before anything is written.
void TakeFreeRecord(RecordFile& f, RecordNumber& n) {
  if (f.first_free == EndOfChain) {
    TakeNewSlot(f, n);
    return;
  }
  if (!IsSoundLink(f, f.first_free)) ReportDamagedFile(f, 0);
  const RecordNumber slot = f.first_free;
  uint8_t* work = WorkSlot();
  ReadRecord(f, slot, work);
  const int32_t next = DecodeChainLink(work);
  if (!IsSoundLink(f, next)) ReportDamagedFile(f, slot);
  n = slot;
  f.first_free = next;
  --f.free_count;
}

void InsertRecord(RecordFile& f, RecordNumber& n, const void* buffer) {
  TakeFreeRecord(f, n);
  WriteRecord(f, n, buffer);
}

void AppendRecord(RecordFile& f, RecordNumber& n, const void* buffer) {
  TakeNewSlot(f, n);
  WriteRecord(f, n, buffer);
}

namespace {

// Stores records one after the other in new slots at the end of the file,
// as calls of `store` for each would (InsertRecord or AppendRecord, which
// take a new slot while `takes_new_slot` says so), but writes each run of
// them with one transfer; see InsertRecords.
template <typename Store, typename TakesNewSlot>
void StoreRecords(RecordFile& f, const void* records, int count, RecordNumber& last,
                  const Store& store, const TakesNewSlot& takes_new_slot) {
  const uint8_t* record = static_cast<const uint8_t*>(records);
  const uint32_t length = f.file.slot_size;
  while (count > 0) {
    const int32_t room = INT32_MAX - f.slot_count;
    if (!takes_new_slot() || room == 0) {
      store(f, last, record);  // a deleted slot, or the refusal at the end
      record += length;
      --count;
      continue;
    }
    const RecordNumber first = f.slot_count;
    const int run = count < room ? count : room;
    f.slot_count += run;
    SeekSlot(f, first);
    int error = 0;
    const size_t size = static_cast<size_t>(run) * length;
    const size_t moved = Files().Write(f.file.handle, record, size, &error);
    if (moved != size) FailTransfer(engine_error::ShortWrite, error);
    CheckIo(f, first + static_cast<RecordNumber>(moved / length));
    last = first + run - 1;
    record += size;
    count -= run;
  }
}

}  // namespace

void InsertRecords(RecordFile& f, const void* records, int count, RecordNumber& last) {
  StoreRecords(f, records, count, last, InsertRecord, [&f] { return f.first_free == EndOfChain; });
}

void AppendRecords(RecordFile& f, const void* records, int count, RecordNumber& last) {
  StoreRecords(f, records, count, last, AppendRecord, [] { return true; });
}

void BeginBulkWrites(RecordFile& f) {
  Files().BeginBulkWrites(f.file.handle);
}

void EndBulkWrites(RecordFile& f) {
  Engine().error_code = SystemErrorCode(Files().EndBulkWrites(f.file.handle));
  CheckIo(f, 0);
}

// The removed slot keeps nothing of the record: its link, then zeros.
void RemoveRecord(RecordFile& f, RecordNumber n) {
  uint8_t* work = WorkSlot();
  std::memset(work, 0, EngineWorkBufferSize);
  EncodeChainLink(f.first_free, work);
  WriteRecord(f, n, work);
  f.first_free = n;
  ++f.free_count;
}

RecordNumber RecordFileSize(const RecordFile& f) {
  return f.slot_count;
}

}  // namespace regform
