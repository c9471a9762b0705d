// The register database's handle (register_database.h): opening, flushing
// and closing its three files, and the record and key operations on them.
// The dump and the load are in transfer_file.cc.
//
// Opening, as the form's start does it (OpenOrCreate): the data file is
// opened, or else created new and empty; then REGISTER.I3 and REGISTER.I4
// each the same way, the second whatever happened to the first. An index
// created new beside a data file that holds live records is named in the
// outcome: none of those records can be found through it until it is
// rebuilt. The tools' modes never leave a half-made database: a tool that
// reads creates nothing, and one that adds records creates a database only
// where none of its files is.
#include "register/register_database.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/joint_flush.h"
#include "engine/key_index.h"
#include "engine/key_search.h"
#include "engine/key_update.h"
#include "register/deleted_slots.h"

namespace regform {
namespace {

FileAccess AccessOf(OpenMode mode) {
  return mode == OpenMode::ReadOnly ? FileAccess::ReadOnly : FileAccess::ReadWrite;
}

bool OpenData(RecordFile& data, const char* file_name, OpenMode mode = OpenMode::OpenOrCreate) {
  OpenRecordFile(data, FileName(file_name).Raw(), FormRecordLength, AccessOf(mode));
  return LastOpOk();
}

bool OpenIndex(KeyIndex& index, const IndexFile& file, OpenMode mode) {
  OpenKeyIndex(index, FileName(file.file_name).Raw(), file.key_length, true, AccessOf(mode));
  return LastOpOk();
}

bool CreateIndex(KeyIndex& index, const IndexFile& file) {
  CreateKeyIndex(index, FileName(file.file_name).Raw(), file.key_length, true);
  return LastOpOk();
}

const char* const DatabaseFileNames[] = {DataFileName, IndexFiles[0].file_name,
                                         IndexFiles[1].file_name};

OpenOutcome Failure(const char* file, int error) {
  OpenOutcome outcome;
  outcome.status = OpenStatus::Failed;
  outcome.file = file;
  outcome.error = error;
  return outcome;
}

}  // namespace

FieldKey IndexKeyOf(const RegisterRecord& record, int field_number) {
  FieldKey key{};
  const uint8_t* field_bytes = FieldBytes(record, field_number);
  const int length = RecordFieldOf(field_number).length;
  key.bytes[0] = static_cast<uint8_t>(field_bytes[0] < length ? field_bytes[0] : length);
  std::memcpy(key.bytes + 1, field_bytes + 1, key.bytes[0]);
  return key;
}

OpenOutcome RegisterDatabase::Open(OpenMode mode) {
  FileSystem& files = *Engine().files;
  read_only_ = mode == OpenMode::ReadOnly;
  dirty_ = changed_ = false;
  for (Position& position : positions_) position.valid = false;
  if (!files.FindName(DataFileName, data_file_name_, sizeof data_file_name_)) {
    std::snprintf(data_file_name_, sizeof data_file_name_, "%s", DataFileName);
  }
  if (mode != OpenMode::OpenOrCreate && !DatabaseFilesPresent(files)) {
    if (mode == OpenMode::ExistingOnly || mode == OpenMode::ReadOnly) {
      OpenOutcome outcome;
      outcome.status = OpenStatus::NoDatabase;
      return outcome;
    }
    CreateRecordFile(data_, FileName(data_file_name_).Raw(), FormRecordLength);
    if (!LastOpOk()) return Failure(DataFileName, EngineErrorCode());
    return OpenIndexes(OpenMode::OpenOrCreate);
  }
  if (OpenData(data_, data_file_name_, mode)) return OpenIndexes(mode);
  if (mode != OpenMode::OpenOrCreate) return Failure(DataFileName, EngineErrorCode());
  CreateRecordFile(data_, FileName(data_file_name_).Raw(), FormRecordLength);
  const bool data_failed = !LastOpOk();
  OpenOutcome outcome = OpenIndexes(mode);
  if (data_failed) {
    outcome.data_failed = true;
    outcome.status = OpenStatus::Failed;
    outcome.file = DataFileName;
  }
  return outcome;
}

// With the data file open (or not, after a failure in OpenOrCreate).
OpenOutcome RegisterDatabase::OpenIndexes(OpenMode mode) {
  OpenOutcome outcome;
  const bool records = LiveRecords() > 0;
  for (const IndexFile& file : IndexFiles) {
    KeyIndex& index = indexes_[static_cast<int>(file.id)];
    if (OpenIndex(index, file, mode)) continue;
    const int error = EngineErrorCode();
    if (mode == OpenMode::OpenOrCreate || (mode == OpenMode::CreateIfAbsent && !records)) {
      if (CreateIndex(index, file)) {
        outcome.created_beside_records[static_cast<int>(file.id)] = records;
        continue;
      }
      if (mode == OpenMode::OpenOrCreate) {
        if (outcome.status == OpenStatus::Opened)
          outcome = Failure(file.file_name, EngineErrorCode());
        outcome.index_failed = true;
        continue;
      }
      const int create_error = EngineErrorCode();
      CloseOpenFiles();
      return Failure(file.file_name, create_error);
    }
    CloseOpenFiles();
    if (error != ENOENT) return Failure(file.file_name, error);
    outcome.status = OpenStatus::IndexMissing;
    outcome.file = file.file_name;
    return outcome;
  }
  return outcome;
}

void RegisterDatabase::Flush() {
  KeyIndex* const indexes[] = {&indexes_[0], &indexes_[1]};
  FlushJointly(data_, indexes);
  dirty_ = false;
}

void RegisterDatabase::Close() {
  if (read_only_) return Discard();
  for (KeyIndex& index : indexes_) CloseKeyIndex(index);
  CloseRecordFile(data_);
  dirty_ = false;
}

void RegisterDatabase::CloseOpenFiles() {
  if (read_only_) return Discard();
  for (KeyIndex& index : indexes_) {
    if (index.record_file.file.handle != NoFile) CloseKeyIndex(index);
  }
  if (IsOpen()) CloseRecordFile(data_);
}

void RegisterDatabase::Read(RecordNumber number, RegisterRecord& record) {
  ReadRecord(data_, number, &record);
}

void RegisterDatabase::ReadField(RecordNumber number, int field_number, uint8_t* bytes) {
  ReadRecordPart(data_, number, static_cast<uint32_t>(FieldOffset(field_number)),
                 static_cast<uint32_t>(RecordFieldOf(field_number).length + 1), bytes);
}

void RegisterDatabase::PrefetchRecord(RecordNumber number, int field_number) {
  if (field_number == 0) {
    PrefetchRecordPart(data_, number, 0, FormRecordLength);
  } else {
    PrefetchRecordPart(data_, number, static_cast<uint32_t>(FieldOffset(field_number)),
                       static_cast<uint32_t>(RecordFieldOf(field_number).length + 1));
  }
}

RecordNumber RegisterDatabase::LiveRecords() const {
  if (data_.file.handle == NoFile) return 0;
  return RecordFileSize(data_) - 1 - data_.free_count;
}

void RegisterDatabase::Add(RegisterRecord& record, RecordNumber& number) {
  Changed();
  InsertRecord(data_, number, &record);
  EnterKeys(record, number);
}

void RegisterDatabase::EnterKeys(RegisterRecord& record, RecordNumber number) {
  InsertKey(index(IndexId::Entry), number, FieldBytes(record, field::Entry));
  InsertKey(index(IndexId::Title), number, FieldBytes(record, field::Title));
}

void RegisterDatabase::Rewrite(RecordNumber number, RegisterRecord& record,
                               const RegisterRecord& stored) {
  Changed();
  WriteRecord(data_, number, &record);
  for (const IndexFile& file : IndexFiles) {
    FieldKey old_key = IndexKeyOf(stored, file.field_number);
    uint8_t* new_key = FieldBytes(record, file.field_number);
    if (SameKey(old_key.bytes, new_key)) continue;
    RemoveKey(index(file.id), number, old_key.bytes);
    InsertKey(index(file.id), number, new_key);
  }
}

void RegisterDatabase::Delete(RecordNumber number) {
  Changed();
  RegisterRecord stored;
  ReadRecord(data_, number, &stored);
  for (const IndexFile& file : IndexFiles) {
    RemoveKey(index(file.id), number, FieldBytes(stored, file.field_number));
  }
  RemoveRecord(data_, number);
}

LookupOutcome RegisterDatabase::Look(IndexId id, KeyLookup lookup, RecordNumber& number,
                                     uint8_t* key) {
  KeyIndex& chosen = index(id);
  bool& step_on = step_on_before_back_[static_cast<int>(id)];
  if (step_on && lookup == KeyLookup::Prev) StepNextKey(chosen, number, key);
  step_on = false;
  switch (lookup) {
    case KeyLookup::Exact:
      FindExactKey(chosen, number, key);
      return LastOpOk() ? LookupOutcome::Found : LookupOutcome::NotFound;
    case KeyLookup::Nearest:
      FindNearestKey(chosen, number, key);
      break;
    case KeyLookup::Next:
      StepNextKey(chosen, number, key);
      break;
    case KeyLookup::Prev:
      StepPrevKey(chosen, number, key);
      break;
  }
  return LastOpOk() ? LookupOutcome::Found : LookupOutcome::EndReached;
}

RebuildResult RegisterDatabase::RebuildIndex(IndexId id, RegisterRecord& record,
                                             RecordNumber& number, WorkObserver* observer) {
  Changed();
  DeletedSlots deleted(data_);
  return RebuildIndexFile(
      {data_, index(id), IndexFileOf(id), deleted.Slots(), record, number, observer});
}

// Reopens the data file, so that its header is on disk and read back, by
// the spelling of its name that Open found: another entry that the name
// matches ignoring case (REGISTER.dat beside REGISTER.DAT) is another file.
// The new handle is opened before the old one is given up: a data file that
// cannot be reopened stays open as it was. False in that case.
bool RegisterDatabase::ReopenDataFile() {
  FlushRecordFile(data_);
  RecordFile reopened;
  if (!OpenData(reopened, data_file_name_)) return false;
  CloseRecordFile(data_);
  data_ = reopened;
  return true;
}

bool DatabaseFilesWritable(FileSystem& files) {
  for (const char* name : DatabaseFileNames) {
    FileHandle handle = NoFile;
    const int error = files.Open(name, &handle);
    if (error == 0) files.Close(handle);
    if (error == EACCES || error == EROFS || error == EPERM) return false;
  }
  return true;
}

bool DatabaseFilesPresent(FileSystem& files) {
  for (const char* name : DatabaseFileNames) {
    FileHandle handle = NoFile;
    const int error = files.OpenReadOnly(name, &handle);
    if (error == 0) files.Close(handle);
    if (error != ENOENT) return true;
  }
  return false;
}

int RemoveDatabaseFiles(FileSystem& files) {
  int first_error = 0;
  for (const char* name : DatabaseFileNames) {
    const int error = files.Remove(name);
    if (error != 0 && error != ENOENT && first_error == 0) first_error = error;
  }
  return first_error;
}

bool RegisterDatabase::TakeChanged() {
  const bool changed = changed_;
  changed_ = false;
  return changed;
}

void RegisterDatabase::RememberPositions() {
  for (int i = 0; i < IndexCount; ++i) {
    Position& position = positions_[i];
    position.valid = IsOpen() && ReadCurrentKey(indexes_[i], position.number, position.key);
  }
}

void RegisterDatabase::Refresh() {
  if (!IsOpen()) return;
  ReloadRecordFile(data_);
  for (int i = 0; i < IndexCount; ++i) {
    KeyIndex& index = indexes_[i];
    if (index.record_file.file.handle == NoFile) continue;
    ReloadKeyIndex(index);
    const Position& position = positions_[i];
    step_on_before_back_[i] = position.valid && !SeekKeyItem(index, position.number, position.key);
  }
}

}  // namespace regform
