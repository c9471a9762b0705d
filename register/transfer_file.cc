// The dump and the load of the register database (RegisterDatabase::Dump
// and RegisterDatabase::Load), and the file they write and read.
//
// REGISTER.Lod, the transfer file
// -------------------------------
// A plain sequence of 1396-byte blocks, each the exact image of one
// RegisterRecord as REGISTER.DAT stores it (the 4-byte chain_link, then
// fields 1..34, each a length byte and `length` characters). There is no
// header, no count, no end marker and no check value: a file of n records is
// 1396 * n bytes long. The dump writes one block per live record of the data
// file in slot order from slot 1 up (deleted slots left out, deleted_slots.h);
// the load reads blocks from the start and adds each whole one as a new
// record. A trailing part shorter than a block is not loaded, and the load
// says so (TransferOutcome::cut_short).
//
// A dump never destroys the previous one: it is written as REGISTER.Lod.new,
// committed, and then renamed over REGISTER.Lod in one step (the directory
// synced). A dump cut short, by an error or by the end of the program,
// leaves the old REGISTER.Lod whole; after an error the new file is removed,
// and one left by a killed program is replaced by the next dump.
//
// Both close the indexes while they work and open them again at the end,
// as the form's start opens them (a missing one is created).
#include <cerrno>
#include <cstring>

#include "engine/engine_state.h"
#include "register/deleted_slots.h"
#include "register/register_database.h"

namespace regform {
namespace {

constexpr int LoadBatch = 64;  // records stored with one write

// 0, or the system's error of a block not written whole (a short write
// without one is a full disk).
int WriteBlock(FileSystem& files, FileHandle handle, const RegisterRecord& record) {
  int error = 0;
  const size_t written = files.Write(handle, record.bytes, FormRecordLength, &error);
  if (written == FormRecordLength) return 0;
  return error != 0 ? error : ENOSPC;
}

// Writes every live record to the open transfer file; 0, or the error of
// the write that failed (the dump then stops writing).
int DumpRecords(RegisterDatabase& database, FileHandle lod, const DeletedSlots& deleted,
                RegisterRecord& record, RecordNumber& number, WorkObserver* observer,
                int64_t& count) {
  FileSystem& files = *Engine().files;
  const RecordNumber last = RecordFileSize(database.data()) - 1;
  if (observer != nullptr) observer->Begin(last);
  int error = 0;
  for (RecordNumber slot = 1; slot <= last && error == 0; ++slot) {
    if (!deleted.Contains(slot)) {
      number = slot;
      database.Read(slot, record);
      error = WriteBlock(files, lod, record);
      ++count;
    }
    if (observer != nullptr) observer->Advance(slot);
  }
  if (observer != nullptr) observer->End();
  return error;
}

// Adds every whole block of the open transfer file as a new record; 0, or
// the error of a read that failed. Blocks are read one by one, as ever, and
// stored LoadBatch at a time, so that the new records reach the data file
// in large writes. The record ends as reading block by block into it leaves
// it: the last whole block, with the bytes of a partial one over its start;
// *cut_short tells whether there was such a partial one.
int LoadRecords(RecordFile& data, FileHandle lod, RegisterRecord& record, RecordNumber& number,
                WorkObserver* observer, int64_t& count, bool* cut_short) {
  static RegisterRecord batch[LoadBatch];
  FileSystem& files = *Engine().files;
  int error = 0;
  const int64_t length = files.Length(lod, &error);
  if (observer != nullptr) observer->Begin(length > 0 ? length / FormRecordLength : 0);
  int failed = 0;
  for (bool more = true; more;) {
    int stored = 0;
    size_t got = 0;
    while (stored < LoadBatch) {
      got = files.Read(lod, batch[stored].bytes, FormRecordLength, &error);
      if (error != 0) failed = error;
      if (error != 0 || got != FormRecordLength) break;
      ++stored;
    }
    more = stored == LoadBatch;
    if (stored > 0) {
      InsertRecords(data, batch, stored, number);
      record = batch[stored - 1];
    }
    if (!more) {
      std::memcpy(record.bytes, batch[stored].bytes, got);
      *cut_short = got > 0;
    }
    for (int i = 0; i < stored; ++i) {
      ++count;
      if (observer != nullptr) observer->Advance(count);
    }
  }
  if (observer != nullptr) observer->End();
  return failed;
}

// Notes a failed file in the outcome; the first failure is kept.
void Fail(TransferOutcome& outcome, const char* file, int error) {
  if (error == 0 || outcome.file != nullptr) return;
  outcome.file = file;
  outcome.error = error;
}

}  // namespace

TransferOutcome RegisterDatabase::Dump(RegisterRecord& record, RecordNumber& number,
                                       WorkObserver* observer) {
  TransferOutcome outcome;
  DeletedSlots deleted(data_);
  for (KeyIndex& index : indexes_) CloseKeyIndex(index);
  FileSystem& files = *Engine().files;
  FileHandle lod = NoFile;
  Fail(outcome, TransferFileNewName, files.Create(TransferFileNewName, &lod));
  if (outcome.file == nullptr) {
    Fail(outcome, TransferFileNewName,
         DumpRecords(*this, lod, deleted, record, number, observer, outcome.records));
    Fail(outcome, TransferFileNewName, files.Commit(lod));
    Fail(outcome, TransferFileNewName, files.Close(lod));
    if (outcome.file == nullptr) {
      Fail(outcome, TransferFileName, files.Rename(TransferFileNewName, TransferFileName));
    }
    if (outcome.file != nullptr) files.Remove(TransferFileNewName);
  }
  outcome.ok = outcome.file == nullptr;
  outcome.reopened = OpenIndexes(OpenMode::OpenOrCreate);
  return outcome;
}

TransferOutcome RegisterDatabase::Load(RegisterRecord& record, RecordNumber& number,
                                       WorkObserver* observer) {
  TransferOutcome outcome;
  Changed();
  for (KeyIndex& index : indexes_) CloseKeyIndex(index);
  if (!ReopenDataFile()) {
    outcome.file = DataFileName;
    outcome.error = EngineErrorCode();
  }
  if (outcome.file == nullptr) {
    FileSystem& files = *Engine().files;
    FileHandle lod = NoFile;
    Fail(outcome, TransferFileName, files.OpenReadOnly(TransferFileName, &lod));
    if (outcome.file == nullptr) {
      Fail(outcome, TransferFileName,
           LoadRecords(data_, lod, record, number, observer, outcome.records, &outcome.cut_short));
      files.Close(lod);
    }
  }
  outcome.ok = outcome.file == nullptr;
  outcome.reopened = OpenIndexes(OpenMode::OpenOrCreate);
  return outcome;
}

}  // namespace regform
