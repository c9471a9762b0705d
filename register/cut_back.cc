// Records added as one whole, or not at all (RegisterDatabase::Append,
// BeginAppending, EndAppending, CutBack and Discard).
//
// An append never takes a deleted record's slot: every appended record lies
// past the slots the data file had before, and the deleted chain, the header
// and every slot before them stay as they were. So cutting the file back to
// its old number of slots takes every appended record away and leaves
// nothing else changed; the indexes, which an append changed anywhere in
// their trees, are made anew from the data file, as the rebuild makes them.
#include <cerrno>

#include "engine/key_index.h"
#include "register/register_database.h"

namespace regform {

void RegisterDatabase::Append(RegisterRecord* records, int count, RecordNumber& last) {
  Changed();
  AppendRecords(data_, records, count, last);
  const RecordNumber first = last - count + 1;
  for (int i = 0; i < count; ++i) EnterKeys(records[i], first + i);
}

void RegisterDatabase::BeginAppending() {
  for (KeyIndex& index : indexes_) BeginBulkWrites(index.record_file);
}

void RegisterDatabase::EndAppending() {
  for (KeyIndex& index : indexes_) EndBulkWrites(index.record_file);
}

RecordNumber RegisterDatabase::SlotCount() const {
  return IsOpen() ? RecordFileSize(data_) : 0;
}

void RegisterDatabase::Discard() {
  for (KeyIndex& index : indexes_) DiscardKeyIndex(index);
  DiscardRecordFile(data_);
}

int RegisterDatabase::CutBack(RecordNumber slot_count, RegisterRecord& record,
                              RecordNumber& number) {
  Discard();
  FileSystem& files = *Engine().files;
  if (const int error = files.Truncate(DataFileName, SlotOffset(slot_count, FormRecordLength))) {
    return error;
  }
  OpenRecordFile(data_, FileName(DataFileName).Raw(), FormRecordLength);
  if (!LastOpOk()) return EngineErrorCode() != 0 ? EngineErrorCode() : EIO;
  for (const IndexFile& file : IndexFiles) RebuildIndex(file.id, record, number, nullptr);
  Flush();
  return 0;
}

}  // namespace regform
